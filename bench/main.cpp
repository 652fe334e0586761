// The benchmark program: Google Benchmark's runs, then each file's own report.
#include "bench/bench_report.h"

#include <QApplication>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace kelm::bench {

namespace {
std::vector<std::pair<std::string, std::function<void()>>>& reports()
{
    // Built at the first call, because addReport runs from other files' static initialisers,
    // before main and in no fixed order among files.
    static std::vector<std::pair<std::string, std::function<void()>>> list;
    return list;
}
} // namespace

bool addReport(std::string title, std::function<void()> report)
{
    reports().emplace_back(std::move(title), std::move(report));
    // The result lets a constant at namespace scope make the call as its initialiser.
    return true;
}

} // namespace kelm::bench

int main(int argc, char** argv)
{
    // Must come before QApplication, which reads it; a platform already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [title, report] : kelm::bench::reports()) {
        std::printf("\n== %s ==\n", title.c_str());
        report();
        std::fflush(stdout);
    }
    return 0;
}
