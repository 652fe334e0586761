#include "cli/progress.h"

#include "cli/platform.h"

#include <cinttypes>
#include <cstdio>

namespace kelmbench {

Progress::Progress(const kelm::RateClock& clock) : m_clock(clock), m_enabled(stderrIsTerminal()) {}

void Progress::show(std::uint64_t completed, std::uint64_t total, double secondsLeft)
{
    if (!m_enabled || !m_pace.due())
        return;
    const double elapsed = m_clock.elapsedSeconds();
    const double rate = kelm::megabytesPerSecond(completed, elapsed) * 1e6;
    if (secondsLeft < 0.0 && total > 0 && rate > 0.0)
        secondsLeft = static_cast<double>(total > completed ? total - completed : 0) / rate;
    char left[48] = "";
    if (secondsLeft >= 0.0)
        std::snprintf(left, sizeof left, ", %.0f s left", secondsLeft);
    std::fprintf(stderr, "\r%" PRIu64 " bytes completed, %s%s   ", completed,
                 kelm::formatRate(completed, elapsed).c_str(), left);
    std::fflush(stderr);
    m_dirty = true;
}

void Progress::clear()
{
    if (!m_dirty)
        return;
    std::fprintf(stderr, "\r%70s\r", "");
    std::fflush(stderr);
    m_dirty = false;
}

} // namespace kelmbench
