/*
 * Draws and erases one line on standard error. report sets m_dirty once it has drawn, and clear
 * writes nothing unless it is set, so output that is no terminal stays untouched.
 */
#include "cli/progress.h"

#include "cli/platform.h"

#include <cinttypes>
#include <cstdio>

namespace kelmbench {

Progress::Progress() : m_enabled(stderrIsTerminal()) {}

void Progress::report(const kelm::StepProgress& p)
{
    if (p.ended) {
        clear();
        return;
    }
    if (!m_enabled || !m_pace.due())
        return;
    const double rate = kelm::megabytesPerSecond(p.completed, p.elapsedSeconds) * 1e6;
    double secondsLeft = p.secondsLeft;
    // A negative estimate means the step gave none: 300 MB left at 100 MB/s then show 3 s, and a
    // count past the total shows 0.
    if (secondsLeft < 0.0 && p.total > 0 && rate > 0.0)
        secondsLeft = static_cast<double>(p.total > p.completed ? p.total - p.completed : 0) / rate;
    char left[48] = "";
    if (secondsLeft >= 0.0)
        std::snprintf(left, sizeof left, ", %.0f s left", secondsLeft);
    std::fprintf(stderr, "\r%" PRIu64 " bytes completed, %s%s   ", p.completed,
                 kelm::formatRate(p.completed, p.elapsedSeconds).c_str(), left);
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
