// The window's start against a bare Qt window, by bench/startup.sh, so that one
// run of the benchmark program prints every figure. It builds what it measures
// in this build folder and runs on a virtual X server of its own.
#include "bench/bench_report.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

void report()
{
    const std::string build =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
    const std::string runs = kelm::bench::quickMode() ? "3" : "15";
    const std::string command = "KELM_BUILD_DIR='" + build +
                                "' bash '" KELM_SOURCE_DIR "/bench/startup.sh' " + runs +
                                " 2>&1 | grep -v '^\\[' ";
    std::fflush(stdout);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        std::printf("cannot run bench/startup.sh\n");
        return;
    }
    std::array<char, 4096> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe))
        std::fputs(line.data(), stdout);
    if (::pclose(pipe) != 0)
        std::printf("bench/startup.sh failed\n");
}

[[maybe_unused]] const bool g_report =
    kelm::bench::addReport("Window start against a bare Qt window", report);

} // namespace
