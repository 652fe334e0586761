#include "core/transfer_timing.h"

namespace kelm {

namespace {

std::uint64_t nanoseconds(TransferTiming::Clock::duration d)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

} // namespace

void TransferTiming::sending(Clock::time_point t)
{
    if (m_current) {
        // Replaced before it was seen done: no send-to-done, and no idle gap after it.
        finishTransfer();
        m_inFlight = false;
        m_idleFrom.reset();
    }
    m_sendingAt = t;
}

void TransferTiming::sent(Clock::time_point t, std::uint32_t bytes, std::int32_t result, bool taken)
{
    const Clock::time_point start = m_sendingAt.value_or(t);
    m_sendingAt.reset();
    m_sendCall.add(nanoseconds(t - start));
    m_lastPoll = t; // polling for this transfer starts here
    if (!taken) {
        m_idleFrom.reset();
        return;
    }
    Transfer transfer;
    transfer.index = m_next++;
    transfer.sendStart = start;
    transfer.sendCall = t - start;
    transfer.bytes = bytes;
    transfer.sendResult = result;
    if (m_idleGaps && m_idleFrom) {
        // To the return of the send call: the board may take the transfer as late as that.
        transfer.idleGap = t - *m_idleFrom;
        m_idleGap.add(nanoseconds(*transfer.idleGap));
    }
    m_current = transfer;
    m_inFlight = true;
    m_lastRunning.reset();
    m_idleFrom = t; // until a poll finds it running
}

void TransferTiming::poll(Clock::time_point t)
{
    if (m_lastPoll) {
        const std::uint64_t period = nanoseconds(t - *m_lastPoll);
        m_pollSum += period;
        ++m_polls;
        if (period > m_maxPoll)
            m_maxPoll = period;
    }
    m_lastPoll = t;
}

void TransferTiming::stillRunning(Clock::time_point t)
{
    poll(t);
    if (m_inFlight)
        m_idleFrom = t;
}

void TransferTiming::seenDone(Clock::time_point t)
{
    poll(t);
    if (!m_inFlight)
        return;
    m_inFlight = false;
    m_current->sendToDone = t - m_current->sendStart;
    m_sendToDone.add(nanoseconds(*m_current->sendToDone));
    finishTransfer();
}

void TransferTiming::stopped()
{
    if (m_current)
        finishTransfer();
    m_inFlight = false;
    m_idleFrom.reset();
}

void TransferTiming::finishTransfer()
{
    if (onTransfer)
        onTransfer(*m_current);
    m_current.reset();
}

double TransferTiming::meanPollPeriod() const
{
    return m_polls ? static_cast<double>(m_pollSum) / static_cast<double>(m_polls) : 0.0;
}

} // namespace kelm
