// The simulated board for the benchmarks: rate 0, nothing traced or sunk.
#pragma once

#include <string>

namespace kelm::perf {

// Loads the simulated board (KELM_SIM_LIBRARY, else lib/ beside the program's
// folder) once and installs it as the driver. false, with a line on stderr
// naming `who`, when it cannot be loaded.
bool loadSimulatedBoard(const char* who);

// The simulated board's library: KELM_SIM_LIBRARY, else lib/ beside the program's folder.
std::string simulatedBoardPath();

} // namespace kelm::perf
