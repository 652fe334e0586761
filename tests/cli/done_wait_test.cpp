// The close wait's polls are the run's polls: the idle gap that the run's
// timing reports starts at the last poll that found the transfer running, even
// when the wait made that poll and the loop around it did not.
#include "cli/done_wait.h"

#include "board/pci_kelm.h"
#include "core/run_log.h"

#include <gtest/gtest.h>

#include <chrono>

namespace bench {
namespace {

using namespace std::chrono_literals;

// A board whose every poll takes one millisecond of the run's clock; it reports
// the transfer running for a given number of polls. A poll's time is the time
// just before it, so that a thread held up after a poll cannot shorten a gap.
int g_runningPolls = 0;
kelm::RunLog::Clock::time_point g_now{};

std::int32_t KELM_DRIVER_CALL poll(std::int32_t)
{
    g_now += 1ms;
    return g_runningPolls-- > 0 ? 0 : 1;
}
std::int32_t KELM_DRIVER_CALL one(std::int32_t)
{
    return 1;
}
std::int32_t KELM_DRIVER_CALL accept(std::int32_t, std::int32_t, std::uint32_t, std::uint8_t*)
{
    return 1;
}
std::int32_t KELM_DRIVER_CALL setSize(std::int32_t, std::uint32_t)
{
    return 1;
}
std::int32_t KELM_DRIVER_CALL getSize(std::int32_t, std::uint32_t* size)
{
    *size = 0x1000000;
    return 1;
}
std::int32_t KELM_DRIVER_CALL readWord(std::int32_t, std::int32_t, std::int32_t, std::uint32_t* word)
{
    *word = 0;
    return 1;
}
std::int32_t KELM_DRIVER_CALL setSource(std::int32_t, std::int32_t)
{
    return 1;
}

const kelm::board::DriverTable kPollingBoard = {one,    one,     one,     accept,   accept,   poll,
                                                accept, setSize, getSize, readWord, setSource};

TEST(DoneWait, ItsPollsCountForTheIdleGap)
{
    kelm::board::installDriverTable(&kPollingBoard);
    kelm::RunLog::Settings settings;
    settings.clock = [] { return g_now; };
    kelm::RunLog log(settings);
    DoneWait wait;
    wait.reportTo(&log);

    log.sending();
    log.sent(4096, true);
    wait.sent(4096);
    // The loop and the wait poll in turn, the loop first: with an even number of
    // polls that find it running, the last of them is the wait's.
    g_runningPolls = 10;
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
    log.sent(4096, true);
    kelm::board::installDriverTable(nullptr);

    ASSERT_EQ(log.timing().idleGap().count(), 1u);
    // From just before the last poll that found it running to the next send: the
    // time of that poll and of the one that found it done. Counting from the
    // loop's own last poll would add a third.
    EXPECT_EQ(log.timing().idleGap().max(), std::uint64_t(std::chrono::nanoseconds(2ms).count()));
}

} // namespace
} // namespace bench
