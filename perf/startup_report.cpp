// The window's start against a bare Qt window, by perf/startup.sh, and the
// Windows program's under Wine against a bare dialog made from the form's
// template and a bare Win32 window, by perf/startup-wine.sh, so that one run of the benchmark program prints every
// figure. Each builds what it measures and runs on a virtual X server of its own.
#include "perf/perf_report.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// This program's build folder, whose probe both scripts use.
std::string buildFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

std::string runs()
{
    return kelm::perf::quickMode() ? "3" : "15";
}

// Runs a script of perf/ with this build folder in its environment and prints
// its output, less the build's progress lines.
void runScript(const std::string& script)
{
    const std::string command = "KELM_BUILD_DIR='" + buildFolder() + "' bash '" KELM_SOURCE_DIR "/perf/" +
                                script + "' " + runs() + " 2>&1 | grep -v '^\\[' ";
    std::fflush(stdout);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        std::printf("cannot run perf/%s\n", script.c_str());
        return;
    }
    std::array<char, 4096> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe))
        std::fputs(line.data(), stdout);
    if (::pclose(pipe) != 0)
        std::printf("perf/%s failed\n", script.c_str());
}

void reportQt()
{
    runScript("startup.sh");
}

// Measured only where the Windows build and Wine already are: installing Wine or
// cross-building the program is not the benchmark's to do.
void reportWine()
{
    const char* configured = std::getenv("KELM_WINDOWS_BUILD_DIR");
    const std::filesystem::path windowsBuild = configured && *configured
                                                   ? std::filesystem::path(configured)
                                                   : std::filesystem::path(KELM_SOURCE_DIR "/build-windows");
    if (!std::filesystem::exists(windowsBuild / "CMakeCache.txt")) {
        std::printf("not measured: no Windows build in %s (cmake --preset windows)\n", windowsBuild.c_str());
        return;
    }
    if (::access("/usr/lib/wine/wine64", X_OK) != 0) {
        std::printf("not measured: no Wine (/usr/lib/wine/wine64; bash scripts/deps.sh windows)\n");
        return;
    }
    ::setenv("KELM_WINDOWS_BUILD_DIR", std::filesystem::absolute(windowsBuild).c_str(), 1);
    runScript("startup-wine.sh");
}

[[maybe_unused]] const bool g_report =
    kelm::perf::addReport("Window start against a bare Qt window", reportQt);
[[maybe_unused]] const bool g_reportWine =
    kelm::perf::addReport("Windows program's start under Wine against a bare dialog of the form", reportWine);

} // namespace
