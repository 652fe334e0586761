// The benchmark program: Google Benchmark's runs, then each file's own report.
// Its own options, before Google Benchmark's: --quick (smaller sizes, shorter
// runs), --reports=TEXT (only the reports whose title holds TEXT; the
// benchmarks are chosen with --benchmark_filter) and --busy (each report once
// more with every core busy with other work: one spinning thread per core at
// normal priority).
#include "perf/machine_limits.h"
#include "perf/perf_report.h"

#include <QApplication>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kelm::perf {

namespace {
std::vector<std::pair<std::string, std::function<void()>>>& reports()
{
    static std::vector<std::pair<std::string, std::function<void()>>> list;
    return list;
}
} // namespace

bool addReport(std::string title, std::function<void()> report)
{
    reports().emplace_back(std::move(title), std::move(report));
    return true;
}

namespace {
bool g_quick = false;
} // namespace

bool quickMode()
{
    return g_quick;
}

} // namespace kelm::perf

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string only;
    bool busy = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick")
            kelm::perf::g_quick = true;
        else if (arg == "--busy")
            busy = true;
        else if (arg.rfind("--reports=", 0) == 0)
            only = arg.substr(10);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [title, report] : kelm::perf::reports()) {
        if (title.find(only) == std::string::npos)
            continue;
        std::printf("\n== %s ==\n", title.c_str());
        if (busy)
            std::printf("-- quiet (no load of the benchmark's own) --\n");
        report();
        std::fflush(stdout);
        if (!busy)
            continue;
        const kelm::perf::BusyCores load;
        std::printf("\n-- busy: every core busy, %u threads spinning at normal priority --\n",
                    load.threads());
        kelm::perf::setBusyRound(true);
        report();
        kelm::perf::setBusyRound(false);
        std::fflush(stdout);
    }
    return 0;
}
