// Transfer rates as the panel's status bar and kelm-bench show them: MB/s (10^6
// bytes per second) with one decimal, timed on the monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelm {

// A run's elapsed time on the monotonic clock, and the pace of its live figures.
class RateClock
{
public:
    using Clock = std::chrono::steady_clock;

    // Live figures are refreshed at most this often.
    static constexpr Clock::duration kShowInterval = std::chrono::milliseconds(250);

    void start(Clock::time_point now = Clock::now());
    double elapsedSeconds(Clock::time_point now = Clock::now()) const;
    // true at most once per kShowInterval (and at the first call after start):
    // time to show the figures again.
    bool due(Clock::time_point now = Clock::now());

private:
    Clock::time_point m_start{};
    Clock::time_point m_lastShown{};
    bool m_shown = false;
};

// Bytes per second in MB/s; 0 when no time has passed.
double megabytesPerSecond(std::uint64_t bytes, double seconds);

// "12.3 MB/s".
std::string formatRate(std::uint64_t bytes, double seconds);

// "1.25 s": an elapsed time, two decimals.
std::string formatSeconds(double seconds);

// "12345 bytes in 1.23 s, 10.0 MB/s".
std::string rateWords(std::uint64_t bytes, double seconds);

// The status bar's text while a run goes on, of the bytes the board completed:
// "Completed 104857600 bytes, 1.05 s, 99.9 MB/s", and ", 33554432 bytes in
// flight" while a transfer is under way (not counted before it is done).
std::string runningRateText(std::uint64_t completed, std::uint64_t inFlight, double seconds);
// And when it has ended: "Total 104857600 bytes in 1.05 s, mean 99.9 MB/s".
std::string endedRateText(std::uint64_t bytes, double seconds);

// The figures of one of the two texts above, read back by whoever follows a run
// through the status bar; nullopt for any other text.
struct RateText
{
    bool ended = false; // the end's total, not a live figure
    std::uint64_t completed = 0;
    std::uint64_t inFlight = 0;
    double seconds = 0.0;
};
std::optional<RateText> parseRateText(std::string_view text);

} // namespace kelm
