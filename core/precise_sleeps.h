// While one lives, sleeps end as close to the time asked as the system can:
// on Linux the timer slack (50 µs by default) becomes 1 ns, on Windows the
// timer period (15.6 ms by default) becomes 1 ms. The waits for a done report
// sleep up to shortly before a transfer's end; a late wake-up is idle board time.
#pragma once

namespace kelm {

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
