// A simulated board of the test's own settings, in-process: the simulated
// board's library (KELM_SIM_LIBRARY) copied under a name of its own and loaded
// from there, so that the system gives it a copy of its state of its own, and
// with it settings read anew at its first call, whatever boards the process
// loaded before (under Wine a test program's cases share one process). Its
// table is the driver while the object lives; the settings are put back as they
// were when it goes. The process's own driver (kelm::board::loadDriver, which a
// run's steps ask for first) is loaded too, from the first such copy, where it
// was not yet. The copy stays loaded until the process ends (a worker may
// still be in one of its calls); its file goes with the object where the system
// lets a loaded library's file go.
#pragma once

#include "board/pci_kelm.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#if defined(_WIN32)
#include <stdlib.h>
#endif

namespace kelm::test {

class FreshSimBoard
{
public:
    // `settings`: KELM_SIM_* variables; an empty value removes the variable.
    explicit FreshSimBoard(const std::map<std::string, std::string>& settings)
    {
        // A copy: a change of the environment may move what getenv points into.
        const std::string library = libraryPath();
        if (library.empty()) {
            ADD_FAILURE() << "KELM_SIM_LIBRARY is not set";
            return;
        }
        for (const auto& [name, value] : settings) {
            m_saved[name] = variable(name);
            setVariable(name, value.empty() ? std::nullopt : std::optional<std::string>(value));
        }
        m_folder = makeScratchFolder("kelm-board-");
        const std::filesystem::path original = pathFromUtf8(library);
        m_copy = m_folder / ("board-" + m_folder.filename().string() + original.extension().string());
        std::error_code error;
        std::filesystem::copy_file(original, m_copy, error);
        if (error) {
            ADD_FAILURE() << "cannot copy " << library << ": " << error.message();
            return;
        }
        m_load = kelm::board::resolveLibrary(utf8Path(m_copy), m_table);
        if (!m_load.ok) {
            ADD_FAILURE() << m_load.error;
            return;
        }
        // Loaded once for the process, as a program loads it at its start.
        m_saved.emplace("KELM_DRIVER", variable("KELM_DRIVER"));
        setVariable("KELM_DRIVER", utf8Path(m_copy));
        kelm::board::loadDriver();
        kelm::board::installDriverTable(&m_table);
    }
    ~FreshSimBoard()
    {
        if (m_load.ok)
            kelm::board::installDriverTable(nullptr);
        for (const auto& [name, value] : m_saved)
            setVariable(name, value);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    FreshSimBoard(const FreshSimBoard&) = delete;
    FreshSimBoard& operator=(const FreshSimBoard&) = delete;

    bool ok() const { return m_load.ok; }
    const kelm::board::LoadResult& load() const { return m_load; }
    // The original library, as a program of its own is given it (KELM_DRIVER).
    static std::string libraryPath()
    {
        const char* library = std::getenv("KELM_SIM_LIBRARY");
        return library ? library : "";
    }

private:
    static std::optional<std::string> variable(const std::string& name)
    {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void setVariable(const std::string& name, const std::optional<std::string>& value)
    {
#if defined(_WIN32)
        _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
#endif
    }

    std::map<std::string, std::optional<std::string>> m_saved;
    std::filesystem::path m_folder;
    std::filesystem::path m_copy;
    kelm::board::DriverTable m_table{};
    kelm::board::LoadResult m_load;
};

} // namespace kelm::test
