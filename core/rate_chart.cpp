#include "core/rate_chart.h"

#include <algorithm>

namespace kelm {

bool RateHistory::take(std::string_view text, Clock::time_point now, std::optional<double> completedAt)
{
    const std::optional<RateText> figures = parseRateText(text);
    if (!figures) {
        if (text.empty())
            m_running = false;
        return false;
    }
    const double seconds = std::max(completedAt.value_or(figures->seconds), 0.0);
    if (figures->ended) {
        if (!m_running || figures->completed < m_last.completed)
            return false;
        m_running = false;
        m_last = *figures;
        add(figures->completed, seconds);
        return true; // ended, with or without a last point
    }
    bool changed = false;
    if (!m_running || figures->completed < m_last.completed || figures->seconds < m_last.seconds) {
        // The run began that long ago, from nothing completed.
        m_start = now - std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(figures->seconds));
        m_points.clear();
        m_points.push_back(Point{m_start, 0});
        m_running = true;
        changed = true;
    }
    m_last = *figures;
    return add(figures->completed, seconds) || changed;
}

bool RateHistory::add(std::uint64_t completed, double seconds)
{
    // No step without a whole transfer in it: the time alone moves nothing.
    if (m_points.empty() || completed <= m_points.back().completed)
        return false;
    const Clock::time_point at = std::max(
        m_points.back().time,
        m_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    if (at - m_points.back().time < kMinInterval) {
        // Counts are totals: a point replaced loses no bytes, and the step it
        // joins still holds whole transfers. The run's start stays.
        if (m_points.size() >= 2)
            m_points.back() = Point{at, completed};
        return m_points.size() >= 2;
    }
    m_points.push_back(Point{at, completed});
    while (m_points.size() > 2 && m_points.front().time < at - kSpan)
        m_points.pop_front();
    return true;
}

double RateHistory::rate(std::size_t i) const
{
    const Point& from = m_points.at(i - 1);
    const Point& to = m_points.at(i);
    return megabytesPerSecond(to.completed - std::min(from.completed, to.completed),
                              std::chrono::duration<double>(to.time - from.time).count());
}

std::optional<RateHistory::Stats> RateHistory::stats() const
{
    if (m_points.size() < 2)
        return std::nullopt;
    Stats stats;
    stats.min = stats.max = rate(1);
    for (std::size_t i = 2; i < m_points.size(); ++i) {
        stats.min = std::min(stats.min, rate(i));
        stats.max = std::max(stats.max, rate(i));
    }
    // Bytes over time, not the mean of the intervals' rates, which need not be equal.
    const Point& first = m_points.front();
    const Point& last = m_points.back();
    stats.mean = megabytesPerSecond(last.completed - std::min(first.completed, last.completed),
                                    std::chrono::duration<double>(last.time - first.time).count());
    return stats;
}

bool RefreshPace::due(Clock::time_point now)
{
    if (m_lastDrawn && now - *m_lastDrawn < kInterval)
        return false;
    m_lastDrawn = now;
    return true;
}

RefreshPace::Clock::duration RefreshPace::wait(Clock::time_point now) const
{
    if (!m_lastDrawn)
        return Clock::duration::zero();
    return std::max(Clock::duration::zero(), kInterval - (now - *m_lastDrawn));
}

} // namespace kelm
