// The pause between two polls for the board's done report, in place of a fixed
// 1 ms sleep, so that the next send follows a done report within microseconds
// without a core kept busy for the whole transfer.
//
// A transfer is expected to end after its length at the rate seen so far. Until
// shortly before then the pause sleeps to an absolute time, at most 1 ms ahead
// (a stop signal is seen as soon as with the fixed sleep), so that a transfer
// shorter than a millisecond is slept through too; from there it polls the
// board closely until the done report. How late the sleeps wake up is measured,
// and the close polls start that much earlier. Before a rate has been seen, and
// for a transfer that runs well beyond its expected end (a board that slowed
// down or never finishes), it polls at growing intervals of up to 1 ms.
//
// At real-time priority the close polls never spin for long: a thread of
// SCHED_FIFO that spins starves the normal threads of its core (the log's
// writer among them), and neither sched_yield nor a sleep of 0 lets them run.
// After a short slice of polls it sleeps a few microseconds to an absolute time,
// and polls on.
//
// Every done report teaches it the time per byte, whoever's poll saw it: after
// a stall the loop's own poll is the one that sees most reports, and a wait
// that learnt only from its own would go on sleeping to the stalled end.
#pragma once

#include "core/precise_sleeps.h"
#include "core/stop_request.h"
#include "core/completion.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kelm {

class RunLog;

class DoneWait
{
public:
    using Clock = std::chrono::steady_clock;
    // The close polls start early by the lateness that one in kLateShare of the
    // last kLateWindow sleeps passed.
    static constexpr std::size_t kLateWindow = 64;
    static constexpr std::size_t kLateShare = 16;
    // At real-time priority the close polls spin at most this long at a time.
    static constexpr Clock::duration kRealtimeSlice = std::chrono::microseconds(200);

    // The clock it reads and the sleep to an absolute time it takes: the
    // system's (sleepUntil), or a test's own.
    struct Timing
    {
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
        std::function<void(Clock::time_point)> sleepUntil;
    };

    DoneWait();
    explicit DoneWait(Timing timing);

    // The polls of the pauses are the run's polls too: each one that finds the
    // transfer running or done is told to `log`, so that the idle gap it
    // reports starts at the last poll that found the transfer running.
    void reportTo(RunLog* log) { m_log = log; }
    // The board its polls ask (the driver's index; 0 unless told) and the stop
    // request that ends a pause at once.
    void watch(std::int32_t board, StopRequest stop)
    {
        m_board = board;
        m_stop = std::move(stop);
    }
    // The waiting thread runs at real-time priority: the close polls rest
    // between short slices (see above).
    void atRealtimePriority(bool realtime) { m_realtime = realtime; }

    // A transfer of `bytes` was handed to the board at `at`.
    void sent(std::uint32_t bytes);
    void sent(std::uint32_t bytes, Clock::time_point at);

    // One pause of a polling loop: returns once the board has reported done, at
    // once after a stop request, and otherwise after at most about 1 ms, so that
    // the loop keeps testing its own conditions.
    void pause();
    // The same for a loop that counts its transfers: a transfer handed to the
    // board since the last pause is taken from the count first.
    void pause(const CompletionCount& count);

    // The loop's own polls: one found the transfer running (`polledAt`: the time
    // just before it), or found it done.
    void seenRunning(Clock::time_point polledAt);
    void seenDone();

    // Whether the transfer last handed to it was seen done (by any poll).
    bool doneSeen() const { return m_doneSeen; }

    // The time per byte seen so far, in nanoseconds; 0 before a done report.
    double nanosecondsPerByte() const { return m_nsPerByte; }

private:
    // Sleeps until `until`, and learns how late it woke up.
    void sleepTo(Clock::time_point until);
    // The close polls until the done report, at most about 1 ms.
    void pollClosely(Clock::time_point now);
    void backOff();
    // The board reported done at `at`; `exact` when a poll just before found it running.
    void noteDone(Clock::time_point at, bool exact);
    // The time per byte from a done report seen at `at`, by any poll.
    void learnDone(Clock::time_point at, bool exact);
    // A poll asked at `polledAt` (the log's time then, if there is a log) found
    // the transfer running.
    void noteRunning(std::optional<Clock::time_point> polledAt);
    // The log's time just before a poll, for noteRunning.
    std::optional<Clock::time_point> beforePoll() const;

    Timing m_timing;
    PreciseSleeps m_preciseSleeps;
    bool m_realtime = false;
    RunLog* m_log = nullptr;
    std::int32_t m_board = 0;
    StopRequest m_stop;

    bool m_inFlight = false;
    bool m_doneSeen = false; // the transfer in flight was seen done
    std::uint32_t m_bytes = 0;
    Clock::time_point m_sentAt{};
    std::optional<Clock::time_point> m_lastRunning; // the last poll that found the transfer running
    double m_nsPerByte = 0;
    Clock::duration m_oversleep{}; // how late sleeps have woken lately, without the rare worst
    std::array<Clock::duration, kLateWindow> m_lateness{}; // the last sleeps' lateness, in turn
    std::size_t m_latenessNext = 0, m_latenessCount = 0;
    Clock::duration m_backOff{};                   // the growing interval of the plain polls
    std::uint64_t m_countKey = 0;                  // the count's transfers at the last pause
    std::optional<Clock::time_point> m_sliceStart; // the close polls' spinning since; none after a sleep
};

} // namespace kelm
