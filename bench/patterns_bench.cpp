// The start-up ramp over 64 MiB and each "Gen. Data" pattern over 32 MiB, against
// memset over the same bytes of the same warm buffer, in the same run.
#include "bench_report.h"
#include "fw/hooks.h"
#include "panel_harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::uint32_t kGenLength = PANEL_TRANSFER_MAX; // "2000000" in the entry

const char* const kRowNames[] = {"32Bit Inc.", "16Bit Inc.", "8Bit Inc.", "Fill 0xff",
                                 "Fill 0x00",  "File",       "0xAA55"};

// One panel for every benchmark here, so that all of them write the same buffer.
// Created at the first benchmark; gone with the report, while the application
// object still exists.
std::unique_ptr<kelm::test::PanelHarness>& sharedPanel()
{
    static std::unique_ptr<kelm::test::PanelHarness> panel;
    return panel;
}

std::string& patternFilePath()
{
    static std::string path;
    return path;
}

CKelm_TestView& benchView()
{
    auto& panel = sharedPanel();
    if (!panel) {
        panel = std::make_unique<kelm::test::PanelHarness>(false);
        CKelm_TestView& view = panel->view();
        view.KillTimer(IDT_ENDLESS);
        view.m_bReady = 1;
        view.GetDlgItem(IDC_TRANSFER_LEN)->SetWindowText("2000000");
        view.FillDefaultPattern(); // every page of the buffer touched once: warm from here on

        // The file pattern reads a 32 MiB file that sits in the page cache.
        const auto path = std::filesystem::temp_directory_path() /
                          ("kelm_patterns_bench_" + std::to_string(::getpid()) + ".bin");
        std::vector<char> bytes(kGenLength);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        patternFilePath() = path.string();
    }
    return panel->view();
}

struct Figures
{
    double meanNs = 0;
    double bestNs = 0;
};

std::map<std::string, Figures>& figures()
{
    static std::map<std::string, Figures> map;
    return map;
}

// Runs op once per iteration, timing each call; keeps the mean and the best of
// the final run under `name` for the report.
template <class Op> void measure(benchmark::State& state, const std::string& name, std::size_t bytes, Op&& op)
{
    double total = 0;
    double best = std::numeric_limits<double>::max();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        op();
        benchmark::ClobberMemory();
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        total += ns;
        best = std::min(best, ns);
    }
    if (state.iterations() > 0)
        figures()[name] = {total / static_cast<double>(state.iterations()), best};
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

std::string memsetName(int byte, std::uint32_t bytes)
{
    char name[64];
    std::snprintf(name, sizeof name, "memset 0x%02X, %u MiB", byte, bytes >> 20);
    return name;
}

void BM_Memset(benchmark::State& state)
{
    std::uint8_t* buffer = benchView().m_pBuffer.get();
    const int byte = static_cast<int>(state.range(0));
    const auto bytes = static_cast<std::uint32_t>(state.range(1));
    measure(state, memsetName(byte, bytes), bytes, [&] {
        std::memset(buffer, byte, bytes);
        benchmark::DoNotOptimize(buffer);
    });
}
BENCHMARK(BM_Memset)
    ->ArgNames({"byte", "bytes"})
    ->Args({0xA5, TRANSFER_BUFFER_SIZE})
    ->Args({0x00, TRANSFER_BUFFER_SIZE})
    ->Args({0xA5, kGenLength})
    ->Args({0x00, kGenLength})
    ->Unit(benchmark::kMillisecond);

// The reference for "File", which copies: memcpy from another 32 MiB block.
void BM_Memcpy(benchmark::State& state)
{
    std::uint8_t* buffer = benchView().m_pBuffer.get();
    std::vector<std::uint8_t> source(kGenLength, 0x5A);
    measure(state, "memcpy, 32 MiB", kGenLength, [&] {
        std::memcpy(buffer, source.data(), kGenLength);
        benchmark::DoNotOptimize(buffer);
    });
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_FillDefaultPattern(benchmark::State& state)
{
    CKelm_TestView& view = benchView();
    measure(state, "FillDefaultPattern, 64 MiB", TRANSFER_BUFFER_SIZE, [&] { view.FillDefaultPattern(); });
}
BENCHMARK(BM_FillDefaultPattern)->Unit(benchmark::kMillisecond);

void BM_GenData(benchmark::State& state)
{
    CKelm_TestView& view = benchView();
    const int row = static_cast<int>(state.range(0));
    view.GetDlgItem(IDC_DATA_TYPE)->SetCurSel(row);
    // Installed here each time: another file's harness may have replaced it meanwhile.
    fw::setFileDialogHook(
        [](const fw::FileDialogRequest&) -> std::optional<std::string> { return patternFilePath(); });
    state.SetLabel(kRowNames[row]);
    measure(state, std::string("Gen. Data \"") + kRowNames[row] + "\", 32 MiB", kGenLength,
            [&] { view.OnGenData(); });
    if (view.m_nTransferLen != kGenLength)
        state.SkipWithError("the entry did not give 32 MiB");
}
BENCHMARK(BM_GenData)->ArgName("row")->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void printRatio(const std::string& name, std::uint32_t bytes)
{
    const auto& all = figures();
    const auto it = all.find(name);
    const auto nonzero = all.find(memsetName(0xA5, bytes));
    const auto zero = all.find(memsetName(0x00, bytes));
    if (it == all.end() || nonzero == all.end() || zero == all.end()) {
        std::printf("%-34s not measured\n", name.c_str());
        return;
    }
    std::printf("%-34s %7.3f ms  x%.2f of memset 0xA5 (best x%.2f)  x%.2f of memset 0x00\n", name.c_str(),
                it->second.meanNs / 1e6, it->second.meanNs / nonzero->second.meanNs,
                it->second.bestNs / nonzero->second.bestNs, it->second.meanNs / zero->second.meanNs);
}

[[maybe_unused]] const bool g_report = kelm::bench::addReport(
    "Transfer buffer patterns against memset over the same bytes (mean time; limit x1.25)", [] {
        for (std::uint32_t bytes : {TRANSFER_BUFFER_SIZE, kGenLength}) {
            const auto it = figures().find(memsetName(0xA5, bytes));
            if (it != figures().end())
                std::printf("%-34s %7.3f ms\n", memsetName(0xA5, bytes).c_str(), it->second.meanNs / 1e6);
            const auto zero = figures().find(memsetName(0x00, bytes));
            if (zero != figures().end())
                std::printf("%-34s %7.3f ms\n", memsetName(0x00, bytes).c_str(), zero->second.meanNs / 1e6);
        }
        printRatio("FillDefaultPattern, 64 MiB", TRANSFER_BUFFER_SIZE);
        for (int row = 0; row <= 6; ++row)
            printRatio(std::string("Gen. Data \"") + kRowNames[row] + "\", 32 MiB", kGenLength);
        // "File" copies from the page cache: it reads as much as it writes.
        const auto file = figures().find(std::string("Gen. Data \"File\", 32 MiB"));
        const auto copy = figures().find("memcpy, 32 MiB");
        if (file != figures().end() && copy != figures().end())
            std::printf("%-34s %7.3f ms; \"File\" is x%.2f of it\n", "memcpy, 32 MiB",
                        copy->second.meanNs / 1e6, file->second.meanNs / copy->second.meanNs);

        sharedPanel().reset();
        if (!patternFilePath().empty())
            std::filesystem::remove(patternFilePath());
    });

} // namespace
