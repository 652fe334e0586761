// File streaming through the panel's real worker to the simulated board at rate 0
// (no trace, no sink), against reading the same file to nowhere in 32 MiB reads;
// and the resident memory while a 4 GiB file streams.
#include "perf/perf_board.h"
#include "perf/perf_report.h"
#include "board/pci_kelm.h"
#include "core/page_buffer.h"
#include "fw/hooks.h"
#include "fw/qt/form_host.h"
#include "panel/kelm_testview.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kStreamFileBytes = 1ull << 30; // 1 GiB
constexpr std::uint64_t kSparseFileBytes = 4ull << 30; // 4 GiB
constexpr std::uint32_t kReadBytes = 0x2000000;        // 32 MiB, the piece
constexpr int kRounds = 5;

class ScratchDir
{
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelm_stream_bench_XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    bool ok() const { return !m_path.empty(); }
    std::string file(const char* name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

bool writeFile(const std::string& path, std::uint64_t length)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 24);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 131 + (i >> 12));
    for (std::uint64_t done = 0; done < length; done += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), length - done)));
    return out.good();
}

bool makeSparseFile(const std::string& path, std::uint64_t length)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
    ::close(fd);
    return ok;
}

// Reads the whole file in reads of 32 MiB into one buffer; returns the bytes read.
std::uint64_t readToNowhere(const std::string& path, char* buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer, kReadBytes)) > 0;)
        total += static_cast<std::uint64_t>(n);
    ::close(fd);
    return total;
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Peak resident memory starts again from the current figure.
bool resetPeakResident()
{
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return clearRefs.good();
}

// The panel in its own window on the offscreen platform, as the program shows it.
class BenchPanel
{
public:
    BenchPanel()
    {
        fw::setMessageBoxHook([this](const fw::MessageBoxRequest& request) {
            messages.push_back(request.text);
            return fw::IDOK;
        });
        fw::setFileDialogHook([this](const fw::FileDialogRequest&) { return m_choice; });
        m_view = std::make_unique<CKelm_TestView>();
        m_window.reset(fw::createViewWindow(*m_view, nullptr));
        if (m_window) {
            m_window->show();
            m_view->OnInitialUpdate();
        }
    }
    ~BenchPanel()
    {
        if (m_view)
            m_view->EndStream();
        m_window.reset();
        m_view.reset();
        fw::setMessageBoxHook({});
        fw::setFileDialogHook({});
    }
    bool ok() const { return m_window != nullptr; }
    CKelm_TestView& view() { return *m_view; }

    void select(const std::string& path)
    {
        m_choice = path;
        m_view->OnSelectFile();
    }

    // Runs a stream and handles the panel's messages until its end has been
    // handled; the seconds from "Run" to then.
    double stream()
    {
        const auto start = Clock::now();
        m_view->OnRun();
        QEventLoop loop;
        while (m_view->IsStreamActive())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    std::vector<std::string> messages;

private:
    std::optional<std::string> m_choice;
    std::unique_ptr<CKelm_TestView> m_view;
    std::unique_ptr<QWidget> m_window;
};

double mibPerSecond(std::uint64_t bytes, double seconds)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds;
}

void report()
{
    if (!kelm::perf::loadSimulatedBoard("stream bench")) {
        std::printf("simulated board not loaded\n");
        return;
    }
    ScratchDir scratch;
    const std::string file = scratch.file("stream.bin");
    const std::string sparse = scratch.file("sparse.bin");
    if (!scratch.ok() || !writeFile(file, kStreamFileBytes) || !makeSparseFile(sparse, kSparseFileBytes)) {
        std::printf("cannot create the files to stream\n");
        return;
    }

    BenchPanel panel;
    if (!panel.ok()) {
        std::printf("cannot create the panel\n");
        return;
    }
    CKelm_TestView& view = panel.view();

    // Throughput: the same file, in the page cache, read plainly and streamed,
    // in alternating rounds; the best round of each counts.
    {
        // Page-aligned, as the panel's: a buffer off a 64-byte boundary slows the copy.
        const kelm::PageBuffer memory = kelm::allocatePageBuffer(kReadBytes);
        kelm::touchPages(memory.get(), kReadBytes);
        char* const buffer = reinterpret_cast<char*>(memory.get());
        readToNowhere(file, buffer); // into the page cache
        panel.select(file);
        double bestRead = 1e9;
        double bestStream = 1e9;
        for (int round = 0; round < kRounds; ++round) {
            const auto start = Clock::now();
            const std::uint64_t read = readToNowhere(file, buffer);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (read != kStreamFileBytes) {
                std::printf("plain read delivered %llu bytes\n", static_cast<unsigned long long>(read));
                return;
            }
            bestRead = std::min(bestRead, seconds);

            const double streamed = panel.stream();
            if (view.m_nSentBytes != kStreamFileBytes || !panel.messages.empty()) {
                std::printf("the stream sent %llu bytes\n", static_cast<unsigned long long>(view.m_nSentBytes));
                return;
            }
            bestStream = std::min(bestStream, streamed);
        }
        const double readRate = mibPerSecond(kStreamFileBytes, bestRead);
        const double streamRate = mibPerSecond(kStreamFileBytes, bestStream);
        std::printf("1 GiB file in the page cache, best of %d rounds each:\n", kRounds);
        std::printf("  plain read in 32 MiB reads: %8.0f MiB/s (%.1f ms)\n", readRate, bestRead * 1000.0);
        std::printf("  stream to the board:        %8.0f MiB/s (%.1f ms, %llu pieces)\n", streamRate,
                    bestStream * 1000.0, static_cast<unsigned long long>(kStreamFileBytes / kReadBytes));
        std::printf("  stream / plain read: %.3f (goal: at least 0.85)\n", streamRate / readRate);
        // What each piece costs beyond its read: the worker's 1 ms sleep, its polls
        // and reset, and the thread's wake-ups.
        std::printf("  beyond the read: %.2f ms per piece\n",
                    (bestStream - bestRead) * 1000.0 / static_cast<double>(kStreamFileBytes / kReadBytes));
    }

    // Memory: the buffer is the only place the data passes through.
    panel.select(sparse);
    const long before = statusKiB("VmRSS");
    const bool reset = resetPeakResident();
    const double seconds = panel.stream();
    const long peak = statusKiB("VmHWM");
    if (view.m_nSentBytes != kSparseFileBytes || !panel.messages.empty()) {
        std::printf("the sparse stream sent %llu bytes\n", static_cast<unsigned long long>(view.m_nSentBytes));
        return;
    }
    std::printf("4 GiB sparse file streamed in %.2f s (%.0f MiB/s):\n", seconds,
                mibPerSecond(kSparseFileBytes, seconds));
    std::printf("  resident before the stream: %8.1f MiB\n", before / 1024.0);
    std::printf("  peak resident while streaming: %5.1f MiB%s\n", peak / 1024.0,
                reset ? "" : " (peak not reset: includes earlier peaks)");
    std::printf("  growth: %.1f MiB (goal: within 80 MiB)\n", (peak - before) / 1024.0);
}

[[maybe_unused]] const bool g_report = kelm::perf::addReport("File streaming (simulated board at rate 0)", report);

} // namespace
