// The close wait's polls are the run's polls: the idle gap that the run's
// timing reports starts at the last poll that found the transfer running, even
// when the wait made that poll and the loop around it did not.
#include "core/done_wait.h"

#include "board/pci_kelm.h"
#include "core/run_log.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace kelm {
namespace {

using namespace std::chrono_literals;

TEST(DoneWait, ItsPollsCountForTheIdleGap)
{
    // The board reports the transfer running for ten polls, then done. Every
    // poll takes one millisecond of the run's clock; a poll's time is the time
    // just before it, so that a thread held up after a poll cannot shorten a gap.
    kelm::RunLog::Clock::time_point now{};
    kelm::test::RecordingDriver board;
    board.doneResult = 0;
    int runningPolls = 10;
    board.onCall = [&](const std::string& line) {
        if (line.rfind("IsTransferDone", 0) != 0)
            return;
        now += 1ms;
        if (--runningPolls == 0)
            board.doneResult = 1;
    };
    kelm::RunLog::Settings settings;
    settings.clock = [&] { return now; };
    kelm::RunLog log(settings);
    DoneWait wait;
    wait.reportTo(&log);

    log.sending();
    log.sent(4096, 1, true);
    wait.sent(4096);
    // The loop and the wait poll in turn, the loop first: with an even number of
    // polls that find it running, the last of them is the wait's.
    for (;;) {
        const auto polledAt = log.now(); // as the loops do: the time before the poll
        if (IsTransferDone(0) != 0)
            break;
        log.stillRunning(polledAt);
        wait.pause();
    }
    log.seenDone();
    log.completed(4096);
    log.sending(); // the next transfer, at the time of the poll that found it done
    log.sent(4096, 1, true);

    ASSERT_EQ(log.timing().idleGap().count(), 1u);
    // From just before the last poll that found it running to the next send: the
    // time of that poll and of the one that found it done. Counting from the
    // loop's own last poll would add a third.
    EXPECT_EQ(log.timing().idleGap().max(), std::uint64_t(std::chrono::nanoseconds(2ms).count()));
}

TEST(DoneWait, AfterAStallItAgainSleepsUntilShortlyBeforeTheExpectedEnd)
{
    // A board of 1 ns a byte on the test's clock: every poll takes 1 µs, every
    // sleep exactly its time. The fourth transfer stalls for 200 ms. The loop
    // polls as kelm-bench's endless send does, and its own poll sees most of
    // the done reports after the stall.
    constexpr std::uint32_t kBytes = 4500000; // 4.5 ms: not a whole number of the 1 ms sleeps
    DoneWait::Clock::time_point now{};
    DoneWait::Clock::time_point doneAt{};
    kelm::test::RecordingDriver board;
    const auto answer = [&] { board.doneResult = now >= doneAt ? 1 : 0; };
    board.onCall = [&](const std::string& line) {
        if (line.rfind("IsTransferDone", 0) != 0)
            return;
        now += 1us;
        answer();
    };
    DoneWait::Clock::duration slept{};
    DoneWait wait({[&] { return now; },
                   [&](DoneWait::Clock::time_point until) {
                       slept += std::max<DoneWait::Clock::duration>(until - now, {});
                       now = std::max(now, until);
                       answer();
                   }});

    std::vector<DoneWait::Clock::duration> gaps, sleeps; // per transfer
    for (int k = 0; k < 20; ++k) {
        doneAt = now + std::chrono::nanoseconds(kBytes) + (k == 3 ? 200ms : 0ms);
        answer();
        wait.sent(kBytes, now);
        slept = {};
        for (;;) {
            const auto polledAt = now;
            if (IsTransferDone(0) != 0) {
                wait.seenDone();
                break;
            }
            wait.seenRunning(polledAt);
            wait.pause();
        }
        gaps.push_back(now - doneAt);
        sleeps.push_back(slept);
    }
    const auto before = gaps[2];
    EXPECT_LE(before, 20us);
    for (int k = 6; k < 20; ++k) {
        SCOPED_TRACE(k);
        // Seen done within microseconds, as before the stall, after sleeping
        // most of the transfer.
        EXPECT_LE(gaps[k], 20us);
        EXPECT_GE(sleeps[k], 3ms);
    }
}

// At real-time priority a close poll that goes on (a transfer later than
// expected) never spins for more than a short slice without a sleep, so that
// the core's normal threads run; at normal priority it spins, as the system
// shares the core anyway. The done report is seen within microseconds either way.
TEST(DoneWait, AtRealTimePriorityTheClosePollsRestBetweenShortSlices)
{
    constexpr std::uint32_t kBytes = 4500000; // 4.5 ms at 1 ns a byte
    for (const bool realtime : {false, true}) {
        SCOPED_TRACE(realtime ? "real-time priority" : "normal priority");
        DoneWait::Clock::time_point now{};
        DoneWait::Clock::time_point doneAt{};
        DoneWait::Clock::time_point spinSince{};
        DoneWait::Clock::duration longestSpin{};
        kelm::test::RecordingDriver board;
        const auto answer = [&] { board.doneResult = now >= doneAt ? 1 : 0; };
        board.onCall = [&](const std::string& line) {
            if (line.rfind("IsTransferDone", 0) != 0)
                return;
            now += 1us;
            longestSpin = std::max(longestSpin, now - spinSince);
            answer();
        };
        DoneWait wait({[&] { return now; },
                       [&](DoneWait::Clock::time_point until) {
                           now = std::max(now, until);
                           spinSince = now;
                           answer();
                       }});
        wait.atRealtimePriority(realtime);
        DoneWait::Clock::duration lastGap{};
        for (int k = 0; k < 6; ++k) {
            // The last transfer ends 900 us later than the others taught it.
            doneAt = now + std::chrono::nanoseconds(kBytes) + (k == 5 ? 900us : 0us);
            answer();
            wait.sent(kBytes, now);
            spinSince = now;
            longestSpin = {};
            for (;;) {
                const auto polledAt = now;
                if (IsTransferDone(0) != 0) {
                    wait.seenDone();
                    break;
                }
                wait.seenRunning(polledAt);
                wait.pause();
            }
            lastGap = now - doneAt;
        }
        EXPECT_LE(lastGap, 5us);
        if (realtime)
            EXPECT_LE(longestSpin, DoneWait::kRealtimeSlice + 1us); // and one poll
        else
            EXPECT_GE(longestSpin, 900us);
    }
}

// One wake-up that comes milliseconds late (a machine that held the thread up)
// must not make every later transfer polled closely from its start: the wait
// goes on sleeping most of each transfer and, the wake-ups on time again, sees
// each done report within microseconds.
TEST(DoneWait, AfterAVeryLateWakeUpItSleepsMostOfEachTransferAgain)
{
    constexpr std::uint32_t kBytes = 4500000; // 4.5 ms at 1 ns a byte
    DoneWait::Clock::time_point now{};
    DoneWait::Clock::time_point doneAt{};
    kelm::test::RecordingDriver board;
    const auto answer = [&] { board.doneResult = now >= doneAt ? 1 : 0; };
    board.onCall = [&](const std::string& line) {
        if (line.rfind("IsTransferDone", 0) != 0)
            return;
        now += 1us;
        answer();
    };
    int sleepsTaken = 0;
    DoneWait::Clock::duration slept{};
    DoneWait wait({[&] { return now; },
                   [&](DoneWait::Clock::time_point until) {
                       // Every wake-up 30 us late; the twentieth, once the rate is known, 5 ms late.
                       const auto woke = std::max(now, until) + (++sleepsTaken == 20 ? 5ms : 30us);
                       slept += woke - now;
                       now = woke;
                       answer();
                   }});
    std::vector<DoneWait::Clock::duration> gaps, sleeps; // per transfer
    for (int k = 0; k < 30; ++k) {
        doneAt = now + std::chrono::nanoseconds(kBytes);
        answer();
        wait.sent(kBytes, now);
        slept = {};
        for (;;) {
            const auto polledAt = now;
            if (IsTransferDone(0) != 0) {
                wait.seenDone();
                break;
            }
            wait.seenRunning(polledAt);
            wait.pause();
        }
        gaps.push_back(now - doneAt);
        sleeps.push_back(slept);
    }
    for (int k = 20; k < 30; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GE(sleeps[k], 3ms);
        EXPECT_LE(gaps[k], 20us);
    }
}

} // namespace
} // namespace kelm
