// The stream's piece loop on the recording driver: piece lengths, the three tests
// of the run request, short and failed reads, and the exit sequence on every way out.
#include "core/stream_loop.h"

#include "core/page_buffer.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelm::StreamEnd;
using Calls = std::vector<std::string>;

constexpr std::uint64_t kPiece = kelm::kStreamPieceMax;

// A file of a given length whose reads deliver what the test scripts, and a run
// request that is withdrawn after a given number of tests.
class ScriptedClient : public kelm::StreamClient
{
public:
    explicit ScriptedClient(std::uint64_t fileLength) : m_left(fileLength) {}

    int runningAnswers = 1 << 30;         // tests answered "running" before the request is withdrawn
    std::vector<std::int64_t> deliveries; // per read: -1 error, else at most this many; empty: all asked
    std::int32_t widthFlag = 0;
    // The client's convention for SendData's result; none: every result hands the piece over.
    std::function<bool(std::int32_t)> taken;

    std::vector<std::uint32_t> reads;  // bytes asked, per read
    std::vector<std::uint32_t> pieces; // bytes reported sent
    std::vector<std::int32_t> results; // SendData's result, per piece reported sent
    int pauses = 0;

    bool running() override { return runningAnswers-- > 0; }
    std::int32_t width() override { return widthFlag; }
    std::int64_t read(std::uint8_t*, std::uint32_t bytes) override
    {
        reads.push_back(bytes);
        std::int64_t n = std::min<std::uint64_t>(bytes, m_left);
        if (reads.size() <= deliveries.size())
            n = deliveries[reads.size() - 1] < 0 ? -1 : std::min(n, deliveries[reads.size() - 1]);
        if (n > 0)
            m_left -= static_cast<std::uint64_t>(n);
        return n;
    }
    bool sendTaken(std::int32_t result) override { return taken ? taken(result) : true; }
    void pieceSent(std::uint32_t bytes, std::int32_t result) override
    {
        pieces.push_back(bytes);
        results.push_back(result);
    }
    void pause() override { ++pauses; }

private:
    std::uint64_t m_left;
};

class StreamLoop : public testing::Test
{
protected:
    kelm::test::RecordingDriver driver;
    kelm::PageBuffer buffer = kelm::allocatePageBuffer(kPiece);
};

TEST_F(StreamLoop, PiecesOfAFileJustOverOnePieceThenTheExitSequence)
{
    ScriptedClient client(kPiece + 1);
    client.widthFlag = 1;
    const kelm::StreamResult result = kelm::streamPieces(kPiece + 1, buffer.get(), client);
    EXPECT_EQ(result.end, StreamEnd::Normal);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.completed, kPiece + 1);
    EXPECT_EQ(result.cutPieces, 0u);
    const Calls expected = {
        "IsTransferDone(0) = 1", "InitBoard(0) = 1",  "SendData(0, 1, 33554432) = 1",
        "IsTransferDone(0) = 1", "InitBoard(0) = 1",  "SendData(0, 1, 1) = 1",
        "IsTransferDone(0) = 1", "CloseLogic(0) = 1", "InitBoard(0) = 1",
    };
    EXPECT_EQ(driver.calls(), expected);
    EXPECT_EQ(client.pieces, (std::vector<std::uint32_t>{0x2000000, 1}));
    EXPECT_EQ(client.pauses, 2) << "one pause per turn that did not end the stream";
    for (const auto& send : driver.sends())
        EXPECT_EQ(send.buffer, buffer.get());
}

TEST_F(StreamLoop, EachPieceWaitsForADoneReport)
{
    driver.doneResult = 0;
    ScriptedClient client(10);
    int turns = 0;
    driver.onCall = [&](const std::string& line) {
        if (line.rfind("IsTransferDone", 0) == 0 && ++turns == 2)
            driver.doneResult = 1;
    };
    const kelm::StreamResult result = kelm::streamPieces(10, buffer.get(), client);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.completed, 10u);
    const Calls expected = {
        "IsTransferDone(0) = 0",  "IsTransferDone(0) = 0", "IsTransferDone(0) = 1", "InitBoard(0) = 1",
        "SendData(0, 0, 10) = 1", "IsTransferDone(0) = 1", "CloseLogic(0) = 1",     "InitBoard(0) = 1",
    };
    EXPECT_EQ(driver.calls(), expected);
}

