// One clock for the panel's rates and the rate chart, in the tests of the chart.
// The chart gets, once, the instant at which the panel last read the time on the
// user-interface thread (the thread that made the clock), and the real time
// otherwise: a report that the chart takes right after the panel timed it is on
// the chart at the time in its text, however long the thread was held up between
// the two. A stream's worker reads the panel's clock too: its readings are the
// real time and are handed to nobody. The chart's readings are kept, for the pace
// of its drawings on its own clock.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace kelm::test {

class ReportClock
{
public:
    using Clock = std::chrono::steady_clock;

    Clock::time_point panel()
    {
        const Clock::time_point now = Clock::now();
        if (std::this_thread::get_id() == m_thread) {
            std::lock_guard lock(m_mutex);
            m_timed = now;
        }
        return now;
    }

    Clock::time_point chart()
    {
        std::lock_guard lock(m_mutex);
        const Clock::time_point now = m_timed.value_or(Clock::now());
        m_timed.reset();
        if (!m_first)
            m_first = now;
        m_last = now;
        return now;
    }

    // From the chart's first reading to its last.
    Clock::duration chartSpan() const
    {
        std::lock_guard lock(m_mutex);
        return m_first ? m_last - *m_first : Clock::duration::zero();
    }

private:
    const std::thread::id m_thread = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    std::optional<Clock::time_point> m_timed; // the panel's last reading, not yet the chart's
    std::optional<Clock::time_point> m_first;
    Clock::time_point m_last{};
};

} // namespace kelm::test
