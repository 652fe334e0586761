// One clock for the panel's rates and the rate chart, in the tests of the chart.
// The chart gets, once, the instant at which the panel last read the time, and
// the real time otherwise: a report that the chart takes right after the panel
// timed it is on the chart at the time in its text, however long the thread was
// held up between the two. The chart's readings are kept, for the pace of its
// drawings on its own clock.
#pragma once

#include <chrono>
#include <optional>

namespace kelm::test {

class ReportClock
{
public:
    using Clock = std::chrono::steady_clock;

    Clock::time_point panel()
    {
        m_timed = Clock::now();
        return *m_timed;
    }

    Clock::time_point chart()
    {
        const Clock::time_point now = m_timed.value_or(Clock::now());
        m_timed.reset();
        if (!m_first)
            m_first = now;
        m_last = now;
        return now;
    }

    // From the chart's first reading to its last.
    Clock::duration chartSpan() const { return m_first ? m_last - *m_first : Clock::duration::zero(); }

private:
    std::optional<Clock::time_point> m_timed; // the panel's last reading, not yet the chart's
    std::optional<Clock::time_point> m_first;
    Clock::time_point m_last{};
};

} // namespace kelm::test
