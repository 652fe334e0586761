// kelm-bench's commands. Each does what a panel button does, with the panel's
// rules from the core library, and fills in the run's summary.
#pragma once

#include "cli/options.h"
#include "cli/summary.h"

namespace kelmbench {

void runSend(const Options& options, Summary& summary);
void runStream(const Options& options, Summary& summary);
void runDmaSize(const Options& options, Summary& summary);
void runCapture(const Options& options, Summary& summary);
void runVerify(const Options& options, Summary& summary);

} // namespace kelmbench
