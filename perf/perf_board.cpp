/*
 * Fills a driver table from the simulated board's library and installs it for the process, keeping
 * the first attempt's outcome for later calls.
 */
#include "perf/perf_board.h"

#include "board/pci_kelm.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelm::perf {

std::string simulatedBoardPath()
{
    if (const char* named = std::getenv("KELM_SIM_LIBRARY"))
        return named;
    // Two parents up from the executable: /opt/k/bin/bench gives /opt/k/lib/libpci_kelm_sim.so.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib" /
            "libpci_kelm_sim.so")
        .string();
}

bool loadSimulatedBoard(const char* who)
{
    // Runs once, so a failure is final too: later calls return false without retrying or printing.
    static const bool loaded = [who] {
        // The board reads its settings at its first call, so they are set first.
        ::setenv("KELM_SIM_RATE", "0", 1);
        ::unsetenv("KELM_SIM_TRACE");
        ::unsetenv("KELM_SIM_SINK");
        const std::string library = simulatedBoardPath();
        // Static, so the address given to installDriverTable stays valid after the lambda returns.
        static kelm::board::DriverTable table;
        const kelm::board::LoadResult result = kelm::board::resolveLibrary(library, table);
        if (!result.ok) {
            std::fprintf(stderr, "%s: %s\n", who, result.error.c_str());
            return false;
        }
        kelm::board::installDriverTable(&table);
        return true;
    }();
    return loaded;
}

} // namespace kelm::perf
