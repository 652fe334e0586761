#include "core/done_wait.h"

#include "board/pci_kelm.h"
#include "core/run_log.h"

#include <algorithm>
#include <functional>

namespace kelm {

namespace {

using namespace std::chrono_literals;

constexpr auto kLongestSleep = 1ms;
constexpr auto kShortestPoll = 20us;
constexpr auto kLongestSpin = 1ms; // then the loop tests its own conditions
// At real-time priority: after a slice of close polls (DoneWait::kRealtimeSlice)
// the wait sleeps this far ahead, so that the normal threads of the core run.
// Each rest lasts as long as the machine takes to wake the thread again: few
// rests, each short.
constexpr auto kRealtimeRest = 3us;
// Sleep at least this long before the expected end, beyond the recent oversleep.
constexpr auto kLeastMargin = 50us;
// A transfer shorter than this is polled closely from its start.
constexpr auto kShortestSleptTransfer = 3 * kLeastMargin;
// A done report that came no later than this after a poll that found the
// transfer running gives the transfer's exact length.
constexpr auto kExactWithin = 20us;

} // namespace

DoneWait::DoneWait() : DoneWait(Timing{}) {}

DoneWait::DoneWait(Timing timing) : m_timing(std::move(timing))
{
    if (!m_timing.sleepUntil)
        m_timing.sleepUntil = [](Clock::time_point until) { sleepUntil(until); };
}

void DoneWait::seenRunning(Clock::time_point polledAt)
{
    m_lastRunning = polledAt;
}

void DoneWait::seenDone()
{
    const Clock::time_point now = m_timing.now();
    learnDone(now, m_lastRunning && now - *m_lastRunning <= kExactWithin);
}

void DoneWait::sent(std::uint32_t bytes)
{
    sent(bytes, m_timing.now());
}

void DoneWait::sent(std::uint32_t bytes, Clock::time_point at)
{
    m_inFlight = true;
    m_doneSeen = false;
    m_bytes = bytes;
    m_sentAt = at;
    m_lastRunning.reset();
    m_backOff = kShortestPoll;
}

void DoneWait::pause(const CompletionCount& count)
{
    // Each send makes the count busy; each done report or stop ends that.
    const std::uint64_t key = (count.transfers() + count.cut()) * 2 + (count.busy() ? 1 : 0);
    if (key != m_countKey) {
        m_countKey = key;
        if (count.busy())
            sent(count.inFlight());
    }
    pause();
}

void DoneWait::sleepTo(Clock::time_point until)
{
    m_sliceStart.reset();
    m_timing.sleepUntil(until);
    const Clock::duration late = std::max<Clock::duration>(m_timing.now() - until, Clock::duration::zero());
    // How late the wake-ups of late are, without the rare worst ones: the
    // lateness that one in kLateShare of the last kLateWindow sleeps passed. A
    // machine whose scheduler holds a thread up for milliseconds once in a few
    // hundred wake-ups would otherwise keep every transfer's close polls long.
    m_lateness[m_latenessNext] = late;
    m_latenessNext = (m_latenessNext + 1) % m_lateness.size();
    m_latenessCount = std::min(m_latenessCount + 1, m_lateness.size());
    std::array<Clock::duration, kLateWindow> recent;
    std::copy_n(m_lateness.begin(), m_latenessCount, recent.begin());
    const std::size_t passed = std::max<std::size_t>(1, m_latenessCount / kLateShare);
    std::nth_element(recent.begin(), recent.begin() + (passed - 1), recent.begin() + m_latenessCount,
                     std::greater<>());
    m_oversleep = recent[passed - 1];
}

void DoneWait::backOff()
{
    sleepTo(m_timing.now() + m_backOff);
    m_backOff = std::min<Clock::duration>(m_backOff * 2, kLongestSleep);
    const auto polledAt = beforePoll();
    if (IsTransferDone(m_board) != 0)
        noteDone(m_timing.now(), false);
    else
        noteRunning(polledAt);
}

std::optional<DoneWait::Clock::time_point> DoneWait::beforePoll() const
{
    if (m_log)
        return m_log->now();
    return std::nullopt;
}

void DoneWait::noteRunning(std::optional<Clock::time_point> polledAt)
{
    m_lastRunning = m_timing.now();
    if (m_log)
        m_log->stillRunning(polledAt);
}

void DoneWait::noteDone(Clock::time_point at, bool exact)
{
    if (m_log)
        m_log->seenDone();
    learnDone(at, exact);
}

void DoneWait::learnDone(Clock::time_point at, bool exact)
{
    if (!m_inFlight)
        return;
    m_inFlight = false;
    m_doneSeen = true;
    if (m_bytes == 0)
        return;
    const auto perByte = [this](Clock::time_point t) {
        return std::chrono::duration<double, std::nano>(t - m_sentAt).count() / m_bytes;
    };
    if (exact)
        m_nsPerByte = perByte(at);
    else if (m_lastRunning)
        // The end lies between the last poll that found the transfer running and
        // this report: expected at the earliest, so that the close polls find it.
        m_nsPerByte = perByte(*m_lastRunning);
    else
        // No poll found it running: a little earlier next time.
        m_nsPerByte = 0.9 * (m_nsPerByte > 0 ? std::min(m_nsPerByte, perByte(at)) : perByte(at));
}

void DoneWait::pause()
{
    // Seen done already: the loop's next poll finds it so, with no sleep before it.
    if (m_stop.asked() || m_doneSeen)
        return;
    if (!m_inFlight || m_nsPerByte <= 0) {
        backOff();
        return;
    }
    const auto expected = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::nano>(m_nsPerByte * m_bytes));
    const Clock::time_point end = m_sentAt + expected;
    // The close polls take the last tenth of the transfer: a wake-up that comes
    // a millisecond late, as on a busy or virtual machine one in a few hundred
    // does, still finds the transfer running. They never take more than a third
    // of a transfer that is long enough to sleep in: the wait goes on sleeping,
    // and so learns when the machine wakes it on time again.
    Clock::duration margin = std::max<Clock::duration>(kLeastMargin + 2 * m_oversleep, expected / 10);
    if (expected >= kShortestSleptTransfer)
        margin = std::min<Clock::duration>(margin, expected / 3);
    const Clock::time_point now = m_timing.now();
    if (now < end - margin) {
        sleepTo(std::min<Clock::time_point>(now + kLongestSleep, end - margin));
        return;
    }
    // Beyond the expected end by far: the board is slower than it was.
    if (now > end + std::max<Clock::duration>(2 * kLongestSleep, expected / 4)) {
        backOff();
        return;
    }
    pollClosely(now);
}

void DoneWait::pollClosely(Clock::time_point now)
{
    const Clock::time_point giveUp = now + kLongestSpin;
    if (!m_sliceStart)
        m_sliceStart = now;
    while (!m_stop.asked()) {
        const auto polledAt = beforePoll();
        if (IsTransferDone(m_board) != 0) {
            now = m_timing.now();
            noteDone(now, m_lastRunning && now - *m_lastRunning <= kExactWithin);
            return;
        }
        noteRunning(polledAt);
        if (*m_lastRunning >= giveUp)
            return;
        if (m_realtime && *m_lastRunning - *m_sliceStart >= kRealtimeSlice) {
            // Not learnt from: a rest this short wakes as late as the machine
            // makes it, which says nothing of the sleeps before the close polls.
            m_timing.sleepUntil(*m_lastRunning + kRealtimeRest);
            m_sliceStart = m_timing.now();
        }
    }
}

} // namespace kelm
