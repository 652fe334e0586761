// kelm-bench against what a bench throws at it: FIFOs and links where files
// should be, a board that never finishes, closed or full output, signals, files
// that fail half-way, names that are not UTF-8. None of them may turn into a
// hang, a pass or a write where none was asked for.
#include "tests/cli/bench_json.h"
#include "tests/cli/bench_process.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace kelm::test {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;
using Json = nlohmann::json;

// A trace of fewer than two calls comes back whole, because stepping back two from its end would
// be undefined. Comparing it with kExitSequence then simply fails.
Calls lastTwo(const Calls& trace)
{
    return trace.size() < 2 ? trace : Calls(trace.end() - 2, trace.end());
}

// rfind with position 0 can match only at the start of a line, so this counts calls by name:
// "SendData" matches "SendData(0, 0, 4096) = 1" but not a line that mentions it further on.
std::size_t countOf(const Calls& trace, const std::string& prefix)
{
    std::size_t n = 0;
    for (const std::string& line : trace)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

// The order counts, and so does the position: the tests compare this with lastTwo, so a call
// recorded after these two fails them as well.
const Calls kExitSequence{"CloseLogic(0) = 1", "InitBoard(0) = 1"};

// "@name" in an argument: a file of the run's own folder.
std::vector<std::string> resolved(const BenchProcess& bench, const std::vector<std::string>& args)
{
    std::vector<std::string> out;
    for (const std::string& a : args) {
        // Text before the '@' is kept, so "file:@fifo" becomes "file:" plus the full path of fifo,
        // and "@link" becomes just the path of link. An argument without '@' passes unchanged.
        const std::size_t at = a.find('@');
        out.push_back(at == std::string::npos ? a : a.substr(0, at) + bench.file(a.substr(at + 1)));
    }
    return out;
}

TEST(BenchFiles, AFifoOrALinkToOneIsRefusedAtOnceWhereverAFileIsNamed)
{
    // Both directions are covered: an ordinary blocking open of a FIFO waits for the other end,
    // whether it opens for reading (stream, send, verify) or for writing (capture).
    const std::vector<std::vector<std::string>> commands = {
        {"stream", "@fifo"},
        {"stream", "@link"},
        {"send", "--pattern", "file:@fifo", "--bytes", "10"},
        {"verify", "--pattern", "file:@link", "--bytes", "10"},
        {"capture", "--bytes", "10", "--out", "@fifo"},
        {"capture", "--bytes", "10", "--out", "@link"},
    };
    for (const auto& command : commands) {
        BenchProcess bench;
        SCOPED_TRACE(command[0] + " " + command.back());
        ASSERT_EQ(::mkfifo(bench.file("fifo").c_str(), 0600), 0);
        fs::create_symlink(bench.file("fifo"), bench.file("link"));
        std::vector<std::string> args = resolved(bench, command);
        args.insert(args.begin(), "--json");
        // Started in the background rather than with run, so that a run stuck on the FIFO becomes
        // a failure after 60 s and does not hang the test.
        bench.start(args);
        ASSERT_TRUE(bench.endsWithin(std::chrono::seconds(60))) << "it waited on the FIFO";
        const BenchResult r = bench.finish();
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const Json o = jsonOf(r.out);
        EXPECT_EQ(o.value("status", ""), "failed");
        const std::string error = o.value("error", "");
        // Either message will do, as a link may be refused for being a link before anyone looks at
        // what it points to.
        EXPECT_TRUE(error.find("Not a regular file but a FIFO") != std::string::npos ||
                    error.find("A symbolic link, which is never followed") != std::string::npos)
            << error;
        EXPECT_EQ(countOf(bench.trace(), "SendData"), 0u);
        EXPECT_EQ(countOf(bench.trace(), "ReadBufferWord"), 0u) << "no word taken from the board";
    }
}

TEST(BenchFiles, CaptureNeverWritesThroughALinkAndMakesItsFileOnlyWhenDataArrives)
{
    BenchProcess bench;
    bench.env["KELM_SIM_READBACK_FAIL"] = "1"; // the board delivers nothing
    std::ofstream(bench.file("someone_elses")) << "keep me";
    fs::create_symlink(bench.file("someone_elses"), bench.file("link"));
    // Contents to lose: if capture truncated its output file before the first word arrived, this
    // text would be gone at the end.
    std::ofstream(bench.file("earlier.dat")) << "an earlier capture";

    BenchResult r = bench.run({"capture", "--bytes", "10", "--out", bench.file("link")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readWhole(bench.file("someone_elses")), "keep me");

    for (const char* name : {"new.dat", "earlier.dat"}) {
        SCOPED_TRACE(name);
        r = bench.run({"capture", "--bytes", "10", "--out", bench.file(name)});
        EXPECT_EQ(r.status, 1) << r.out;
        // The number after --bytes is hexadecimal: 10 is 16 bytes, which makes 4 words of 4 bytes.
        EXPECT_NE(r.err.find("the board delivered 0 of 4 words"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(bench.file("new.dat"))) << "made although nothing arrived";
    EXPECT_EQ(readWhole(bench.file("earlier.dat")), "an earlier capture")
        << "emptied although nothing arrived";
}

TEST(BenchFiles, CaptureGetsTheBoardsKeptReadBackDataAndStopsReadingWhenTheFileFails)
{
    // Read-back data that the board holds from an earlier run: 1 MiB of words.
    BenchProcess bench;
    std::string data(0x100000, '\0');
    // Each block of 256 bytes steps by 7 and starts one higher than the block before: byte 0 is 0,
    // byte 1 is 7, byte 256 is 1793, which is 1 in the low eight bits. Data shifted by one block
    // therefore does not compare equal.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 256);
    std::ofstream(bench.file("kept.bin"), std::ios::binary) << data;
    bench.env["KELM_SIM_READBACK_FILE"] = bench.file("kept.bin");

    BenchResult r = bench.run({"--json", "capture", "--bytes", "100000", "--out", bench.file("whole.dat")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readWhole(bench.file("whole.dat")), data);

    // A file that can take 300000 bytes: the capture stops at the failed write,
    // leaving the rest of the data on the board, and reports what reached the file.
    // (The limit holds for every file of the run: no trace, whose lines it would cut.)
    bench.env["KELM_SIM_TRACE"] = "";
    constexpr rlim_t kRoom = 300000;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the test can raise its
    // own limit again without privileges.
    rlimit limited = before;
    limited.rlim_cur = kRoom;
    // By default SIGXFSZ kills the process that writes past the limit. An ignored signal stays
    // ignored across exec, so the write returns an error that the run can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // inherited: a write fails instead
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit and the ignored signal belong to this test process and are inherited at the start,
    // so both can be put back right after it while the run keeps its own copies. The limit goes
    // back first, so the test is at no time limited with the default signal action in force.
    bench.start({"--json", "capture", "--bytes", "100000", "--out", bench.file("part.dat")});
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    r = bench.finish();

    EXPECT_EQ(r.status, 1) << r.out;
    const Json o = jsonOf(r.out);
    EXPECT_EQ(o.value("status", ""), "failed");
    EXPECT_EQ(o.value("bytes", 0u), kRoom) << "the bytes that reached the file";
    EXPECT_NE(o.value("error", "").find("Could not write the capture file"), std::string::npos);
    EXPECT_EQ(readWhole(bench.file("part.dat")), data.substr(0, kRoom));
    // Delivered counts words, hence the 4. It must exceed the 300000 bytes written, since data is
    // read from the board before its write can fail. The upper bound is 300000 + 262144 = 562144
    // bytes, well short of the 1048576 the board holds, so a capture that read everything would
    // fail here.
    const std::uint64_t taken = o.value("delivered", std::uint64_t{0}) * 4;
    EXPECT_GT(taken, kRoom);
    EXPECT_LE(taken, kRoom + 256 * 1024) << "it went on reading the board after the file failed";
}

TEST(BenchWaits, EveryWaitForABoardThatNeverFinishesEndsWithTheExitSequence)
{
    // The endless case would run for an hour on its own, so its end within the test shows that the
    // timeout applies there too.
    const struct
    {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"send", {"send", "--pattern", "ff", "--bytes", "1000"}},
        {"endless send", {"send", "--pattern", "ff", "--bytes", "1000", "--endless", "3600"}},
        {"stream", {"stream", "@stream.bin"}},
        {"verify", {"verify", "--pattern", "aa55", "--bytes", "1000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BenchProcess bench;
        bench.env["KELM_SIM_NEVER_DONE"] = "1";
        // One full piece of 0x2000000 bytes and 16 bytes more, so the stream still has something
        // to send when the wait for its first piece times out.
        writeStreamFile(bench.file("stream.bin"), 0x2000010);
        std::vector<std::string> args = resolved(bench, c.args);
        args.insert(args.end(), {"--timeout", "0.2", "--json"});
        const BenchResult r = bench.run(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const Json o = jsonOf(r.out);
        EXPECT_EQ(o.value("status", ""), "timeout");
        EXPECT_NE(o.value("error", "").find("within 0.2 s"), std::string::npos) << r.out;
        EXPECT_EQ(lastTwo(bench.trace()), kExitSequence);
    }
}

TEST(BenchWaits, AnEndlessRunInWhichTheBoardCompletedNothingFails)
{
    BenchProcess bench;
    bench.env["KELM_SIM_NEVER_DONE"] = "1";
    // No --timeout here: the 0.2 s of the endless run elapse first, which is why the status is
    // "failed" and not "timeout".
    const BenchResult r =
        bench.run({"--json", "send", "--pattern", "ff", "--bytes", "2000000", "--endless", "0.2"});
    EXPECT_EQ(r.status, 1) << r.out;
    const Json o = jsonOf(r.out);
    EXPECT_EQ(o.value("status", ""), "failed");
    // The default of -1 makes a missing field fail the check; a default of 0 would pass for the
    // expected count.
    EXPECT_EQ(o.value("transfers", -1), 0);
    EXPECT_EQ(o.value("bytes", -1), 0);
    EXPECT_EQ(o.value("error", ""), "the board completed no transfer");
}

TEST(BenchSignals, EachStopSignalEndsTheRunThroughTheExitSequenceAndIsNamed)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
        SCOPED_TRACE(name);
        BenchProcess bench;
        bench.env["KELM_SIM_NEVER_DONE"] = "1"; // nothing completes: "stopped" outranks "failed"
        bench.start({"--json", "send", "--pattern", "ramp8", "--bytes", "1000", "--endless", "3600"});
        // The signal must meet a run in progress, so the test first waits for the send to show in
        // the trace. The 1000 on the command line is hexadecimal, hence 4096.
        ASSERT_TRUE(bench.waitForTrace("SendData(0, 0, 4096) = 1\n")) << bench.finish().err;
        bench.signalUntilEnded(sig);
        const BenchResult r = bench.finish();
        EXPECT_EQ(r.status, 1) << r.err;
        const Json o = jsonOf(r.out);
        EXPECT_EQ(o.value("status", ""), "stopped");
        EXPECT_EQ(o.value("signal", ""), name);
        EXPECT_EQ(lastTwo(bench.trace()), kExitSequence);
    }
}

TEST(BenchOutput, ASummaryThatCannotBeWrittenIsAnErrorAndNeverReachesTheDriversFiles)
{
    // With standard output closed, its descriptor number is free and the next file opened can
    // receive it, so a summary written there could land in a file of the driver. /dev/full instead
    // accepts the open and fails each write for lack of space; systems without it skip that case.
    for (const std::string& to : {std::string("-"), std::string("/dev/full")}) {
        if (to != "-" && !fs::exists(to))
            continue;
        SCOPED_TRACE(to);
        BenchProcess bench;
        const std::string path = writeStreamFile(bench.file("small.bin"), 1000);
        bench.stdoutTo = to;
        const BenchResult r = bench.run({"--json", "stream", path});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("the summary could not be written"), std::string::npos) << r.err;
        EXPECT_EQ(bench.sink().size(), 1000u) << "the sink holds the file's bytes and nothing else";
        EXPECT_EQ(bench.traceText().find("command"), std::string::npos);
    }
}

TEST(BenchJson, EveryEndingIsOneJsonObjectWithItsStatus)
{
    // Status 2 goes with a command line that is refused as it stands, 1 with a valid one whose
    // file cannot be read. Three bytes are refused for verify because a word has four.
    const EndingCase cases[] = {
        {"no command", {}, "usage", 2},
        {"unknown command", {"fly"}, "usage", 2},
        {"unknown pattern", {"send", "--pattern", "ramp64", "--bytes", "10"}, "usage", 2},
        {"endless nan", {"send", "--pattern", "ff", "--bytes", "4", "--endless", "nan"}, "usage", 2},
        {"verify under a word", {"verify", "--pattern", "ff", "--bytes", "3"}, "usage", 2},
        {"missing file", {"stream", "@missing"}, "failed", 1},
        {"unreadable file", {"stream", "@unreadable"}, "failed", 1},
        {"missing pattern file", {"send", "--pattern", "file:@missing", "--bytes", "4"}, "failed", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BenchProcess bench;
        std::ofstream(bench.file("unreadable")) << "secret";
        fs::permissions(bench.file("unreadable"), fs::perms::none);
        // Removing the permissions does not stop root from reading, so the case is skipped when
        // the file is still readable. The label is wrapped in std::string to compare its text and
        // not two pointers.
        if (std::string(c.what) == "unreadable file" && ::access(bench.file("unreadable").c_str(), R_OK) == 0)
            continue; // root reads it all the same
        std::vector<std::string> args = resolved(bench, c.args);
        args.push_back("--json");
        const BenchResult r = bench.run(args);
        EXPECT_EQ(r.status, c.exit) << r.out << r.err;
        // jsonOf gives an empty object for output that does not parse, so the lookups below fall
        // back to "" and fail as checks instead of throwing.
        const Json o = jsonOf(r.out);
        EXPECT_EQ(o.value("status", ""), c.status);
        EXPECT_FALSE(o.value("error", "").empty());
    }
}

TEST(BenchJson, ANameThatIsNotUtf8GivesValidJsonWithReplacementCharacters)
{
    BenchProcess bench;
    // The bytes ff and fe occur nowhere in valid UTF-8. The dot also ends the second escape: a
    // hexadecimal digit in its place would be read as part of it.
    const std::string name = bench.file("bad\xff\xfe.bin");
    writeStreamFile(name, 100);
    const BenchResult r = bench.run({"--json", "stream", name});
    EXPECT_EQ(r.status, 0) << r.err;
    const Json o = jsonOf(r.out);
    // Each bad byte becomes its own U+FFFD, encoded as EF BF BD, so two are expected. Only the
    // reported name changes; the run succeeded with the file under its real bytes.
    EXPECT_EQ(o.value("file", ""), bench.file("bad\xEF\xBF\xBD\xEF\xBF\xBD.bin"));
}

} // namespace
} // namespace kelm::test
