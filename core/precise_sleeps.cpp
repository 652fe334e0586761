#include "core/precise_sleeps.h"

#if defined(_WIN32)
#include <windows.h>

#include <timeapi.h>
#else
#include <cerrno>
#include <ctime>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

namespace kelm {

#if defined(_WIN32)

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

// The calling thread's timer, made on its first sleep and closed with the thread.
struct ThreadTimer
{
    HANDLE handle = nullptr;
    bool fine = false;

    ThreadTimer()
    {
        handle = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
        fine = handle != nullptr;
        if (!handle)
            handle = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    ~ThreadTimer()
    {
        if (handle)
            ::CloseHandle(handle);
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
};

ThreadTimer& threadTimer()
{
    static thread_local ThreadTimer timer;
    return timer;
}

} // namespace

bool sleepUntil(SleepClock::time_point until)
{
    const auto left = until - SleepClock::now();
    if (left <= SleepClock::duration::zero())
        return true;
    // Due times in 100 ns units; negative: relative to now. Rounded up, so that
    // the sleep never ends before the time.
    const long long ticks = (std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() + 99) / 100;
    ThreadTimer& timer = threadTimer();
    LARGE_INTEGER due;
    due.QuadPart = -ticks;
    if (timer.handle && ::SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE))
        ::WaitForSingleObject(timer.handle, INFINITE);
    else
        ::Sleep(static_cast<DWORD>((ticks + 9999) / 10000));
    // No spinning to make up for a timer that ended a little early: the caller
    // tests the time again, and a thread at time-critical priority must not spin.
    return true;
}

bool finePreciseSleeps()
{
    return threadTimer().fine;
}

PreciseSleeps::PreciseSleeps()
{
    m_set = ::timeBeginPeriod(1) == TIMERR_NOERROR;
}

PreciseSleeps::~PreciseSleeps()
{
    if (m_set)
        ::timeEndPeriod(1);
}

#else

bool sleepUntil(SleepClock::time_point until)
{
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
    if (since <= 0)
        return true;
    timespec at{};
    at.tv_sec = static_cast<time_t>(since / 1000000000);
    at.tv_nsec = static_cast<long>(since % 1000000000);
    // libstdc++'s steady clock is CLOCK_MONOTONIC.
    const int rc = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    return rc != EINTR;
}

bool finePreciseSleeps()
{
    return true;
}

PreciseSleeps::PreciseSleeps()
{
#ifdef __linux__
    const int before = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (before > 0 && ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0) {
        m_before = static_cast<unsigned long>(before);
        m_set = true;
    }
#endif
}

PreciseSleeps::~PreciseSleeps()
{
#ifdef __linux__
    if (m_set)
        ::prctl(PR_SET_TIMERSLACK, m_before, 0, 0, 0);
#endif
}

#endif

} // namespace kelm
