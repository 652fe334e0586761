// The simulated board as the tests' driver: its library, loaded once per process,
// and its settings, which the next OpenBoard reads.
#pragma once

#include "board/pci_kelm.h"

#include <string>
#include <utility>
#include <vector>

namespace kelm::test {

// KELM_SIM_ variables and their values, e.g. {{"KELM_SIM_RATE", "0"}}.
using SimSettings = std::vector<std::pair<std::string, std::string>>;

// The next OpenBoard's settings: exactly these; every other KELM_SIM_ variable
// but KELM_SIM_LIBRARY is removed. The environment is changed on the calling
// thread: call it before the board is opened, while no other thread reads it.
void setSimSettings(const SimSettings& settings);

// The simulated board (KELM_SIM_LIBRARY) as the process's own driver too, the
// one that kelm::board::loadDriver loads once, as a program loads its driver at
// its start (a plan's steps ask for it before they open the board): KELM_DRIVER
// names it unless it names a driver already. The load's result.
const kelm::board::LoadResult& loadSimulatedBoardAsDriver();

// While it lives, the simulated board (KELM_SIM_LIBRARY) is the driver, with
// these settings; then the driver installed before it is again, the settings
// are removed, and the board is opened once more so that it closes its files.
class SimulatedBoard
{
public:
    explicit SimulatedBoard(const SimSettings& settings = {});
    ~SimulatedBoard();
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    // Whether the library was loaded, and why not.
    bool loaded() const { return m_load.ok; }
    const std::string& error() const { return m_load.error; }
    const kelm::board::LoadResult& load() const { return m_load; }
    const kelm::board::DriverTable& table() const;

private:
    kelm::board::LoadResult m_load;
    const kelm::board::DriverTable* m_before;
};

} // namespace kelm::test
