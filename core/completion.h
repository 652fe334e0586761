// What the board completed of the transfers handed to it. A transfer counts once
// the board reports it done, unless the board was stopped or reset while it was
// in flight: a stop also makes the board report done, but cuts the transfer
// short. Rates are worked out from these bytes, never from the bytes handed over.
#pragma once

#include <cstdint>

namespace kelm {

class CompletionCount
{
public:
    // A transfer of `bytes` was handed to the board; `stops` is the count of the
    // board's stops and resets just after it (see reportedDone).
    void sent(std::uint32_t bytes, std::uint32_t stops = 0)
    {
        m_inFlight = bytes;
        m_stopsAtSend = stops;
        m_busy = true;
    }

    // The board reported the transfer done. `stops` is the count now: if it moved
    // since the send, a stop cut the transfer short and it does not count.
    void reportedDone(std::uint32_t stops = 0)
    {
        if (!m_busy)
            return;
        if (stops != m_stopsAtSend) {
            ++m_cut;
        } else {
            m_completed += m_inFlight;
            ++m_transfers;
        }
        m_busy = false;
        m_inFlight = 0;
    }

    // The board was stopped or reset with a transfer in flight, and will never
    // report it: it is cut short.
    void stopped()
    {
        if (m_busy)
            ++m_cut;
        m_busy = false;
        m_inFlight = 0;
    }

    std::uint64_t completed() const { return m_completed; } // bytes
    std::uint64_t transfers() const { return m_transfers; } // transfers completed
    std::uint32_t cut() const { return m_cut; }             // transfers cut short
    std::uint32_t inFlight() const { return m_inFlight; }   // bytes not yet reported done
    bool busy() const { return m_busy; }

private:
    std::uint64_t m_completed = 0;
    std::uint64_t m_transfers = 0;
    std::uint32_t m_cut = 0;
    std::uint32_t m_inFlight = 0;
    std::uint32_t m_stopsAtSend = 0;
    bool m_busy = false;
};

} // namespace kelm
