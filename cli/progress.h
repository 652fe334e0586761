// The progress line on standard error, shown only when it is a terminal: the
// bytes the board completed, its rate and the time left at that rate, as a
// step reports them.
#pragma once

#include "core/rate.h"
#include "core/steps.h"

namespace kelmbench {

class Progress
{
public:
    Progress();
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // A step's report: the line, at most a few times a second; an ended one clears it.
    void report(const kelm::StepProgress& progress);
    void clear();

private:
    kelm::RateClock m_pace;
    const bool m_enabled;
    bool m_dirty = false;
};

} // namespace kelmbench
