/*
 * Puts a simulated board's library in place as the tests' driver and feeds it settings through the
 * process environment. An object of the class writes the settings, then installs the library's
 * function table; its destructor clears the settings, puts the former table back and only then
 * opens the board again. The loaded table is one static shared by all objects, so they must not
 * overlap in time.
 */
#include "tests/support/simulated_board.h"

#include "tests/support/environment.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <stdlib.h>
#else
extern char** environ;
#endif

namespace kelm::test {

namespace {

constexpr char kPrefix[] = "KELM_SIM_";
constexpr char kLibrary[] = "KELM_SIM_LIBRARY";

#if defined(_WIN32)

char** environment()
{
    return _environ;
}

#else

char** environment()
{
    return environ;
}

#endif

struct Library
{
    kelm::board::DriverTable table{};
    kelm::board::LoadResult load;
};

const Library& library()
{
    // Runs once per process. A failed load is kept as well, so setting the variable later does not
    // lead to a second try.
    static const Library loaded = [] {
        Library l;
        const char* path = std::getenv(kLibrary);
        if (path == nullptr)
            l.load.error = "KELM_SIM_LIBRARY is not set";
        else
            l.load = kelm::board::resolveLibrary(path, l.table);
        return l;
    }();
    return loaded;
}

} // namespace

void setSimSettings(const SimSettings& settings)
{
    // Names are gathered first and removed afterwards, because removing a variable changes the
    // array that the loop walks. "KELM_SIM_RATE=0" is cut at the first '=' to KELM_SIM_RATE.
    std::vector<std::string> names;
    for (char** entry = environment(); entry && *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name.rfind(kPrefix, 0) == 0 && name != kLibrary)
            names.push_back(name);
    }
    for (const std::string& name : names)
        unsetVariable(name.c_str());
    for (const auto& [name, value] : settings)
        setVariable(name.c_str(), value.c_str());
}

SimulatedBoard::SimulatedBoard(const SimSettings& settings)
    : m_load(library().load), m_before(kelm::board::installedDriverTable())
{
    setSimSettings(settings);
    if (m_load.ok)
        kelm::board::installDriverTable(&library().table);
}

SimulatedBoard::~SimulatedBoard()
{
    setSimSettings({});
    if (!m_load.ok)
        return;
    kelm::board::installDriverTable(m_before);
    // Opened with no settings, the library lets go of the files the test named
    // (on Windows they cannot be removed while it holds them).
    library().table.OpenBoard(0);
}

const kelm::board::LoadResult& loadSimulatedBoardAsDriver()
{
    const char* path = std::getenv(kLibrary);
    if (path != nullptr && std::getenv("KELM_DRIVER") == nullptr)
        setVariable("KELM_DRIVER", std::string(path).c_str());
    return kelm::board::loadDriver();
}

const kelm::board::DriverTable& SimulatedBoard::table() const
{
    return library().table;
}

} // namespace kelm::test
