// What the rate chart shows, without drawing it: the board's completed bytes as a
// run reports them in the status bar, kept for the last ten minutes, the rate
// between two points and its minimum, mean and maximum; and the pace at which
// the chart is drawn again.
//
// A point stands where the completed bytes grew, at the time they were seen
// done (not the time of the report, which may come up to a quarter second
// later): each step between two points then holds whole transfers, sent after
// its start and seen done by its end, so that no step can show more than the
// board's rate, nor a fall to 0 between transfers that followed each other.
#pragma once

#include "core/rate.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace kelm {

class RateHistory
{
public:
    using Clock = std::chrono::steady_clock;

    // The chart looks back this far from the latest report.
    static constexpr Clock::duration kSpan = std::chrono::minutes(10);
    // A report closer than this to the one before lengthens that one's interval
    // instead of opening a new one: the end's total follows the last live figures
    // within microseconds, and a rate over so short a time says nothing.
    static constexpr Clock::duration kMinInterval = std::chrono::milliseconds(100);

    struct Point
    {
        Clock::time_point time;
        std::uint64_t completed = 0;
    };
    // In MB/s, over the points kept.
    struct Stats
    {
        double min = 0.0;
        double mean = 0.0;
        double max = 0.0;
    };

    // One text of the status bar's message pane, as it arrives at now.
    // `completedAt`: the run's seconds at which the text's completed bytes were
    // seen done (the panel's RateCompletedSeconds); without it, the text's own
    // seconds. A live figure of a new run (fewer bytes or less time than the last
    // one, or the first after an end) starts the chart afresh, at the run's start;
    // a figure with more bytes adds a point; the end's total adds its last one and
    // closes the run; any other text leaves the chart alone, but an empty one ends
    // a run that was left without its total. true when the chart changed.
    bool take(std::string_view text, Clock::time_point now, std::optional<double> completedAt = std::nullopt);

    bool running() const { return m_running; }
    const std::deque<Point>& points() const { return m_points; }
    // MB/s from point i - 1 to point i (1 <= i < points().size()).
    double rate(std::size_t i) const;
    // nullopt while fewer than two points are kept.
    std::optional<Stats> stats() const;

private:
    // A point of `completed` bytes at the run's `seconds`, when they grew.
    bool add(std::uint64_t completed, double seconds);

    std::deque<Point> m_points;
    bool m_running = false;
    RateText m_last;
    Clock::time_point m_start{}; // the run's time 0 on the chart's clock
};

// Draws at most once per interval, and the latest state at the end of it.
class RefreshPace
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kInterval = RateClock::kShowInterval;

    // true: draw now. false: one was drawn within the interval; draw after wait(now).
    bool due(Clock::time_point now);
    Clock::duration wait(Clock::time_point now) const;

private:
    std::optional<Clock::time_point> m_lastDrawn;
};

} // namespace kelm
