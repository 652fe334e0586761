// The progress line on standard error, shown only when it is a terminal: the
// bytes the board completed, its rate and the time left at that rate.
#pragma once

#include "core/rate.h"

#include <cstdint>

namespace kelmbench {

class Progress
{
public:
    explicit Progress(const kelm::RateClock& clock);
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `completed` of `total` bytes (total 0: not known). secondsLeft < 0: worked
    // out from the completed bytes' rate, and not shown before a byte completed.
    void show(std::uint64_t completed, std::uint64_t total, double secondsLeft = -1.0);
    void clear();

private:
    const kelm::RateClock& m_clock;
    kelm::RateClock m_pace;
    const bool m_enabled;
    bool m_dirty = false;
};

} // namespace kelmbench
