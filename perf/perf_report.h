// Figures that a benchmark file prints after all benchmarks have run, such as
// the ratio of two measured throughputs.
#pragma once

#include <functional>
#include <string>

namespace kelm::perf {

// Registers a report; returns true so it can initialise a static.
bool addReport(std::string title, std::function<void()> report);

// --quick: smaller files and shorter runs, for trying the program; without it
// the sizes and durations that the goals are stated for.
bool quickMode();

} // namespace kelm::perf
