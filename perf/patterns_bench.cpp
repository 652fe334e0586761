// The start-up ramp over 64 MiB and each "Gen. Data" pattern over 32 MiB, against
// memset over the same bytes of the same warm buffer, in the same run.
#include "perf/perf_report.h"
#include "core/patterns.h"
#include "fw/hooks.h"
#include "harness/panel_harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kGenLength = PANEL_TRANSFER_MAX; // "2000000" in the entry
constexpr int kRepetitions = 5;

std::string genDataName(int row)
{
    return std::string("Gen. Data \"") + kelm::patternAtRow(row)->label + "\", 32 MiB";
}

std::string memsetName(int byte, std::uint32_t bytes)
{
    char name[64];
    std::snprintf(name, sizeof name, "memset 0x%02X, %u MiB", byte, bytes >> 20);
    return name;
}

// One panel for every benchmark here, so that all of them write the same buffer.
// Made at the first benchmark; gone with the report, while the application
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

int& messageBoxesShown()
{
    static int count = 0;
    return count;
}

// Answers every dialog without a person; another file's harness may have
// replaced or removed the hooks since this panel was made. A pattern run shows
// no message box: one would mean the measurement is void.
void installHooks()
{
    fw::setFileDialogHook(
        [](const fw::FileDialogRequest&) -> std::optional<std::string> { return patternFilePath(); });
    fw::setMessageBoxHook([](const fw::MessageBoxRequest&) {
        ++messageBoxesShown();
        return fw::IDOK;
    });
}

CKelm_TestView& benchView()
{
    auto& panel = sharedPanel();
    if (!panel) {
        panel = std::make_unique<kelm::test::PanelHarness>(false);
        CKelm_TestView& view = panel->view();
        view.KillTimer(IDT_ENDLESS);
        view.m_bReady = 1;
        view.UpdateData(false); // the bound controls show the members, so the form reads back cleanly
        view.GetDlgItem(IDC_TRANSFER_LEN)->SetWindowText("2000000");
        view.FillDefaultPattern(); // every page of the buffer touched once: warm from here on

        // "File" reads a 32 MiB file that sits in the page cache.
        const auto path = std::filesystem::temp_directory_path() /
                          ("kelm_patterns_bench_" + std::to_string(::getpid()) + ".bin");
        std::vector<char> bytes(kGenLength);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        patternFilePath() = path.string();
    }
    installHooks();
    return panel->view();
}

std::string coldName(bool smallPages, bool oneThread = false)
{
    if (oneThread)
        return "byte ramp on one thread, 64 MiB, cold";
    return smallPages ? "FillDefaultPattern, 64 MiB, cold, small pages" : "FillDefaultPattern, 64 MiB, cold";
}

// The buffer's bytes in huge pages after its last cold fill, by "small pages".
std::size_t (&coldHugeBytes())[2]
{
    static std::size_t bytes[2] = {};
    return bytes;
}

// How many bytes of the mapping that holds this address are in huge pages
// (AnonHugePages in /proc/self/smaps); 0 where that is not known.
std::size_t hugePageBytes(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    bool inMapping = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
            inMapping = from <= wanted && wanted < to;
            continue;
        }
        unsigned long kib = 0;
        if (inMapping && std::sscanf(line.c_str(), "AnonHugePages: %lu kB", &kib) == 1)
            return static_cast<std::size_t>(kib) << 10;
    }
    return 0;
}

// The system's setting for transparent huge pages, e.g. "always [madvise] never".
std::string hugePageSetting()
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string setting;
    std::getline(in, setting);
    return setting.empty() ? "not available" : setting;
}

// Mean time per call of every run, by name, with the run's iteration count.
struct Run
{
    benchmark::IterationCount iterations;
    double meanNs;
};

std::map<std::string, std::vector<Run>>& runs()
{
    static std::map<std::string, std::vector<Run>> map;
    return map;
}

