// The timing of every transfer of a run, from the events of the loop that sends
// and polls, in log-bucketed counts:
//   send call:    how long the driver's send call took;
//   send to done: from the start of the send call to the first poll that saw the
//                 transfer done;
//   idle gap:     from the last poll that found the transfer still running (or,
//                 when none did, the return of its send call) to the return of
//                 the next send call, which may hand the board its transfer as
//                 late as that. An upper bound of the time the board stood idle;
//                 measured only where transfers follow each other (endless runs
//                 and streams).
// The last two are measured by polling: their resolution is the time between
// polls, kept beside them.
#pragma once

#include "core/log_histogram.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kelm {

class TransferTiming
{
public:
    using Clock = std::chrono::steady_clock;

    // One transfer's figures, for a per-transfer record.
    struct Transfer
    {
        std::uint64_t index = 0; // from 0
        Clock::time_point sendStart;
        Clock::duration sendCall{};
        std::optional<Clock::duration> sendToDone; // none: never seen done
        std::optional<Clock::duration> idleGap;    // none: the first, or not measured
        std::uint32_t bytes = 0;
        std::int32_t sendResult = 0; // what the send call returned
    };

    explicit TransferTiming(bool idleGaps) : m_idleGaps(idleGaps) {}

    void sending(Clock::time_point t);
    // The send call returned `result` at `t`; the transfer was taken or not.
    void sent(Clock::time_point t, std::uint32_t bytes, std::int32_t result, bool taken);
    void stillRunning(Clock::time_point t);
    void seenDone(Clock::time_point t);
    // The board was stopped: the transfer in flight will not be seen done.
    void stopped();

    // Called once for each transfer when its figures are complete.
    std::function<void(const Transfer&)> onTransfer;

    const LogHistogram& sendCall() const { return m_sendCall; }
    const LogHistogram& sendToDone() const { return m_sendToDone; }
    const LogHistogram& idleGap() const { return m_idleGap; }
    bool measuresIdleGaps() const { return m_idleGaps; }
    // The time between two polls, in nanoseconds: mean and greatest.
    double meanPollPeriod() const;
    std::uint64_t maxPollPeriod() const { return m_maxPoll; }

private:
    void poll(Clock::time_point t);
    void finishTransfer();

    bool m_idleGaps;
    LogHistogram m_sendCall, m_sendToDone, m_idleGap;
    std::optional<Clock::time_point> m_lastPoll;
    std::uint64_t m_polls = 0; // intervals between polls counted in m_pollSum
    std::uint64_t m_pollSum = 0;
    std::uint64_t m_maxPoll = 0;

    std::optional<Transfer> m_current; // sent, its figures not yet complete
    bool m_inFlight = false;           // sent and not yet seen done
    std::optional<Clock::time_point> m_lastRunning;
    // Where the idle gap before the next send starts; none when the last
    // transfer was not seen done (stopped or refused).
    std::optional<Clock::time_point> m_idleFrom;
    std::optional<Clock::time_point> m_sendingAt;
    std::uint64_t m_next = 0;
};

} // namespace kelm
