// kelm-bench stream --read-ahead on the simulated board: the board receives the
// file's bytes exactly, through the same resets and sends as without it; and
// without it the piece loop makes the calls it always made.
#include "tests/cli/bench_process.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelm::test {
namespace {

using Calls = std::vector<std::string>;

// The trace without the polls, whose number depends on the timing.
Calls withoutPolls(const Calls& trace)
{
    Calls calls;
    for (const std::string& line : trace)
        if (line.rfind("IsTransferDone", 0) != 0)
            calls.push_back(line);
    return calls;
}

Calls sendsOf(const Calls& trace)
{
    Calls sends;
    for (const std::string& line : trace)
        if (line.rfind("SendData", 0) == 0)
            sends.push_back(line);
    return sends;
}

// One case per file size and word width, each a test of its own: a case streams
// its file twice, and the largest ones take a while in a sanitizer build.
struct ReadAheadCase
{
    std::uint64_t size;
    bool width16;
};

class BenchReadAhead : public ::testing::TestWithParam<ReadAheadCase>
{
};

TEST_P(BenchReadAhead, TheBoardReceivesTheFileExactlyThroughTheSameResetsAndSends)
{
    const std::uint64_t size = GetParam().size;
    const bool width16 = GetParam().width16;
    ScratchFolder files;
    const std::string path = writeStreamFile(files.file("stream.bin"), size);
    std::vector<std::string> args = {"stream", path};
    if (width16)
        args.push_back("--width16");

    BenchProcess serial;
    const BenchResult plain = serial.run(args);
    args.push_back("--read-ahead");
    BenchProcess ahead;
    // The sink takes each piece as it is when its transfer ends: a piece
    // changed in flight would show.
    ahead.env["KELM_SIM_SINK_AT_END"] = "1";
    const BenchResult r = ahead.run(args);

    EXPECT_EQ(r.status, size == 0 ? 1 : 0) << r.out << r.err;
    EXPECT_EQ(r.status, plain.status);
    const std::string sink = ahead.sink();
    EXPECT_EQ(sink.size(), size);
    EXPECT_TRUE(sink == readWhole(path)) << "the sink differs from the file";
    Calls expected;
    for (const std::uint32_t piece : expectedPieces(size))
        expected.push_back("SendData(0, " + std::string(width16 ? "1" : "0") + ", " + std::to_string(piece) +
                           ") = 1");
    EXPECT_EQ(sendsOf(ahead.trace()), expected);
    EXPECT_EQ(withoutPolls(ahead.trace()), withoutPolls(serial.trace()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BenchReadAhead,
                         ::testing::ValuesIn(std::vector<ReadAheadCase>{{0, false},
                                                                        {0, true},
                                                                        {1, false},
                                                                        {1, true},
                                                                        {0x2000000 - 1, false},
                                                                        {0x2000000 - 1, true},
                                                                        {0x2000000, false},
                                                                        {0x2000000, true},
                                                                        {0x2000000 + 1, false},
                                                                        {0x2000000 + 1, true},
                                                                        {100000000, false},
                                                                        {100000000, true}}),
                         [](const ::testing::TestParamInfo<ReadAheadCase>& info) {
                             return std::to_string(info.param.size) +
                                    (info.param.width16 ? "Bytes16Bit" : "Bytes");
                         });

// Each piece is read in two halves at positions of their own: every run of
// --repeat starts again at the file's first byte.
TEST(BenchReadAheadRepeat, EveryRunSendsTheWholeFileFromItsStart)
{
    BenchProcess bench;
    const std::string path = writeStreamFile(bench.file("stream.bin"), 0x2000000 + 0x300001);
    const BenchResult r = bench.run({"stream", path, "--read-ahead", "--repeat", "3"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string file = readWhole(path);
    EXPECT_TRUE(bench.sink() == file + file + file) << "the sink is not the file three times";
    EXPECT_EQ(sendsOf(bench.trace()), (Calls{"SendData(0, 0, 33554432) = 1", "SendData(0, 0, 3145729) = 1",
                                             "SendData(0, 0, 33554432) = 1", "SendData(0, 0, 3145729) = 1",
                                             "SendData(0, 0, 33554432) = 1", "SendData(0, 0, 3145729) = 1"}));
}

TEST(BenchReadAheadPolls, TheBoardIsPolledWhileTheNextPieceIsRead)
{
    // On a board that completes every transfer at once, the read of the second
    // piece (in chunks) polls the first piece before the loop does; the last
    // piece is read in one chunk.
    BenchProcess bench;
    const std::string path = writeStreamFile(bench.file("stream.bin"), 0x4000001);
    const BenchResult r = bench.run({"stream", path, "--read-ahead"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<int> pollsBetweenSends;
    for (const std::string& call : bench.trace()) {
        if (call.rfind("SendData", 0) == 0)
            pollsBetweenSends.push_back(0);
        else if (call.rfind("IsTransferDone", 0) == 0 && !pollsBetweenSends.empty())
            ++pollsBetweenSends.back();
    }
    ASSERT_EQ(pollsBetweenSends.size(), 3u);
    EXPECT_EQ(pollsBetweenSends[0], 2) << "one while the second piece was read, one by the loop";
    EXPECT_EQ(pollsBetweenSends[1], 1);
}

TEST(BenchPieceLoop, WithoutReadAheadThePieceLoopMakesItsOwnCalls)
{
    // On a board that completes every transfer at once: each turn asks whether
    // the board is done, resets it and sends; the wait after each piece asks once.
    BenchProcess bench;
    const std::string path = writeStreamFile(bench.file("stream.bin"), 0x2000001);
    const BenchResult r = bench.run({"stream", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bench.trace(), (Calls{
                                 "OpenBoard(0) = 1",
                                 "CloseLogic(0) = 1",
                                 "InitBoard(0) = 1",
                                 "GetDmaBufferSize(0) = 1", // for the lab record
                                 "IsTransferDone(0) = 1",
                                 "InitBoard(0) = 1",
                                 "IsTransferDone(0) = 1",
                                 "InitBoard(0) = 1",
                                 "SendData(0, 0, 33554432) = 1",
                                 "IsTransferDone(0) = 1",
                                 "IsTransferDone(0) = 1",
                                 "InitBoard(0) = 1",
                                 "SendData(0, 0, 1) = 1",
                                 "IsTransferDone(0) = 1",
                                 "IsTransferDone(0) = 1",
                                 "CloseLogic(0) = 1",
                                 "InitBoard(0) = 1",
                             }));
}

} // namespace
} // namespace kelm::test