// The run request is tested at the top of each turn, before the read and after the reset.
TEST_F(StreamLoop, AWithdrawnRequestEndsTheStreamAtEachOfItsThreeTests)
{
    const struct
    {
        const char* where;
        int answers;
        Calls calls;
        std::size_t reads;
        std::uint32_t cut = 0;
    } cases[] = {
        {"loop test", 0, {"CloseLogic(0) = 1", "InitBoard(0) = 1"}, 0},
        {"before the read",
         1,
         {"IsTransferDone(0) = 1", "InitBoard(0) = 1", "CloseLogic(0) = 1", "InitBoard(0) = 1"},
         0},
        {"after the reset",
         2,
         {"IsTransferDone(0) = 1", "InitBoard(0) = 1", "CloseLogic(0) = 1", "InitBoard(0) = 1"},
         1},
        {"after one piece",
         3,
         {"IsTransferDone(0) = 1", "InitBoard(0) = 1", "SendData(0, 0, 33554432) = 1", "CloseLogic(0) = 1",
          "InitBoard(0) = 1"},
         1,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        driver.clear();
        ScriptedClient client(3 * kPiece);
        client.runningAnswers = c.answers;
        const kelm::StreamResult result = kelm::streamPieces(3 * kPiece, buffer.get(), client);
        EXPECT_EQ(result.end, StreamEnd::Normal);
        EXPECT_FALSE(result.finished);
        EXPECT_EQ(result.completed, 0u);
        EXPECT_EQ(result.cutPieces, c.cut) << "a piece in flight is cut by the exit sequence";
        EXPECT_EQ(result.cutAtEnd, c.cut != 0);
        EXPECT_EQ(driver.calls(), c.calls);
        EXPECT_EQ(client.reads.size(), c.reads);
    }
}

TEST_F(StreamLoop, ShortReadsAreSentAsDeliveredAndTheCountStillRunsDown)
{
    ScriptedClient client(kPiece + 100);
    client.deliveries = {1000, 0};
    const kelm::StreamResult result = kelm::streamPieces(kPiece + 100, buffer.get(), client);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.completed, 1000u);
    EXPECT_EQ(client.reads, (std::vector<std::uint32_t>{0x2000000, 100}));
    EXPECT_EQ(client.pieces, (std::vector<std::uint32_t>{1000}));
    const Calls expected = {
        "IsTransferDone(0) = 1", "InitBoard(0) = 1",  "SendData(0, 0, 1000) = 1", "IsTransferDone(0) = 1",
        "IsTransferDone(0) = 1", "CloseLogic(0) = 1", "InitBoard(0) = 1",
    };
    EXPECT_EQ(driver.calls(), expected) << "a read of nothing sends nothing and resets nothing";
}

TEST_F(StreamLoop, AFailedReadSendsNothingMoreAndRunsTheExitSequence)
{
    ScriptedClient client(2 * kPiece);
    client.deliveries = {static_cast<std::int64_t>(kPiece), -1};
    const kelm::StreamResult result = kelm::streamPieces(2 * kPiece, buffer.get(), client);
    EXPECT_EQ(result.end, StreamEnd::ReadFailed);
    EXPECT_FALSE(result.finished);
    EXPECT_EQ(result.completed, kPiece);
    const Calls expected = {
        "IsTransferDone(0) = 1", "InitBoard(0) = 1",  "SendData(0, 0, 33554432) = 1",
        "IsTransferDone(0) = 1", "CloseLogic(0) = 1", "InitBoard(0) = 1",
    };
    EXPECT_EQ(driver.calls(), expected);
}

