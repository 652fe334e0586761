// Sleeps to an absolute time: never ended before it, at once for a time that has
// passed, ended early by a signal's handler (so that a stop is seen at once), and
// on Linux the timer slack made fine for a scope and given back.
#include "core/precise_sleeps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#if !defined(_WIN32)
#include <csignal>
#include <pthread.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

using namespace std::chrono_literals;
using Clock = kelm::SleepClock;

TEST(PreciseSleep, NeverEndsBeforeItsTimeAndAtOnceForATimeThatHasPassed)
{
    for (const auto ahead : {-1ms, 0ms}) {
        const Clock::time_point until = Clock::now() + ahead;
        EXPECT_TRUE(kelm::sleepUntil(until));
    }
    // A few lengths, below and above the system's timer period.
    for (const auto length : {Clock::duration(20us), Clock::duration(300us), Clock::duration(2ms)}) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::microseconds>(length).count());
        const Clock::time_point until = Clock::now() + length;
        EXPECT_TRUE(kelm::sleepUntil(until));
        EXPECT_GE(Clock::now(), until);
    }
}

#if !defined(_WIN32)
std::atomic<int> g_handled{0};
extern "C" void countSignal(int)
{
    g_handled.fetch_add(1, std::memory_order_relaxed);
}

// A stop signal arrives while the waiting thread sleeps towards a time far
// ahead: the sleep ends, saying so, long before that time.
TEST(PreciseSleep, ASignalsHandlerEndsTheSleepAndSaysSo)
{
    struct sigaction action
    {
    };
    struct sigaction before
    {
    };
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART, as kelm-bench installs its handlers
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);

    std::atomic<bool> asleep{false}, woke{false};
    bool reached = true;
    Clock::time_point until{}, ended{};
    pthread_t sleeper{};
    std::thread thread([&] {
        until = Clock::now() + 1h;
        asleep = true;
        reached = kelm::sleepUntil(until);
        ended = Clock::now();
        woke = true;
    });
    sleeper = thread.native_handle();
    while (!asleep)
        std::this_thread::yield();
    // Again until it has woken: a signal that came before the sleep began ends nothing.
    while (!woke) {
        ::pthread_kill(sleeper, SIGUSR1);
        std::this_thread::sleep_for(1ms);
    }
    thread.join();
    ::sigaction(SIGUSR1, &before, nullptr);

    EXPECT_FALSE(reached);
    EXPECT_LT(ended, until);
    EXPECT_GE(g_handled.load(), 1);
}
#endif

#if defined(__linux__)
TEST(PreciseSleep, TheTimerSlackIsFineWithinTheScopeAndGivenBackAfter)
{
    const int before = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    ASSERT_GT(before, 1);
    {
        kelm::PreciseSleeps fine;
        EXPECT_EQ(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
    }
    EXPECT_EQ(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), before);
}
#endif

} // namespace
