// What every command that talks to the board needs: the driver and board 0
// opened as the panel's start opens them, the waits for the board with their
// time limit, and the stop signals.
#pragma once

#include "cli/bench_patterns.h"
#include "cli/options.h"
#include "cli/summary.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelmbench {

// The program's version and whole command line, for the lab record.
void setLabProgram(const std::vector<std::string>& args);

// Loads the driver and opens board 0: OpenBoard, then CloseLogic and InitBoard,
// whose answer is the board's readiness. false, with the summary's status
// no-board, when there is no driver or board (or, if `needReady`, it is not ready).
// Once the board is open the summary gets the lab record ("lab").
bool openBoard(Summary& summary, bool needReady);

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
    Stopped, // a stop signal
    TimedOut,
};

// Waits for the board's done report, polling every millisecond; `tick` runs
// between polls. The deadline runs from the call.
WaitEnd waitForDone(double timeoutSeconds, const std::function<void()>& tick);

void pollPause();

// The summary's status for a stop signal, named; also its words.
void noteStopped(Summary& summary, int signal);
// The summary's status for a wait that ran out.
void noteTimeout(Summary& summary, double seconds, const std::string& what);

// The buffer as the panel's would be after start-up and "Gen. Data": the byte
// ramp, then the pattern over `length` bytes (prbs from `seed`). false, with the
// summary's status, when a pattern file cannot be opened or read.
bool fillBuffer(std::uint8_t* buffer, std::uint32_t length, const Pattern& pattern, const Options& options,
                std::uint32_t seed, Summary& summary);

// The seed of a prbs run: --seed, or a new one drawn for every run.
std::uint32_t runSeed(const Options& options);

// What send and verify fill the buffer with: the pattern, the capped length and
// the seed, also put into the summary.
struct PatternRun
{
    Pattern pattern;
    std::uint32_t length = 0;
    std::uint32_t seed = 0;
};
PatternRun startPatternRun(const Options& options, Summary& summary);

// A declared --send-ok into the summary's settings (and so the log's header).
void noteSendOk(const Options& options, Summary& summary);

// A buffer of the largest transfer.
std::unique_ptr<std::uint8_t[]> transferBuffer();

// The record of a long run, made before the board is asked for anything: the
// log and transfer files are checked by the rule of files kelm-bench writes
// (false, with the summary's status, when one is refused). `idleGaps`:
// transfers follow each other, so the gaps between them are measured.
bool prepareRunLog(const Options& options, Summary& summary, bool idleGaps);
// An existing regular file at --log, --transfers or --errors is never emptied
// unless --overwrite was given: false, with the summary's status failed, naming it.
bool refuseExistingFiles(const Options& options, Summary& summary);
// The run starts: the log's header holds the summary's fields so far (the
// settings and the lab record). `transferBytes`: one transfer's bytes, 0 when
// they vary.
kelm::RunLog& startRunLog(Summary& summary, std::uint64_t transferBytes);
// Once the summary's status is final: the run's interval figures and timing
// join the summary, which is written as the log's last row, and the files are
// closed; a log that failed makes the status failed.
void finishRunLog(Summary& summary);

// The limit of --min-mbps: below it the status is below-limit, and the summary says by how much.
void checkMinRate(const Options& options, double mbPerSecond, Summary& summary);

} // namespace kelmbench
