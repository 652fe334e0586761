/*
 * Holds what the steps of a board session share: opening the board, filling the buffer, waiting
 * for a transfer, logging the run and judging its rate. One StepResult passes by reference through
 * the helpers, which add JSON fields and measurements and raise its status on trouble; openBoard,
 * refuseExistingFiles, prepare and fillBuffer have raised the reason before they return false, so
 * the caller need only leave. A StepRunLog is driven in the order prepare, start, finish.
 * StepScheduling adds to the lab record, so it comes after openBoard.
 */
#include "core/step_session.h"

#include "board/pci_kelm.h"
#include "core/board_steps.h"
#include "core/file_message.h"
#include "core/patterns.h"
#include "fw/file.h"
#if defined(_WIN32)
#include "fw/utf16.h"
#endif

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

namespace kelm {

const char* stepStatusName(StepStatus status)
{
    switch (status) {
    case StepStatus::Ok:
        return "ok";
    case StepStatus::BelowLimit:
        return "below-limit";
    case StepStatus::Mismatch:
        return "mismatch";
    case StepStatus::Failed:
        return "failed";
    case StepStatus::Timeout:
        return "timeout";
    case StepStatus::Stopped:
        return "stopped";
    case StepStatus::NoBoard:
        return "no-board";
    case StepStatus::Usage:
        return "usage";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so that a
    // compiler can warn of an enumerator left out.
    return "failed";
}

// With no convention declared every result counts as taken. A result of 0 is a refusal under
// Nonzero and a success under Zero.
bool sendTaken(SendOk convention, std::int32_t result)
{
    switch (convention) {
    case SendOk::Nonzero:
        return result != 0;
    case SendOk::Zero:
        return result == 0;
    case SendOk::Unknown:
        break;
    }
    return true;
}

std::string sendOkName(SendOk convention)
{
    return convention == SendOk::Nonzero ? "nonzero" : convention == SendOk::Zero ? "zero" : "";
}

// Meant for a declared convention, since the name of Unknown is empty. A result of 0 under Nonzero
// reads "<call> gave 0 (--send-ok nonzero)".
std::string refusalWords(const char* call, std::int32_t result, SendOk convention)
{
    return std::string(call) + " gave " + std::to_string(result) + " (--send-ok " + sendOkName(convention) +
           ")";
}

// A value that was not given becomes null, so the keys are the same for every board.
nlohmann::ordered_json Identity::json() const
{
    const auto text = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    return {{"serial", text(serial)},  {"part", text(part)},   {"station", text(station)},
            {"operator", text(operatorName)}, {"stage", text(stage)}, {"board", board}};
}

// The enumerators' values rank the statuses: a higher one replaces status and error together, even
// with an empty text, and a lower one is ignored. At equal status the first words stay, so a later
// failure does not hide the one before it.
void StepResult::raise(StepStatus status, const std::string& error)
{
    if (status > m_status) {
        m_status = status;
        m_error = error;
    } else if (status == m_status && m_error.empty()) {
        m_error = error;
    }
}

// Names are unique: measuring a name again replaces its value and unit and keeps its place in the
// order.
void StepResult::measure(std::string name, double value, std::string unit)
{
    for (Measurement& m : measurements)
        if (m.name == name) {
            m.value = value;
            m.unit = std::move(unit);
            return;
        }
    measurements.push_back({std::move(name), value, std::move(unit)});
}

std::optional<double> StepResult::measurement(const std::string& name) const
{
    for (const Measurement& m : measurements)
        if (m.name == name)
            return m.value;
    return std::nullopt;
}

// The same figures go to two places: the fields, which json() prints, and the measurements, which
// it does not.
void StepResult::addRate(std::uint64_t bytes, double seconds)
{
    RunLog::addRateFields(fields, bytes, seconds);
    measure("bytes", static_cast<double>(bytes), "B");
    measure("seconds", seconds, "s");
    measure("mb_per_s", megabytesPerSecond(bytes, seconds), "MB/s");
}

// The fields are copied after "command" and "status", so a field of either name would replace that
// value. "error" comes last and only when there are words for it.
nlohmann::ordered_json StepResult::json(const std::string& command) const
{
    nlohmann::ordered_json out = {{"command", command}, {"status", stepStatusName(m_status)}};
    for (const auto& [key, value] : fields.items())
        out[key] = value;
    if (!m_error.empty())
        out["error"] = m_error;
    return out;
}

StepResult startResult(const StepContext& context)
{
    StepResult result;
    // Anything but an object is replaced by an empty one, since the helpers add their fields by
    // key.
    result.fields = context.fields.is_object() ? context.fields : nlohmann::ordered_json::object();
    return result;
}

bool openBoard(const StepContext& context, bool needReady, StepResult& result)
{
    // Taken before the driver is loaded, so the lab record's start time covers the opening too.
    const auto start = std::chrono::system_clock::now();
    const board::LoadResult& driver = board::loadDriver();
    if (!driver.ok) {
        result.raise(StepStatus::NoBoard, driver.error);
        return false;
    }
    if (OpenBoard(context.board) == -1) {
        result.raise(StepStatus::NoBoard, "Could not open the device");
        return false;
    }
    CloseLogic(context.board);
    // The board is initialised in either case; a result of 0 ends the step only when the caller
    // needs the board ready.
    const bool ready = InitBoard(context.board) != 0;
    if (needReady && !ready) {
        result.raise(StepStatus::NoBoard, "Device Not Ready.");
        return false;
    }
    result.fields["lab"] = labRecord(context.program, start, context.board);
    return true;
}

// The outcome of openBoard is not returned apart: the caller must look at the result's status
// before it uses the board.
StepResult openBoardStep(const StepContext& context, bool needReady)
{
    StepResult result = startResult(context);
    openBoard(context, needReady, result);
    return result;
}

namespace {

// A regular file at `path` (links, FIFOs and the rest are the output-file rule's).
bool regularFileAt(const std::string& path)
{
#if defined(_WIN32)
    const std::filesystem::path at(fw::win32::widen(path));
#else
    const std::filesystem::path at(path);
#endif
    // symlink_status does not follow links, so a link to a regular file is not taken for one. A
    // missing path or an error gives another type, hence false, and no exception.
    std::error_code error;
    return std::filesystem::symlink_status(at, error).type() == std::filesystem::file_type::regular;
}

} // namespace

bool refuseExistingFiles(const StepContext& context, std::initializer_list<NamedFile> files, StepResult& result)
{
    if (context.overwrite)
        return true;
    // An empty path means that the file was not asked for. The first file found ends the check, so
    // the error names one file only.
    for (const NamedFile& f : files)
        if (!f.path.empty() && regularFileAt(f.path)) {
            result.raise(StepStatus::Failed, "The file " + f.path + " (" + f.option +
                                                 ") exists; it is never written over without --overwrite.");
            return false;
        }
    return true;
}

bool StepRunLog::prepare(const StepContext& context, const RunLogOptions& o, bool idleGaps, StepResult& result)
{
    RunLog::Settings settings;
    // The interval is in seconds and may be a fraction: 0.5 becomes 500 ms in the clock's own
    // ticks.
    settings.interval =
        std::chrono::duration_cast<RunLog::Clock::duration>(std::chrono::duration<double>(o.interval));
    settings.idleGaps = idleGaps;
    // The lambda holds its own copy of the stop, not a reference to the context.
    settings.stopAsked = [stop = context.stop] { return stop.asked(); };
    settings.writerThread = true; // the polling loop never waits for the disk
    m_log = std::make_unique<RunLog>(settings);
    if (m_log->open(o.file, o.transfersFile))
        return true;
    // The words are read before the log is destroyed. With no log left, finish() does nothing.
    result.raise(StepStatus::Failed, m_log->failureText());
    m_log.reset();
    return false;
}

// Needs a prepare() that returned true, as the log is used unchecked. The reference returned is
// good for as long as this object keeps the log.
RunLog& StepRunLog::start(const StepContext& context, const StepResult& result, std::uint64_t transferBytes)
{
    nlohmann::ordered_json header = result.json(context.command);
    // A run that only starts has no outcome yet, so the header row goes without a status.
    header.erase("status");
    m_log->start(header, transferBytes);
    return *m_log;
}

void StepRunLog::finish(const StepContext& context, StepResult& result)
{
    RunLog* log = m_log.get();
    if (!log || !log->started())
        return;
    // Comes before the figures are read, so that they include the last, partial interval.
    log->ended();
    const nlohmann::ordered_json figures = log->summaryFields();
    for (const auto& [key, value] : figures.items())
        result.fields[key] = value;
    const nlohmann::ordered_json& intervals = figures["intervals"];
    if (intervals.contains("min_mb_per_s"))
        result.measure("interval_min_mb_per_s", intervals["min_mb_per_s"].get<double>(), "MB/s");
    const nlohmann::ordered_json& timing = figures["timing"];
    // `figures` is const, and operator[] on a const object must not be given a missing key, so
    // contains() goes first. With a count of 0 there is no gap to measure.
    if (timing.contains("idle_gap") && timing["idle_gap"]["count"].get<std::uint64_t>() > 0) {
        result.measure("idle_gap_p99_s", timing["idle_gap"]["p99"].get<double>(), "s");
        result.measure("idle_gap_max_s", timing["idle_gap"]["max"].get<double>(), "s");
    }
    // Raised before the summary is written, so that the row itself carries the failure. One that
    // shows only at close() comes too late for the row and reaches the result alone.
    if (log->failed())
        result.raise(StepStatus::Failed, log->failureText());
    log->writeSummary(result.json(context.command));
    if (!log->close())
        result.raise(StepStatus::Failed, log->failureText());
}

// A real sleep and not a yield: under SCHED_FIFO only a thread that blocks lets normal threads use
// its core.
void pollPause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The board is asked first at every turn, so a transfer found done counts as Done even if a stop
// or the deadline came meanwhile; a stop goes before the deadline. `tick` may be empty and runs
// once for each poll that leads to a pause. On Stopped or TimedOut the transfer is left as it is,
// for the caller to deal with.
WaitEnd waitForDone(const StepContext& context, const std::function<void()>& tick)
{
    const Deadline deadline(context.timeout);
    while (IsTransferDone(context.board) == 0) {
        if (context.stop.asked())
            return WaitEnd::Stopped;
        if (deadline.passed())
            return WaitEnd::TimedOut;
        if (tick)
            tick();
        pollPause();
    }
    return WaitEnd::Done;
}

void StepProgressReport::show(std::uint64_t completed, std::uint64_t total, double secondsLeft)
{
    if (!m_context.progress)
        return;
    m_context.progress({completed, total, secondsLeft, m_clock.elapsedSeconds(), false});
    m_shown = true;
}

void StepProgressReport::clear()
{
    // m_shown is set only where a progress callback exists, so the call below needs no check of
    // its own; a second clear() in a row reports nothing.
    if (!m_shown)
        return;
    m_shown = false;
    StepProgress ended;
    ended.ended = true;
    m_context.progress(ended);
}

// The cause goes into the words and the "signal" field, not into the error. It is joined to words
// already there by a comma: "a" becomes "a, stopped by ...".
void noteStopped(const StepContext& context, StepResult& result)
{
    const std::string why = context.stop.words();
    result.stoppedBy = context.stop.value();
    result.fields["signal"] = why;
    result.words += std::string(result.words.empty() ? "" : ", ") + "stopped by " + why;
    result.raise(StepStatus::Stopped);
}

// The text says that the board was stopped and reset, which is the caller's part: nothing here
// touches the board. %g prints a limit of 2.5 as "2.5" and 10 as "10".
void noteTimeout(const StepContext& context, StepResult& result, const std::string& what)
{
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", context.timeout);
    result.raise(StepStatus::Timeout, "the board did not report " + what + " done within " + limit +
                                          " s; it was stopped and reset");
}

bool fillBuffer(std::uint8_t* buffer, std::uint32_t length, const Pattern& pattern, bool width16,
                std::uint32_t seed, StepResult& result)
{
    // The ramp goes in first, so that bytes which the pattern does not write afterwards still have
    // a known content.
    writeByteRamp(buffer, length);
    // A generated pattern is written by its row of the table of patterns.
    if (pattern.entry != nullptr && pattern.entry->write != nullptr) {
        pattern.entry->write(buffer, length, {width16, seed});
        return true;
    }
    // A pattern without a writer of its own is read from the file at its path; only a negative
    // count from the read is a failure.
    fw::CFile file;
    std::string failure;
    if (!openToRead(file, pattern.path, failure)) {
        result.raise(StepStatus::Failed, failure);
        return false;
    }
    if (readPatternFile(file, buffer, length) < 0) {
        result.raise(StepStatus::Failed, "Could not read the pattern file \"" + pattern.path + "\".");
        return false;
    }
    return true;
}

// A given seed is used unchecked. A drawn one is never 0, because a PRBS shift register that
// starts at zero stays at zero.
std::uint32_t runSeed(const std::optional<std::uint32_t>& seed)
{
    if (seed)
        return *seed;
    std::random_device device;
    std::uniform_int_distribution<std::uint32_t> pick(1, kPrbsSeedMax);
    return pick(device);
}

PatternRun startPatternRun(const std::string& pattern, std::uint32_t bytes, const std::optional<std::uint32_t>& seed,
                           StepResult& result)
{
    // The pattern must have been checked before: the result of parsePattern is dereferenced
    // without a test. The length recorded below is the one after capTransfer, not the one asked
    // for.
    PatternRun run{*parsePattern(pattern), capTransfer(bytes), runSeed(seed)};
    result.fields["pattern"] = pattern;
    // A seed is chosen for every pattern but recorded only for PRBS, where it is needed to repeat
    // the run.
    if (run.pattern.kind == Pattern::Prbs)
        result.fields["seed"] = run.seed;
    result.fields["length"] = run.length;
    return run;
}

void noteSendOk(const StepContext& context, StepResult& result)
{
    if (context.sendOk != SendOk::Unknown)
        result.fields["send_ok"] = sendOkName(context.sendOk);
}

// Sized for the largest transfer, whatever length the run then uses.
PageBuffer transferBuffer()
{
    return allocatePageBuffer(kTransferMax);
}

// The scope is a member, so the priority lasts as long as this object: keep it for the whole run
// and destroy it on the thread that made it. A refusal is noted but does not change the step's
// status.
StepScheduling::StepScheduling(const StepContext& context, bool realtime, StepResult& result)
{
    Scheduling had = currentScheduling();
    if (realtime) {
        m_scope.emplace();
        had = m_scope->scheduling();
        if (!m_scope->refusal().empty()) {
            // Priority refused: the step goes on as it was. Granted, only the memory lock can be missing.
            const std::string words =
                m_scope->refusal() + (m_scope->granted() ? "" : "; the run goes on at the priority it had");
            result.fields[m_scope->granted() ? "memory_lock_refused" : "realtime_refused"] = words;
            if (context.note)
                context.note("--realtime: " + words);
        }
    }
    if (result.fields.contains("lab"))
        result.fields["lab"]["scheduling"] = had.json();
}

void checkMinRate(const std::optional<double>& minMbps, double mbPerSecond, StepResult& result)
{
    if (!minMbps)
        return;
    // The limit is recorded even when it is met; a rate equal to it passes.
    result.fields["min_mb_per_s"] = *minMbps;
    if (mbPerSecond >= *minMbps)
        return;
    // With a limit of 200 and a rate of 187.66, below is 12.34: the field holds 12.3 and the text
    // says 12.3 MB/s (6.2 %). A limit of 0 does not get as far as the division, since a rate of 0
    // or more has already met it.
    const double below = *minMbps - mbPerSecond;
    result.fields["below_limit_by_mb_per_s"] = std::round(below * 10.0) / 10.0;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the board's rate, %.1f MB/s, is %.1f MB/s (%.1f %%) below the limit of %g MB/s",
                  mbPerSecond, below, 100.0 * below / *minMbps, *minMbps);
    result.raise(StepStatus::BelowLimit, text);
}

} // namespace kelm
