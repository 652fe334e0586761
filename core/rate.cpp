#include "core/rate.h"

#include <cinttypes>
#include <cstdio>

namespace kelm {

void RateClock::start(Clock::time_point now)
{
    m_start = now;
    m_shown = false;
}

double RateClock::elapsedSeconds(Clock::time_point now) const
{
    return std::chrono::duration<double>(now - m_start).count();
}

bool RateClock::due(Clock::time_point now)
{
    if (m_shown && now - m_lastShown < kShowInterval)
        return false;
    m_shown = true;
    m_lastShown = now;
    return true;
}

double megabytesPerSecond(std::uint64_t bytes, double seconds)
{
    return seconds > 0.0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0;
}

std::string formatRate(std::uint64_t bytes, double seconds)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MB/s", megabytesPerSecond(bytes, seconds));
    return text;
}

std::string formatSeconds(double seconds)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string runningRateText(std::uint64_t completed, std::uint64_t inFlight, double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "Completed %" PRIu64 " bytes, ", completed);
    std::string out = text + formatSeconds(seconds) + ", " + formatRate(completed, seconds);
    if (inFlight != 0) {
        std::snprintf(text, sizeof text, ", %" PRIu64 " bytes in flight", inFlight);
        out += text;
    }
    return out;
}

std::string endedRateText(std::uint64_t bytes, double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "Total %" PRIu64 " bytes in ", bytes);
    return text + formatSeconds(seconds) + ", mean " + formatRate(bytes, seconds);
}

} // namespace kelm
