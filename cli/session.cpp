/*
 * Opens board 0, fills the transfer buffer, waits for done reports and keeps the run log for the
 * commands. One Summary travels through these steps: they add fields to it or raise a status, and
 * a step that can end the run early also returns false. prepareRunLog has to succeed before
 * startRunLog, which copies the fields gathered so far into the log's header, so settings and the
 * lab record must be in place by then. finishRunLog comes last, once the status is final.
 */
#include "cli/session.h"

#include "board/pci_kelm.h"
#include "cli/platform.h"
#include "core/board_steps.h"
#include "core/file_message.h"
#include "core/hex_entry.h"
#include "core/lab_record.h"
#include "core/patterns.h"
#include "fw/file.h"
#if defined(_WIN32)
#include "fw/utf16.h"
#endif

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

namespace kelmbench {

namespace {

std::vector<std::string>& labArgs()
{
    static std::vector<std::string> args;
    return args;
}

} // namespace

void setLabProgram(const std::vector<std::string>& args)
{
    labArgs() = args;
}

bool openBoard(Summary& summary, bool needReady)
{
    // Read before the driver loads, so the time given to labRecord precedes all work on the board.
    const auto start = std::chrono::system_clock::now();
    const kelm::board::LoadResult& driver = kelm::board::loadDriver();
    if (!driver.ok) {
        summary.raise(Status::NoBoard, driver.error);
        return false;
    }
    if (OpenBoard(0) == -1) {
        summary.raise(Status::NoBoard, "Could not open the device");
        return false;
    }
    CloseLogic(0);
    // InitBoard answers 0 for not ready, while OpenBoard reports failure as -1. Without needReady
    // a 0 is accepted and the lab record is still written.
    const bool ready = InitBoard(0) != 0;
    if (needReady && !ready) {
        summary.raise(Status::NoBoard, "Device Not Ready.");
        return false;
    }
    summary.fields["lab"] = kelm::labRecord({"kelm-bench", KELM_BENCH_VERSION, labArgs()}, start);
    return true;
}

namespace {

// A regular file at `path` (links, FIFOs and the rest are the output-file rule's).
bool regularFileAt(const std::string& path)
{
#if defined(_WIN32)
    // On Windows a path built from a narrow string is read in the ANSI code page, so the text is
    // widened first.
    const std::filesystem::path at(fw::win32::widen(path));
#else
    const std::filesystem::path at(path);
#endif
    std::error_code error;
    // symlink_status does not follow links, so a link to a regular file gives false. So does a
    // missing path, and the error_code overload reports failures without throwing.
    return std::filesystem::symlink_status(at, error).type() == std::filesystem::file_type::regular;
}

} // namespace

bool refuseExistingFiles(const Options& o, Summary& summary)
{
    if (o.overwrite)
        return true;
    const struct
    {
        const std::string& path;
        const char* option;
    } files[] = {{o.logFile, "--log"}, {o.transfersFile, "--transfers"}, {o.errorsFile, "--errors"}};
    // An empty path is an option that was not given. The first match ends the check, so one file
    // is named even if several exist.
    for (const auto& f : files)
        if (!f.path.empty() && regularFileAt(f.path)) {
            summary.raise(Status::Failed, "The file " + f.path + " (" + f.option +
                                              ") exists; it is never written over without --overwrite.");
            return false;
        }
    return true;
}

bool prepareRunLog(const Options& o, Summary& summary, bool idleGaps)
{
    if (!refuseExistingFiles(o, summary))
        return false;
    kelm::RunLog::Settings settings;
    settings.interval =
        std::chrono::duration_cast<kelm::RunLog::Clock::duration>(std::chrono::duration<double>(o.interval));
    settings.idleGaps = idleGaps;
    settings.stopAsked = [] { return stopSignal() != 0; };
    settings.writerThread = true; // the polling loop never waits for the disk
    summary.runLog = std::make_unique<kelm::RunLog>(settings);
    if (summary.runLog->open(o.logFile, o.transfersFile))
        return true;
    // The text is fetched before reset destroys the log; the null pointer then makes finishRunLog
    // do nothing.
    summary.raise(Status::Failed, summary.runLog->failureText());
    summary.runLog.reset();
    return false;
}

kelm::RunLog& startRunLog(Summary& summary, std::uint64_t transferBytes)
{
    nlohmann::ordered_json header = summary.json();
    // The outcome is not known yet, so the header goes without a status.
    header.erase("status");
    summary.runLog->start(header, transferBytes);
    return *summary.runLog;
}

void finishRunLog(Summary& summary)
{
    kelm::RunLog* log = summary.runLog.get();
    // A run that ended between prepareRunLog and startRunLog, say because the board did not open,
    // gets no summary row.
    if (!log || !log->started())
        return;
    log->ended();
    const nlohmann::ordered_json figures = log->summaryFields();
    for (const auto& [key, value] : figures.items())
        summary.fields[key] = value;
    // Raised before the summary row is written, so that the row carries the failure. A failure
    // found by close comes too late for the row and reaches only the summary.
    if (log->failed())
        summary.raise(Status::Failed, log->failureText());
    log->writeSummary(summary.json());
    if (!log->close())
        summary.raise(Status::Failed, log->failureText());
}

void pollPause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WaitEnd waitForDone(double timeoutSeconds, const std::function<void()>& tick)
{
    const Deadline deadline(timeoutSeconds);
    // The done report is tested first, so it wins over a signal or an expired limit in the same
    // turn, and even a limit of 0 gets one poll.
    while (IsTransferDone(0) == 0) {
        if (stopSignal() != 0)
            return WaitEnd::Stopped;
        if (deadline.passed())
            return WaitEnd::TimedOut;
        if (tick)
            tick();
        pollPause();
    }
    return WaitEnd::Done;
}

void noteStopped(Summary& summary, int signal)
{
    summary.fields["signal"] = signalName(signal);
    // "prbs" becomes "prbs, stopped by SIGINT"; an empty text gets no leading comma.
    summary.text += std::string(summary.text.empty() ? "" : ", ") + "stopped by " + signalName(signal);
    summary.raise(Status::Stopped);
}

void noteTimeout(Summary& summary, double seconds, const std::string& what)
{
    char limit[32];
    // %g drops trailing zeros: 10.0 gives "10" and 2.5 gives "2.5".
    std::snprintf(limit, sizeof limit, "%g", seconds);
    summary.raise(Status::Timeout, "the board did not report " + what + " done within " + limit +
                                       " s; it was stopped and reset");
}

bool fillBuffer(std::uint8_t* buffer, std::uint32_t length, const Pattern& pattern, const Options& o,
                std::uint32_t seed, Summary& summary)
{
    // transferBuffer hands out memory with no set contents, so the ramp goes in before the
    // pattern.
    kelm::writeByteRamp(buffer, length);
    switch (pattern.kind) {
    case Pattern::Row:
        kelm::writePattern(buffer, length, pattern.row);
        return true;
    case Pattern::Prbs:
        writePrbs31(buffer, length, seed);
        return true;
    case Pattern::Walk1:
    case Pattern::Walk0:
        writeWalk(buffer, length, o.width16, pattern.kind == Pattern::Walk0);
        return true;
    case Pattern::File:
        break;
    }
    fw::CFile file;
    fw::CFileException error;
    if (!file.Open(pattern.path, fw::CFile::modeRead, &error)) {
        summary.raise(Status::Failed, kelm::fileOpenFailedText(pattern.path, error));
        return false;
    }
    if (kelm::readPatternFile(file, buffer, length) < 0) {
        summary.raise(Status::Failed, "Could not read the pattern file \"" + pattern.path + "\".");
        return false;
    }
    return true;
}

std::uint32_t runSeed(const Options& o)
{
    if (o.seed)
        return *o.seed;
    std::random_device device;
    // Both ends are included; 0 is left out because a PRBS shift register that starts at all zeros
    // stays there.
    std::uniform_int_distribution<std::uint32_t> pick(1, kPrbsSeedMax);
    return pick(device);
}

PatternRun startPatternRun(const Options& o, Summary& summary)
{
    // o.pattern must be one that parsePattern accepts, since its result is dereferenced here. A
    // seed is chosen for every kind of pattern but recorded only for prbs.
    PatternRun run{*parsePattern(o.pattern), kelm::capTransfer(kelm::hexEntryValue(o.bytes)), runSeed(o)};
    summary.fields["pattern"] = o.pattern;
    if (run.pattern.kind == Pattern::Prbs)
        summary.fields["seed"] = run.seed;
    summary.fields["length"] = run.length;
    return run;
}

void noteSendOk(const Options& o, Summary& summary)
{
    if (o.sendOk != SendOk::Unknown)
        summary.fields["send_ok"] = sendOkName(o.sendOk);
}

std::unique_ptr<std::uint8_t[]> transferBuffer()
{
    // new without an initialiser leaves the bytes unset; callers fill them before sending.
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kelm::kTransferMax]);
}

void checkMinRate(const Options& o, double mbPerSecond, Summary& summary)
{
    if (!o.minMbps)
        return;
    summary.fields["min_mb_per_s"] = *o.minMbps;
    if (mbPerSecond >= *o.minMbps)
        return;
    const double below = *o.minMbps - mbPerSecond;
    // With a limit of 200 and a rate of 194.66, below is 5.34, the field holds 5.3 and the text
    // says 2.7 %. A rate equal to the limit has already passed.
    summary.fields["below_limit_by_mb_per_s"] = std::round(below * 10.0) / 10.0;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the board's rate, %.1f MB/s, is %.1f MB/s (%.1f %%) below the limit of %g MB/s",
                  mbPerSecond, below, 100.0 * below / *o.minMbps, *o.minMbps);
    summary.raise(Status::BelowLimit, text);
}

} // namespace kelmbench
