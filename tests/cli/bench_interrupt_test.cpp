// Ctrl+C (SIGINT, sent by the test) ends kelm-bench's stream or endless run
// through the exit sequence: the board is stopped and reset, never left
// mid-transfer. The test waits for the run to have started by watching the trace.
#include "tests/cli/bench_process.h"

#include <csignal>

namespace kelm::test {
namespace {

using Calls = std::vector<std::string>;

// What the summary calls the stop that signalUntilEnded sends.
#if defined(_WIN32)
const std::string kStopName = "Ctrl+C";
#else
const std::string kStopName = "SIGINT";
#endif

Calls lastTwo(const Calls& trace)
{
    return trace.size() < 2 ? trace : Calls(trace.end() - 2, trace.end());
}

TEST(BenchInterrupt, CtrlCEndsAStreamThroughTheExitSequence)
{
    BenchProcess bench;
    // The first piece stays in flight until the stop, however long that takes to come.
    bench.env["KELM_SIM_NEVER_DONE"] = "1";
    const std::string path = writeStreamFile(bench.file("stream.bin"), 0x2000000 + 0x10);
    bench.start({"stream", path, "--timeout", "3600"});
    ASSERT_TRUE(bench.waitForTrace("SendData(0, 0, 33554432) = 1\n")) << bench.finish().err;
    bench.signalUntilEnded(SIGINT);
    const BenchResult r = bench.finish();

    EXPECT_EQ(r.status, 1) << r.err;
    // The board completed nothing: its rate is 0, whatever was handed to it.
    EXPECT_NE(r.out.find(": " + path + ", 0 bytes in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", 0.0 MB/s, 1 pieces, 33554432 bytes sent, stopped by " + kStopName),
              std::string::npos)
        << r.out;
    const Calls trace = bench.trace();
    EXPECT_EQ(lastTwo(trace), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    int sends = 0;
    for (const std::string& line : trace)
        sends += line.rfind("SendData", 0) == 0;
    EXPECT_EQ(sends, 1) << "the second piece was never sent";
    EXPECT_EQ(bench.sink().size(), 0x2000000u);
}

TEST(BenchInterrupt, CtrlCEndsAStreamWithReadAheadThroughTheExitSequenceWithNothingMoreSent)
{
    BenchProcess bench;
    // The first piece stays in flight until the stop, however long that takes to come.
    bench.env["KELM_SIM_NEVER_DONE"] = "1";
    // The second piece is read while the first is in flight; it is never sent.
    const std::string path = writeStreamFile(bench.file("stream.bin"), 2 * 0x2000000 + 0x10);
    bench.start({"--json", "stream", path, "--read-ahead", "--timeout", "3600"});
    ASSERT_TRUE(bench.waitForTrace("SendData(0, 0, 33554432) = 1\n")) << bench.finish().err;
    bench.signalUntilEnded(SIGINT);
    const BenchResult r = bench.finish();

    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("\"status\":\"stopped\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"bytes\":0,"), std::string::npos) << r.out;
    const Calls trace = bench.trace();
    EXPECT_EQ(lastTwo(trace), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    int sends = 0;
    for (const std::string& line : trace)
        sends += line.rfind("SendData", 0) == 0;
    EXPECT_EQ(sends, 1) << "the piece read ahead was never sent";
    EXPECT_EQ(bench.sink().size(), 0x2000000u);
}

TEST(BenchInterrupt, CtrlCEndsAnEndlessRunThroughTheExitSequence)
{
    BenchProcess bench;
    bench.env["KELM_SIM_RATE"] = "0.001"; // 4096 bytes take about 4 s
    bench.start({"--json", "send", "--pattern", "ramp8", "--bytes", "1000", "--endless", "3600"});
    ASSERT_TRUE(bench.waitForTrace("SendData(0, 0, 4096) = 1\n")) << bench.finish().err;
    bench.signalUntilEnded(SIGINT);
    const BenchResult r = bench.finish();

    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("\"status\":\"stopped\""), std::string::npos) << r.out;
    EXPECT_EQ(lastTwo(bench.trace()), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
}

// At real-time priority (where the system allows it; else as before) Ctrl+C
// ends an endless run and a read-ahead stream as it does at normal priority:
// the waits block between polls and test for the stop.
TEST(BenchInterrupt, CtrlCEndsARealtimeRunThroughTheExitSequence)
{
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream with read-ahead" : "endless send");
        BenchProcess bench;
        std::vector<std::string> args;
        if (stream) {
            bench.env["KELM_SIM_NEVER_DONE"] = "1"; // the first piece stays in flight until the stop
            const std::string path = writeStreamFile(bench.file("stream.bin"), 2 * 0x2000000 + 0x10);
            args = {"--json", "stream", path, "--read-ahead", "--realtime", "--timeout", "3600"};
        } else {
            bench.env["KELM_SIM_RATE"] = "0.001"; // 4096 bytes take about 4 s
            args = {"--json", "send",      "--pattern", "ramp8",     "--bytes",
                    "1000",   "--endless", "3600",      "--realtime"};
        }
        bench.start(args);
        ASSERT_TRUE(
            bench.waitForTrace(stream ? "SendData(0, 0, 33554432) = 1\n" : "SendData(0, 0, 4096) = 1\n"))
            << bench.finish().err;
        bench.signalUntilEnded(SIGINT);
        const BenchResult r = bench.finish();

        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.out.find("\"status\":\"stopped\""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"scheduling\":"), std::string::npos) << r.out;
        EXPECT_EQ(lastTwo(bench.trace()), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    }
}

} // namespace
} // namespace kelm::test
