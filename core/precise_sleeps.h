// Sleeps that end as close to the time asked as the system can, for the waits
// that poll a board: the wait sleeps until shortly before a transfer's expected
// end and polls from there, and a late wake-up is idle board time.
#pragma once

#include <chrono>

namespace kelm {

using SleepClock = std::chrono::steady_clock;

// Sleeps until `until` on the steady clock. Linux: clock_nanosleep with
// TIMER_ABSTIME on CLOCK_MONOTONIC (the steady clock's), so that the time lost
// before the call or to an earlier wake-up does not move the end. Windows: a
// high-resolution waitable timer where the system has one (Windows 10 1803 and
// later), else a plain one, set to the time left. Returns at once for a time
// that has passed; true once it has come, false when a signal's handler ended
// the sleep before (so that a stop signal is seen at once).
bool sleepUntil(SleepClock::time_point until);

// Whether sleepUntil can end within tens of microseconds: true on Linux, on
// Windows only with a high-resolution timer (else a sleep ends on the timer's
// period, 1 ms at best).
bool finePreciseSleeps();

// While one lives, sleeps end as close to the time asked as the system can:
// on Linux the calling thread's timer slack (50 µs by default) becomes 1 ns, on
// Windows the timer period (15.6 ms by default) becomes 1 ms.
class PreciseSleeps
{
public:
    PreciseSleeps();
    ~PreciseSleeps();
    PreciseSleeps(const PreciseSleeps&) = delete;
    PreciseSleeps& operator=(const PreciseSleeps&) = delete;

private:
    unsigned long m_before = 0; // the setting it replaced, where there is one to give back
    bool m_set = false;
};

} // namespace kelm