template <class Op> void measure(benchmark::State& state, const std::string& name, std::size_t bytes, Op&& op)
{
    const int boxesBefore = messageBoxesShown();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        op();
        benchmark::ClobberMemory();
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (messageBoxesShown() != boxesBefore)
        state.SkipWithError("a message box came up");
    else if (state.iterations() > 0)
        runs()[name].push_back({state.iterations(), ns / static_cast<double>(state.iterations())});
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// The median over the repetitions: the runs with the largest iteration count
// (the shorter ones only sized the repetitions). 0 when never measured.
double medianNs(const std::string& name)
{
    const auto it = runs().find(name);
    if (it == runs().end() || it->second.empty())
        return 0;
    benchmark::IterationCount most = 0;
    for (const Run& run : it->second)
        most = std::max(most, run.iterations);
    std::vector<double> means;
    for (const Run& run : it->second) {
        if (run.iterations == most)
            means.push_back(run.meanNs);
    }
    std::sort(means.begin(), means.end());
    return means[means.size() / 2];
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
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The measure of "File", which copies: memcpy from another block of 32 MiB.
void BM_Memcpy(benchmark::State& state)
{
    std::uint8_t* buffer = benchView().m_pBuffer.get();
    std::vector<std::uint8_t> source(kGenLength, 0x5A);
    measure(state, "memcpy, 32 MiB", kGenLength, [&] {
        std::memcpy(buffer, source.data(), kGenLength);
        benchmark::DoNotOptimize(buffer);
    });
}
BENCHMARK(BM_Memcpy)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_FillDefaultPattern(benchmark::State& state)
{
    CKelm_TestView& view = benchView();
    measure(state, "FillDefaultPattern, 64 MiB", TRANSFER_BUFFER_SIZE, [&] { view.FillDefaultPattern(); });
}
BENCHMARK(BM_FillDefaultPattern)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The first fill at start: a fresh buffer from the panel's allocator, whose pages
// FillDefaultPattern's loop touches for the first time. Once as the panel gets
// it (huge pages where the system gives them), once with huge pages declined.
// Only the fill is timed, not the mapping or its release. "one_thread": the ramp
// written on the calling thread alone, as the start did before it used every core.
void BM_FillDefaultPatternCold(benchmark::State& state)
{
    CKelm_TestView& view = benchView();
    const bool smallPages = state.range(0) != 0;
    const bool oneThread = state.range(1) != 0;
    kelm::TransferBuffer warm = std::move(view.m_pBuffer);
    const int boxesBefore = messageBoxesShown();
    double totalNs = 0;
    std::size_t hugeBytes = 0;
    for (auto _ : state) {
        view.m_pBuffer = kelm::allocateTransferBuffer(TRANSFER_BUFFER_SIZE);
        if (smallPages)
            ::madvise(view.m_pBuffer.get(), TRANSFER_BUFFER_SIZE, MADV_NOHUGEPAGE);
        const auto start = std::chrono::steady_clock::now();
        if (oneThread)
            kelm::writeByteRamp(view.m_pBuffer.get(), TRANSFER_BUFFER_SIZE);
        else
            view.FillDefaultPattern();
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count() / 1e9);
        totalNs += elapsed.count();
        hugeBytes = hugePageBytes(view.m_pBuffer.get());
        view.m_pBuffer.reset();
    }
    view.m_pBuffer = std::move(warm);
    if (messageBoxesShown() != boxesBefore)
        state.SkipWithError("a message box came up");
    else if (state.iterations() > 0)
        runs()[coldName(smallPages, oneThread)].push_back(
            {state.iterations(), totalNs / static_cast<double>(state.iterations())});
    if (!oneThread)
        coldHugeBytes()[smallPages] = hugeBytes;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * TRANSFER_BUFFER_SIZE);
}
BENCHMARK(BM_FillDefaultPatternCold)
    ->ArgNames({"small_pages", "one_thread"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_GenData(benchmark::State& state)
{
    CKelm_TestView& view = benchView();
    const int row = static_cast<int>(state.range(0));
    view.GetDlgItem(IDC_DATA_TYPE)->SetCurSel(row);
    state.SetLabel(kelm::patternAtRow(row)->label);
    measure(state, genDataName(row), kGenLength, [&] { view.OnGenData(); });
    if (view.m_nTransferLen != kGenLength)
        state.SkipWithError("the entry did not give 32 MiB");
}
BENCHMARK(BM_GenData)
    ->ArgName("row")
    ->DenseRange(0, kelm::kPatternRowCount - 1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool g_report = kelm::perf::addReport(
    "Transfer buffer patterns against memset over the same bytes of the same warm buffer", [] {
        std::printf("median of %d repetitions, time per call; limit: x1.25 of memset 0xA5\n", kRepetitions);
        auto line = [](const std::string& name, const std::string& reference) {
            const double own = medianNs(name);
            if (own == 0) {
                std::printf("%-32s not measured\n", name.c_str());
                return;
            }
            std::printf("%-32s %8.3f ms", name.c_str(), own / 1e6);
            if (!reference.empty() && medianNs(reference) > 0)
                std::printf("   x%.2f of %s", own / medianNs(reference), reference.c_str());
            std::printf("\n");
        };
        for (std::uint32_t bytes : {TRANSFER_BUFFER_SIZE, kGenLength}) {
            line(memsetName(0xA5, bytes), {});
            line(memsetName(0x00, bytes), memsetName(0xA5, bytes));
        }
        line("memcpy, 32 MiB", memsetName(0xA5, kGenLength));
        line("FillDefaultPattern, 64 MiB", memsetName(0xA5, TRANSFER_BUFFER_SIZE));
        line(coldName(false), "FillDefaultPattern, 64 MiB");
        line(coldName(true), "FillDefaultPattern, 64 MiB");
        line(coldName(false, true), coldName(false));
        std::printf(
            "(cold: a fresh buffer's first fill, as at start, on all %u cores; %zu MiB of it in huge pages,\n"
            " %zu MiB with huge pages declined; transparent huge pages: %s; goal: cold 12 ms or less\n"
            " on two cores where huge pages are available; \"one thread\" is the fill before it used every "
            "core)\n",
            std::thread::hardware_concurrency(), coldHugeBytes()[0] >> 20, coldHugeBytes()[1] >> 20,
            hugePageSetting().c_str());
        for (const kelm::TestPattern& p : kelm::testPatterns())
            if (p.row >= 0)
                line(genDataName(p.row), memsetName(0xA5, kGenLength));
        // "File" copies from the page cache: it reads as much as it writes.
        line(genDataName(kelm::RowFile), "memcpy, 32 MiB");
        std::printf(
            "(memset 0x00 is held apart: where it beats memset 0xA5, the same library code meets a\n"
            " zeroing shortcut below it that no other byte gets. \"Fill 0x00\" is memset 0x00 itself.)\n");

        sharedPanel().reset();
        if (!patternFilePath().empty())
            std::filesystem::remove(patternFilePath());
    });

} // namespace