TEST_F(StreamLoop, AnEmptyFileEndsAtTheFirstDoneReport)
{
    ScriptedClient client(0);
    EXPECT_TRUE(kelm::streamPieces(0, buffer.get(), client).finished);
    const Calls expected = {"IsTransferDone(0) = 1", "CloseLogic(0) = 1", "InitBoard(0) = 1"};
    EXPECT_EQ(driver.calls(), expected);
}

// Nothing promises what SendData returns: by default its result steers nothing
// and the done reports alone carry the stream to its end. Only a client with a
// convention for the result finds a piece refused; that piece is not counted and
// the stream ends through the exit sequence.
TEST_F(StreamLoop, SendDatasResultEndsTheStreamOnlyByTheClientsConvention)
{
    const struct
    {
        const char* name;
        std::int32_t sendResult;
        std::function<bool(std::int32_t)> taken;
        bool refused;
    } cases[] = {
        {"0, no convention", 0, nullptr, false},
        {"-1, no convention", -1, nullptr, false},
        {"0, nonzero is success", 0, [](std::int32_t r) { return r != 0; }, true},
        {"1, zero is success", 1, [](std::int32_t r) { return r == 0; }, true},
        {"0, zero is success", 0, [](std::int32_t r) { return r == 0; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.clear();
        driver.sendDataResult = c.sendResult;
        ScriptedClient client(kPiece + 3);
        client.taken = c.taken;
        const kelm::StreamResult result = kelm::streamPieces(kPiece + 3, buffer.get(), client);
        const std::string first = "SendData(0, 0, 33554432) = " + std::to_string(c.sendResult);
        if (c.refused) {
            EXPECT_EQ(result.end, StreamEnd::SendRefused);
            EXPECT_FALSE(result.finished);
            EXPECT_EQ(result.refusedPiece, kPiece);
            EXPECT_EQ(result.refusedResult, c.sendResult);
            EXPECT_TRUE(client.pieces.empty());
            EXPECT_EQ(result.completed, 0u);
            EXPECT_EQ(result.cutPieces, 0u);
            EXPECT_EQ(driver.calls(), (Calls{"IsTransferDone(0) = 1", "InitBoard(0) = 1", first,
                                             "CloseLogic(0) = 1", "InitBoard(0) = 1"}));
        } else {
            EXPECT_EQ(result.end, StreamEnd::Normal);
            EXPECT_TRUE(result.finished);
            EXPECT_EQ(result.completed, kPiece + 3);
            EXPECT_EQ(client.pieces, (std::vector<std::uint32_t>{0x2000000, 3}));
            EXPECT_EQ(client.results, (std::vector<std::int32_t>{c.sendResult, c.sendResult}));
            EXPECT_EQ(driver.calls(),
                      (Calls{"IsTransferDone(0) = 1", "InitBoard(0) = 1", first, "IsTransferDone(0) = 1",
                             "InitBoard(0) = 1", "SendData(0, 0, 3) = " + std::to_string(c.sendResult),
                             "IsTransferDone(0) = 1", "CloseLogic(0) = 1", "InitBoard(0) = 1"}));
        }
    }
}

// Someone else stops the board while a piece is in flight: the board then reports
// done, but that piece did not complete.
class StoppingClient : public ScriptedClient
{
public:
    using ScriptedClient::ScriptedClient;
    std::uint32_t stops = 0;
    std::uint32_t boardStops() override { return stops; }
};

TEST_F(StreamLoop, APieceInFlightWhenTheBoardIsStoppedIsCutNotCompleted)
{
    StoppingClient client(kPiece + 7);
    int sends = 0;
    driver.onCall = [&](const std::string& line) {
        if (line.rfind("SendData", 0) == 0 && ++sends == 1)
            ++client.stops; // "Transfer Stop" while the first piece runs
    };
    const kelm::StreamResult result = kelm::streamPieces(kPiece + 7, buffer.get(), client);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.cutPieces, 1u);
    EXPECT_FALSE(result.cutAtEnd) << "cut before the end, not by the exit sequence";
    EXPECT_EQ(result.completed, 7u);
    EXPECT_EQ(client.pieces, (std::vector<std::uint32_t>{0x2000000, 7})) << "both were handed over";
}

} // namespace
