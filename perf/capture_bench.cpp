// Read-back capture and the endless-mode resend on the simulated board, without
// trace or sink: what the panel itself costs per captured word and per tick.
#include "perf/perf_board.h"
#include "perf/perf_report.h"
#include "board/pci_kelm.h"
#include "harness/panel_harness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace {

// At four bytes a word this is 0x20000 bytes, the size the length field, the read-back sends and
// the file check must all agree on.
constexpr std::uint32_t kCaptureWords = 0x8000;

// A started panel on the simulated board whose timer ticks only when called.
struct BenchPanel
{
    // captureDir is declared before harness, so the folder is made before the panel that gets a
    // path inside it.
    BenchPanel() : captureDir(makeDir())
    {
        harness = std::make_unique<kelm::test::PanelHarness>();
        // With the timer killed, ticks come only from direct OnTimer calls, so none lands inside a
        // timed stretch.
        harness->view().KillTimer(IDT_ENDLESS);
        harness->view().m_strCaptureFile = captureDir + "/test.dat";
    }
    ~BenchPanel()
    {
        // The panel goes first, so it is gone before its capture folder is deleted.
        harness.reset();
        std::filesystem::remove_all(captureDir);
    }
    static std::string makeDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelm_capture_bench_XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real folder name on return; a
        // failure gives an empty string.
        return ::mkdtemp(pattern.data()) ? pattern : std::string();
    }

    std::string captureDir;
    std::unique_ptr<kelm::test::PanelHarness> harness;
};

void BM_CaptureDpram(benchmark::State& state)
{
    if (!kelm::perf::loadSimulatedBoard("capture bench")) {
        state.SkipWithError("simulated board not loaded");
        return;
    }
    BenchPanel panel;
    CKelm_TestView& view = panel.harness->view();
    // The field's text is hexadecimal and counts bytes: 0x20000 / 4 = 0x8000 words.
    view.GetDlgItem(IDC_TRANSFER_LEN)->SetWindowText("20000"); // 0x8000 words
    for (auto _ : state) {
        // The send that refills the board runs with the clock stopped, so only OnGetBufData is
        // measured.
        state.PauseTiming();
        // The board's buffer: the words a read-back send left there.
        SendReadBack(0, 0, kCaptureWords * 4, view.m_pBuffer.get());
        state.ResumeTiming();
        view.OnGetBufData();
    }
    // Checked once after the loop, so it judges the file as the last capture left it.
    const auto size = std::filesystem::file_size(view.m_strCaptureFile);
    if (size != kCaptureWords * 4)
        state.SkipWithError("capture file has the wrong size");
    state.SetItemsProcessed(state.iterations() * kCaptureWords);
    state.SetBytesProcessed(state.iterations() * kCaptureWords * 4);
    // An inverted rate is elapsed seconds divided by words: 3.2768 ms for 32768 words gives 100
    // ns.
    state.counters["ns_per_word"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kCaptureWords),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CaptureDpram)->Unit(benchmark::kMicrosecond);

void BM_EndlessResendTick(benchmark::State& state)
{
    if (!kelm::perf::loadSimulatedBoard("capture bench")) {
        state.SkipWithError("simulated board not loaded");
        return;
    }
    BenchPanel panel;
    CKelm_TestView& view = panel.harness->view();
    view.m_bEndless = 1; // transfers complete at once: every tick resends
    for (auto _ : state)
        view.OnTimer(IDT_ENDLESS);
    // Endless mode is switched off before the panel is torn down.
    view.m_bEndless = 0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EndlessResendTick)->Unit(benchmark::kMicrosecond);

// Wall time per operation measured by hand, so the report can print plain figures.
template <class F> double nsPerCall(int calls, F&& f)
{
    // The mean includes the loop and one pair of clock reads, which weigh most when calls is 1.
    // calls must be above zero, as it is the divisor.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

// Initializing this flag registers the report during static initialization; nothing here reads it
// afterwards.
[[maybe_unused]] const bool g_report =
    kelm::perf::addReport("Read-back capture and endless resend (simulated board, no trace)", [] {
        if (!kelm::perf::loadSimulatedBoard("capture bench")) {
            std::printf("simulated board not loaded\n");
            return;
        }
        BenchPanel panel;
        CKelm_TestView& view = panel.harness->view();
        view.GetDlgItem(IDC_TRANSFER_LEN)->SetWindowText("20000");
        double nsPerCapture = 0;
        constexpr int kCaptures = 50;
        // Captures are timed one by one, because each needs an untimed send before it; the sum is
        // then divided by kCaptures.
        for (int i = 0; i < kCaptures; ++i) {
            SendReadBack(0, 0, kCaptureWords * 4, view.m_pBuffer.get());
            nsPerCapture += nsPerCall(1, [&] { view.OnGetBufData(); });
        }
        nsPerCapture /= kCaptures;

        view.m_bEndless = 1;
        // Here 20000 is a decimal count of calls, unlike the hexadecimal text in the length field.
        const double nsPerResend = nsPerCall(20000, [&] { view.OnTimer(IDT_ENDLESS); });
        view.m_bEndless = 0;

        // A mean of 3276800 ns prints as 3276.8 us per capture and 100.0 ns per word.
        std::printf("capture of 0x%x words: %.1f us per capture, %.1f ns per word\n", kCaptureWords,
                    nsPerCapture / 1000.0, nsPerCapture / kCaptureWords);
        std::printf("endless resend from a timer tick: %.2f us per resend (budget: one 50 ms tick)\n",
                    nsPerResend / 1000.0);
    });

} // namespace
