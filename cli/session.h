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

namespace bench {

// Loads the driver and opens board 0: OpenBoard, then CloseLogic and InitBoard,
// whose answer is the board's readiness. false, with the summary's status
// no-board, when there is no driver or board (or, if `needReady`, it is not ready).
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

// A buffer of the largest transfer.
std::unique_ptr<std::uint8_t[]> transferBuffer();

// The limit of --min-mbps: below it the status is below-limit, and the summary says by how much.
void checkMinRate(const Options& options, double mbPerSecond, Summary& summary);

} // namespace bench
