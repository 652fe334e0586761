// What the steps that talk to the board share: the board opened as the panel's
// start opens it, the waits for the board with their time limit, the stop
// request, the fills and the record of a long run. For the steps' own files.
#pragma once

#include "core/bench_patterns.h"
#include "core/page_buffer.h"
#include "core/rate.h"
#include "core/run_log.h"
#include "core/scheduling.h"
#include "core/steps.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelm {

// openBoardStep into `result`: false when the board cannot be used.
bool openBoard(const StepContext& context, bool needReady, StepResult& result);

// A result that starts with the caller's fields.
StepResult startResult(const StepContext& context);

// The limit of one wait for the board.
class Deadline
{
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(double seconds)
        : m_limit(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)))
    {}
    void restart(Clock::time_point now = Clock::now()) { m_end = now + m_limit; }
    bool passed(Clock::time_point now = Clock::now()) const { return now >= m_end; }

private:
    Clock::duration m_limit;
    Clock::time_point m_end = Clock::now() + m_limit;
};

enum class WaitEnd
{
    Done,
    Stopped, // the stop request
    TimedOut,
};

// Waits for the board's done report, polling every millisecond; `tick` runs
// between polls. The deadline (the context's timeout) runs from the call.
WaitEnd waitForDone(const StepContext& context, const std::function<void()>& tick);

void pollPause();

// The progress of a step, timed by its clock: told to the context's callback,
// and ended (once shown) by clear() or at the end of its life.
class StepProgressReport
{
public:
    StepProgressReport(const StepContext& context, const RateClock& clock) : m_context(context), m_clock(clock)
    {}
    ~StepProgressReport() { clear(); }
    StepProgressReport(const StepProgressReport&) = delete;
    StepProgressReport& operator=(const StepProgressReport&) = delete;

    void show(std::uint64_t completed, std::uint64_t total, double secondsLeft = -1.0);
    void clear();

private:
    const StepContext& m_context;
    const RateClock& m_clock;
    bool m_shown = false;
};

// The result's status for the stop request, named; also its words.
void noteStopped(const StepContext& context, StepResult& result);
// The result's status for a wait that ran out.
void noteTimeout(const StepContext& context, StepResult& result, const std::string& what);

// The buffer as the panel's would be after start-up and "Gen. Data": the byte
// ramp, then the pattern over `length` bytes (prbs from `seed`). false, with the
// result's status, when a pattern file cannot be opened or read.
bool fillBuffer(std::uint8_t* buffer, std::uint32_t length, const Pattern& pattern, bool width16,
                std::uint32_t seed, StepResult& result);

// The seed of a prbs run: the one given, or a new one drawn for every run.
std::uint32_t runSeed(const std::optional<std::uint32_t>& seed);

// What send and verify fill the buffer with: the pattern, the capped length and
// the seed, also put into the result.
struct PatternRun
{
    Pattern pattern;
    std::uint32_t length = 0;
    std::uint32_t seed = 0;
};
PatternRun startPatternRun(const std::string& pattern, std::uint32_t bytes, const std::optional<std::uint32_t>& seed,
                           StepResult& result);

// A declared --send-ok into the result's settings (and so the log's header).
void noteSendOk(const StepContext& context, StepResult& result);

// A buffer of the largest transfer, page-aligned (on huge pages where the
// system gives them): a driver's DMA wants it, and the kernel's copy from the
// page cache is several times slower into a buffer off a 64-byte boundary.
PageBuffer transferBuffer();

// The scheduling of a step's waits, from just before its loop (its buffers
// filled, its log's header not yet written) to its end: with `realtime` the
// calling thread at real-time priority while it lives, where the system allows
// it; refused, the step goes on as it was and says so (the context's note, and
// the result's "realtime_refused", or "memory_lock_refused" when only the
// memory lock was). The lab record's "scheduling" is the one the step has.
class StepScheduling
{
public:
    StepScheduling(const StepContext& context, bool realtime, StepResult& result);
    // Whether the step waits at real-time priority.
    bool realtime() const { return m_scope && m_scope->granted(); }

private:
    std::optional<RealtimeScope> m_scope;
};

// An existing regular file at one of `files` ({path, option}) is never emptied
// unless the context allows it: false, with the result's status failed, naming it.
struct NamedFile
{
    const std::string& path;
    const char* option;
};
bool refuseExistingFiles(const StepContext& context, std::initializer_list<NamedFile> files, StepResult& result);

// The record of a long run, made before the board is asked for anything and
// ended with the step.
class StepRunLog
{
public:
    // The log and transfer files are checked by the rule of files kelm-bench
    // writes (false, with the result's status, when one is refused). `idleGaps`:
    // transfers follow each other, so the gaps between them are measured.
    bool prepare(const StepContext& context, const RunLogOptions& options, bool idleGaps, StepResult& result);
    // The run starts: the log's header holds the result's fields so far (the
    // settings and the lab record). `transferBytes`: one transfer's bytes, 0
    // when they vary.
    RunLog& start(const StepContext& context, const StepResult& result, std::uint64_t transferBytes);
    // Once the result's status is final: the run's interval figures and timing
    // join the result (the worst interval and the idle gaps as measurements),
    // which is written as the log's last row, and the files are closed; a log
    // that failed makes the status failed.
    void finish(const StepContext& context, StepResult& result);

private:
    std::unique_ptr<RunLog> m_log;
};

// The least rate that passes: below it the status is below-limit, and the result says by how much.
void checkMinRate(const std::optional<double>& minMbps, double mbPerSecond, StepResult& result);

} // namespace kelm
