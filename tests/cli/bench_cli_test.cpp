// kelm-bench on the simulated board: the bytes that reach the sink, the calls in
// the trace, the read-back check, the exit statuses and the JSON summary.
#include "tests/cli/bench_json.h"
#include "tests/cli/bench_process.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelm::test {
namespace {

using Bytes = std::string;
using Calls = std::vector<std::string>;

// What the buffer holds after start-up (the byte ramp) and a pattern over `length`
// bytes, built from the table of patterns element by element.
Bytes patternImage(const std::string& pattern, std::uint32_t length, const Bytes& file = {})
{
    Bytes b(length, '\0');
    // The ramp goes down first because a pattern fills only whole words, or only as many bytes as
    // its file has. What the pattern does not reach keeps the ramp: with ramp16 over 5 bytes, two
    // words cover bytes 0 to 3 and byte 4 stays 4.
    for (std::uint32_t i = 0; i < length; ++i)
        b[i] = static_cast<char>(i % 256);
    if (pattern == "file") {
        // Both lengths are clamped, so the image keeps its size. "hello" over 8 bytes is followed
        // by the ramp's 5, 6 and 7; over 3 bytes only "hel" is taken.
        b.replace(0, std::min<std::size_t>(file.size(), length), file.substr(0, length));
        return b;
    }
    // Every name other than ramp16 and ramp8 gets four-byte words, including ff, 00 and aa55.
    const unsigned width = pattern == "ramp16" ? 2 : pattern == "ramp8" ? 1 : 4;
    // The division drops a part word at the end: ff over 7 bytes writes one word, and bytes 4 to 6
    // keep their ramp values.
    for (std::uint32_t k = 0; k < length / width; ++k) {
        // The zero is also the answer for "00", which has no branch of its own; a misspelt pattern
        // name would give the same zero words.
        std::uint32_t v = 0;
        if (pattern == "ramp32")
            v = k;
        else if (pattern == "ramp16")
            v = k % 65536;
        else if (pattern == "ramp8")
            v = k % 256;
        else if (pattern == "ff")
            v = 0xFFFFFFFF;
        else if (pattern == "aa55")
            v = k % 2 ? 0x55AA55AA : 0xAA55AA55;
        // Words are laid down lowest byte first, whatever the host's byte order. The even words of
        // aa55, 0xAA55AA55, so become the bytes 55 AA 55 AA, and the odd ones AA 55 AA 55.
        for (unsigned j = 0; j < width; ++j)
            b[k * width + j] = static_cast<char>(v >> (8 * j));
    }
    return b;
}

using Json = nlohmann::json;

// A missing key or one of another type reads as an empty string instead of throwing, so a wrong
// summary shows up as a failed comparison. It also lets a test expect "" for an error that a good
// run leaves out.
std::string str(const Json& o, const char* key)
{
    return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

// The -1 marks a missing or non-numeric figure. The counts and sizes expected here are zero or
// more, so a check such as "at least 0" also proves that the key is there.
double num(const Json& o, const char* key)
{
    return o.contains(key) && o[key].is_number() ? o[key].get<double>() : -1.0;
}

TEST(BenchSend, TheSinkGetsThePatternAsTheWindowWouldSendIt)
{
    const struct
    {
        const char* pattern;
        // The argument as typed. It is read as hexadecimal with or without 0x, so "10" means 16
        // bytes and "18" means 24.
        const char* bytes;
        // The same length as a number, used for the expected image and for the decimal count in
        // the SendData line.
        std::uint32_t length;
    } cases[] = {
        {"ramp32", "10", 0x10}, {"ramp16", "5", 5}, {"ramp8", "0x10000", 0x10000},
        {"ff", "7", 7},         {"00", "8", 8},     {"aa55", "18", 0x18},
        {"file", "8", 8},       {"file", "3", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.bytes);
        // Each case gets its own process object, because the sink and the trace are compared whole
        // below.
        BenchProcess bench;
        const Bytes file = "hello";
        std::FILE* f = std::fopen(bench.file("pattern.bin").c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), f);
        // Closing flushes the five bytes, which must be on disk before the program under test
        // opens the file.
        std::fclose(f);
        // The table's bare "file" becomes "file:" and a path for the command line, while
        // patternImage below is still given the bare name.
        const std::string pattern =
            std::string(c.pattern) == "file" ? "file:" + bench.file("pattern.bin") : std::string(c.pattern);

        const BenchResult r = bench.run({"send", "--pattern", pattern, "--bytes", c.bytes});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(bench.sink(), patternImage(c.pattern, c.length, file));
        EXPECT_EQ(r.err, "") << "no progress line when stderr is not a terminal";
        // The DMA buffer size is read once the board is open, for the lab record.
        const Calls expected = {
            "OpenBoard(0) = 1",
            "CloseLogic(0) = 1",
            "InitBoard(0) = 1",
            "GetDmaBufferSize(0) = 1",
            "IsTransferDone(0) = 1",
            "InitBoard(0) = 1",
            "SendData(0, 0, " + std::to_string(c.length) + ") = 1",
            "IsTransferDone(0) = 1",
        };
        // Comparing the whole trace catches an extra, missing or reordered call as well as a wrong
        // argument. It ends at the done report: a single send that completes is not followed by
        // the CloseLogic and InitBoard that end an endless send or a stream.
        EXPECT_EQ(bench.trace(), expected);
    }
}

TEST(BenchSend, LengthIsCappedAt32MiBAndTheWidthFlagIsPassed)
{
    BenchProcess bench;
    // Nine hexadecimal digits make a 36-bit number, more than a 32-bit length can hold. The run
    // must still succeed with 0x2000000 bytes, which is the 33554432 in the trace, rather than be
    // refused.
    const BenchResult r = bench.run({"send", "--pattern", "ramp32", "--bytes", "FFFFFFFFF", "--width16"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bench.sink(), patternImage("ramp32", 0x2000000));
    // The second argument is 1 here because of --width16; the sends without that flag show 0 in
    // the same place.
    EXPECT_NE(bench.traceText().find("SendData(0, 1, 33554432) = 1"), std::string::npos);
}

TEST(BenchSend, EndlessSendsAgainOnEveryDoneReportThenStopsAndResets)
{
    BenchProcess bench;
    // At 1000 MB/s one transfer of 0x100000 bytes takes about a millisecond, so the 0.2 s run has
    // time for many of them.
    bench.env["KELM_SIM_RATE"] = "1000";
    const BenchResult r =
        bench.run({"--json", "send", "--pattern", "aa55", "--bytes", "100000", "--endless", "0.2"});
    // The run must have succeeded before its figures are used to judge the sink, so a failure ends
    // the test here.
    ASSERT_EQ(r.status, 0) << r.err;
    const Json o = jsonOf(r.out);
    const auto transfers = static_cast<std::size_t>(num(o, "transfers"));
    EXPECT_GE(transfers, 1u);
    // Only completed transfers count towards the bytes, so the total is an exact multiple of the
    // length even when the stop cuts a send.
    EXPECT_EQ(num(o, "bytes"), transfers * 0x100000);

    // Every send carried the same pattern; the last one was cut by the stop,
    // or reported done before it and counted.
    const Bytes sink = bench.sink();
    // A send that is cut still leaves its whole image in the sink, so the size divides evenly and
    // gives the number of sends made.
    ASSERT_EQ(sink.size() % 0x100000, 0u);
    const std::size_t sends = sink.size() / 0x100000;
    EXPECT_TRUE(sends == transfers || sends == transfers + 1) << sends << " sends, " << transfers << " transfers";
    const Bytes image = patternImage("aa55", 0x100000);
    // Comparing one send at a time lets a failure name the offset of the first bad one without
    // printing megabytes of data.
    for (std::size_t at = 0; at < sink.size(); at += 0x100000)
        ASSERT_EQ(sink.compare(at, 0x100000, image), 0) << "send at " << at;
    const Calls trace = bench.trace();
    ASSERT_GE(trace.size(), 2u);
    // Only the tail is fixed, since the number of polls and sends before it depends on timing. The
    // stop has to come before the reset.
    EXPECT_EQ(Calls(trace.end() - 2, trace.end()), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
}

TEST(BenchStream, TheSinkGetsTheWholeFileInPieces)
{
    BenchProcess bench;
    // One byte more than the 32 MiB limit of a transfer, the smallest file that needs a second
    // piece.
    const std::string path = writeStreamFile(bench.file("stream.bin"), 0x2000001);
    const BenchResult r = bench.run({"stream", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The comparison is made inside EXPECT_TRUE so that a failure prints the sink's size and not
    // 32 MiB of binary data.
    EXPECT_TRUE(bench.sink() == readWhole(path)) << "sink of " << bench.sink().size() << " bytes";
    // The sends are picked out of the trace because the number of IsTransferDone polls between
    // them varies with timing.
    Calls sends;
    for (const std::string& line : bench.trace())
        if (line.rfind("SendData", 0) == 0)
            sends.push_back(line);
    EXPECT_EQ(sends, (Calls{"SendData(0, 0, 33554432) = 1", "SendData(0, 0, 1) = 1"}));
    const Calls trace = bench.trace();
    ASSERT_GE(trace.size(), 3u);
    // The last piece must be reported done before the board is stopped and reset; the other order
    // could cut off the end of the file.
    EXPECT_EQ(Calls(trace.end() - 3, trace.end()),
              (Calls{"IsTransferDone(0) = 1", "CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    EXPECT_NE(r.out.find("33554433 bytes"), std::string::npos) << r.out;
}

TEST(BenchStream, AProgressLineOnlyWhenStderrIsATerminal)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a terminal for standard error is POSIX only here";
#endif
    // Two whole pieces at 100 MB/s take 0.67 s of the board's time, so that the
    // line, shown every 0.25 s, is shown again after the first piece completed.
    BenchProcess bench;
    bench.env["KELM_SIM_RATE"] = "100";
    // Two whole pieces and one byte over, so the run is not finished when the second whole piece
    // completes.
    const std::string path = writeStreamFile(bench.file("stream.bin"), 0x4000001);
    bench.stderrTerminal = true;
    const BenchResult r = bench.run({"stream", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The carriage return at the front lets each showing overwrite the last on the same terminal
    // row.
    EXPECT_NE(r.err.find("\r0 bytes completed, 0.0 MB/s "), std::string::npos)
        << "nothing done at the start: " << r.err;
    // Either count is accepted because it depends on when the redraw falls. The first piece is
    // done after about 0.34 s and the second after about 0.67 s, so a redraw near 0.5 s shows the
    // first count, and a later one may show the second.
    EXPECT_TRUE(r.err.find("\r33554432 bytes completed, ") != std::string::npos ||
                r.err.find("\r67108864 bytes completed, ") != std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" MB/s"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" s left"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\r') << "the line is cleared before the summary";
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "nothing of it on stdout";
}

TEST(BenchStream, RepeatStreamsTheFileAgainFromItsStart)
{
    BenchProcess bench;
    const std::string path = writeStreamFile(bench.file("stream.bin"), 1000);
    const BenchResult r = bench.run({"--json", "stream", path, "--repeat", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes file = readWhole(path);
    // Three copies end to end show that each pass starts at offset 0 and that nothing is added or
    // lost between passes.
    EXPECT_EQ(bench.sink(), file + file + file);
    EXPECT_EQ(num(jsonOf(r.out), "bytes"), 3000);
}

TEST(BenchVerify, ACleanReadBackHasNoBadWord)
{
    BenchProcess bench;
    // The length is hexadecimal: 0x10000 is 65536 bytes, which makes the 16384 four-byte words in
    // the text below.
    const BenchResult r = bench.run({"verify", "--pattern", "ramp32", "--bytes", "10000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("16384 words read back, 0 bad"), std::string::npos) << r.out;
    EXPECT_EQ(bench.sink(), patternImage("ramp32", 0x10000));
    EXPECT_NE(bench.traceText().find("SendReadBack(0, 0, 65536) = 1"), std::string::npos);
}

TEST(BenchVerify, ACorruptedByteIsFoundAtItsWord)
{
    const struct
    {
        // The simulated board takes this byte offset in decimal or with 0x, and the cases use
        // both: "65535" is 0xFFFF, the last byte of the buffer.
        const char* corrupt;
        std::uint32_t byte;
    } cases[] = {{"0", 0}, {"0x1235", 0x1235}, {"65535", 0xFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corrupt);
        BenchProcess bench;
        bench.env["KELM_SIM_READBACK_CORRUPT"] = c.corrupt;
        const BenchResult r = bench.run({"verify", "--pattern", "ramp32", "--bytes", "10000", "--json"});
        // A mismatch is a failed run with status 1, although the transfer itself completed.
        EXPECT_EQ(r.status, 1) << r.err;
        const Json o = jsonOf(r.out);
        EXPECT_EQ(str(o, "status"), "mismatch");
        EXPECT_EQ(num(o, "bad_words"), 1);
        // The report gives the offset of the word that holds the bad byte, so the two low bits are
        // cleared: 0x1235 becomes 0x1234.
        const std::uint32_t word = c.byte & ~3u;
        EXPECT_EQ(num(o, "first_offset"), word);
        EXPECT_EQ(num(o, "expected"), word / 4);
        // The corruption flips the lowest bit of the chosen byte. Byte 0x1235 is byte 1 of its
        // word, so bit 8 changes and 0x48D reads back as 0x58D; byte 0xFFFF is byte 3, so 0x3FFF
        // reads back as 0x01003FFF.
        EXPECT_EQ(num(o, "got"), (word / 4) ^ (1u << (8 * (c.byte % 4))));
    }
}

TEST(BenchVerify, TheTextNamesTheFirstMismatchAndTheLines)
{
    BenchProcess bench;
    bench.env["KELM_SIM_READBACK_CORRUPT"] = "0x1235";
    const BenchResult r = bench.run({"verify", "--pattern", "ramp32", "--bytes", "10000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "verify: ramp32, 16384 words read back, 1 bad; first at offset 0x1234: expected 0x0000048d, "
              "got 0x0000058d; last at 0x1234; bit error rate 1.91e-06\n"
              "  not exercised: lines 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31\n"
              "  line 8: flipping, 1 bit errors\n");
}

// Nothing promises what a driver's send returns: by default each send's result is
// recorded and the run is judged by the done reports, the time limit and verify
// alone. Only a declared --send-ok judges a send by its result.
TEST(BenchSendResult, IsRecordedAndJudgedOnlyByADeclaredConvention)
{
    const struct
    {
        const char* what;
        const char* sendResult; // KELM_SIM_SEND_RESULT
        // "@stream" stands for the path of the stream file, which is known only once the case has
        // its folder. --send-ok is placed before the command in some cases and after it in others,
        // and must work in both places.
        std::vector<std::string> args;
        const char* status;
        const char* recorded; // the summary's send_result; null: not checked
        // Cases that leave this out expect no error, which str() reports as the empty string.
        const char* error = "";
    } cases[] = {
        {"send, 0", "0", {"send", "--pattern", "ff", "--bytes", "100"}, "ok", R"({"0":1})"},
        {"send, 0, nonzero",
         "0",
         {"--send-ok", "nonzero", "send", "--pattern", "ff", "--bytes", "100"},
         "failed",
         R"({"0":1})",
         "the board refused the transfer: SendData gave 0 (--send-ok nonzero)"},
        {"send, 1, zero",
         "1",
         {"send", "--pattern", "ff", "--bytes", "100", "--send-ok", "zero"},
         "failed",
         R"({"1":1})",
         "the board refused the transfer: SendData gave 1 (--send-ok zero)"},
        {"send, 0, zero",
         "0",
         {"--send-ok", "zero", "send", "--pattern", "ff", "--bytes", "100"},
         "ok",
         R"({"0":1})"},
        {"endless, 0", "0", {"send", "--pattern", "ff", "--bytes", "100", "--endless", "0.2"}, "ok", nullptr},
        {"endless, 0, nonzero",
         "0",
         {"send", "--pattern", "ff", "--bytes", "100", "--endless", "0.2", "--send-ok", "nonzero"},
         "failed",
         R"({"0":1})",
         "the board refused a transfer: SendData gave 0 (--send-ok nonzero)"},
        {"stream, -1", "-1", {"stream", "@stream"}, "ok", R"({"-1":2})"},
        {"stream, -1, nonzero", "-1", {"stream", "@stream", "--send-ok", "nonzero"}, "ok", R"({"-1":2})"},
        {"stream, -1, zero",
         "-1",
         {"stream", "@stream", "--send-ok", "zero"},
         "failed",
         R"({"-1":1})",
         "the board refused a piece of 33554432 bytes: SendData gave -1 (--send-ok zero); the transfer was "
         "stopped"},
        {"stream with read-ahead, 0", "0", {"stream", "@stream", "--read-ahead"}, "ok", R"({"0":2})"},
        {"verify, 0", "0", {"verify", "--pattern", "aa55", "--bytes", "100"}, "ok", R"({"0":1})"},
        {"verify, 0, nonzero",
         "0",
         {"--send-ok", "nonzero", "verify", "--pattern", "aa55", "--bytes", "100"},
         "failed",
         R"({"0":1})",
         "the board refused the read-back transfer: SendReadBack gave 0 (--send-ok nonzero)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BenchProcess bench;
        bench.env["KELM_SIM_SEND_RESULT"] = c.sendResult;
        // One byte over 32 MiB makes a stream of two sends, hence the counts of 2 in the cases
        // that finish. Where the result is judged a refusal, the count of 1 shows that the second
        // piece was never sent.
        const std::string stream = writeStreamFile(bench.file("stream"), 0x2000001);
        std::vector<std::string> args = {"--json"};
        for (const std::string& a : c.args)
            args.push_back(a == "@stream" ? stream : a);
        const BenchResult r = bench.run(args);
        const Json o = jsonOf(r.out);
        EXPECT_EQ(str(o, "status"), c.status) << r.out << r.err;
        EXPECT_EQ(r.status, std::string(c.status) == "ok" ? 0 : 1);
        EXPECT_EQ(str(o, "error"), c.error);
        if (c.recorded) {
            // dump() writes compact JSON without spaces, which is why the expected text has none;
            // a missing key would give "null" and fail.
            EXPECT_EQ(o.value("send_result", Json()).dump(), c.recorded);
        }
        const bool refused = std::string(c.status) == "failed";
        const std::string command = str(o, "command");
        if (!refused && command == "stream") {
            // The board was sent everything even where the driver gave 0 or -1, so an unjudged
            // result must not shorten the stream.
            EXPECT_TRUE(bench.sink() == readWhole(stream)) << "the whole file reached the board";
            EXPECT_EQ(num(o, "completed"), 0x2000001);
        }
        if (!refused && command == "send") {
            // A lower bound, because the endless case completes the 0x100 bytes many times over.
            EXPECT_GE(num(o, "bytes"), 0x100) << "the board completed the transfer";
        }
        if (std::string(c.what) == "endless, 0") {
            // Every send is counted by its result, the last one (cut by the end, if
            // no poll saw it done first) too.
            const double transfers = num(o, "transfers");
            EXPECT_GE(transfers, 1);
            // The sink holds each send in full, so its size divided by the length of one send
            // gives the number of sends, including one that the end of the run cut short.
            const double sends = static_cast<double>(bench.sink().size()) / num(o, "length");
            EXPECT_GE(sends, transfers);
            EXPECT_LE(sends, transfers + 1);
            // The tally is by sends and not by completed transfers, so it can be one more than the
            // transfers figure.
            EXPECT_EQ(o["send_result"]["0"].get<double>(), sends) << o["send_result"].dump();
        }
        if (!refused && command == "verify") {
            EXPECT_EQ(num(o, "bad_words"), 0);
        }
    }
}

// A transfer that the board never reports done ends as a timeout, whatever its
// send returned.
TEST(BenchSendResult, ATransferNeverReportedDoneEndsAsATimeout)
{
    for (const char* sendResult : {"0", "1"}) {
        SCOPED_TRACE(sendResult);
        BenchProcess bench;
        bench.env["KELM_SIM_SEND_RESULT"] = sendResult;
        bench.env["KELM_SIM_NEVER_DONE"] = "1";
        // The limit of 0.2 s is what ends this run, since the simulated board is set never to
        // report done.
        const BenchResult r =
            bench.run({"--json", "--timeout", "0.2", "send", "--pattern", "ff", "--bytes", "8"});
        EXPECT_EQ(r.status, 1);
        const Json o = jsonOf(r.out);
        EXPECT_EQ(str(o, "status"), "timeout") << r.out;
        const Calls trace = bench.trace();
        ASSERT_GE(trace.size(), 2u);
        // A timeout leaves a transfer pending, so the board is stopped and reset just as after an
        // endless send.
        EXPECT_EQ(Calls(trace.end() - 2, trace.end()), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    }
}

// The statuses fall into four groups: 0 for success, 1 for a file or transfer that failed, 2 for a
// command line that is refused, and 3 when no driver or no ready board is found. A board that is
// not ready gives 3 for verify but 0 for dma-size, which can still be read.
TEST(BenchStatus, ExitStatusesForUsageBoardAndTransferFailures)
{
    const struct
    {
        const char* what;
        std::map<std::string, std::string> env;
        // Sizes are hexadecimal, so the dma-size cases ffffff and 20000001 lie one below and one
        // above the accepted range of 0x1000000 to 0x20000000. The bad-words case
        // 18446744073709551616 is decimal, 2 to the power of 64, one more than 64 bits can hold.
        std::vector<std::string> args;
        int status;
    } cases[] =
    { {"help", {}, {"--help"}, 0},
      {"dma-size read", {}, {"dma-size"}, 0},
      {"dma-size set", {}, {"dma-size", "0x20000000"}, 0},
      {"dma-size not ready", {{"KELM_SIM_NOT_READY", "1"}}, {"dma-size"}, 0},
      {"capture of less than a word", {}, {"capture", "--bytes", "3", "--out", "@cap"}, 2},
      {"verify of less than a word", {}, {"verify", "--pattern", "ff", "--bytes", "3"}, 2},
      {"no subcommand", {}, {}, 2},
      {"unknown subcommand", {}, {"fly"}, 2},
      {"unknown pattern", {}, {"send", "--pattern", "ramp64", "--bytes", "10"}, 2},
      {"bare file pattern", {}, {"send", "--pattern", "file", "--bytes", "10"}, 2},
      {"not hexadecimal", {}, {"send", "--pattern", "ff", "--bytes", "12g"}, 2},
      {"no length", {}, {"verify", "--pattern", "ff"}, 2},
      {"dma-size too small", {}, {"dma-size", "ffffff"}, 2},
      {"dma-size too large", {}, {"dma-size", "20000001"}, 2},
      {"missing stream file", {}, {"stream", "@missing"}, 1},
      {"repeat 0", {}, {"stream", "@empty", "--repeat", "0"}, 2},
      {"negative endless", {}, {"send", "--pattern", "ff", "--bytes", "4", "--endless", "-1"}, 2},
      {"endless beyond a year", {}, {"send", "--pattern", "ff", "--bytes", "4", "--endless", "1e300"}, 2},
      {"endless not a number", {}, {"send", "--pattern", "ff", "--bytes", "4", "--endless", "nan"}, 2},
      {"endless infinite", {}, {"send", "--pattern", "ff", "--bytes", "4", "--endless", "inf"}, 2},
      {"timeout not a number", {}, {"--timeout", "nan", "dma-size"}, 2},
      {"timeout 0", {}, {"dma-size", "--timeout", "0"}, 2},
      {"send-ok unknown", {}, {"--send-ok", "one", "send", "--pattern", "ff", "--bytes", "4"}, 2},
      // Spans and counts that would hang a run or pass unmeasured.
      {"interval below 1 ms", {}, {"stream", "@empty", "--interval", "0.0009"}, 2},
      {"interval rounded to 0 ns", {}, {"stream", "@empty", "--interval", "1e-10"}, 2},
      {"negative bad words", {}, {"verify", "--pattern", "ff", "--bytes", "4", "--max-bad-words", "-1"}, 2},
      {"bad words beyond 64 bits",
       {},
       {"verify", "--pattern", "ff", "--bytes", "4", "--max-bad-words", "18446744073709551616"},
       2},
      {"negative logged rows", {}, {"verify", "--pattern", "ff", "--bytes", "4", "--max-logged", "-1"}, 2},
      {"negative rounds", {}, {"verify", "--pattern", "ff", "--bytes", "4", "--repeat", "-1"}, 2},
      {"negative repeat", {}, {"stream", "@empty", "--repeat", "-1"}, 2},
      {"negative seed", {}, {"send", "--pattern", "prbs", "--bytes", "4", "--seed", "-1"}, 2},
      {"16-bit verify of three words", {}, {"verify", "--pattern", "ff", "--bytes", "6", "--width16"}, 2},
      {"verify of a part word", {}, {"verify", "--pattern", "ff", "--bytes", "7"}, 2},
      {"empty log path", {}, {"stream", "@empty", "--log", ""}, 2},
      {"empty transfers path", {}, {"stream", "@empty", "--transfers", ""}, 2},
      {"empty errors path", {}, {"verify", "--pattern", "ff", "--bytes", "4", "--errors", ""}, 2},
#if !defined(_WIN32) // on Windows the default is the DLL beside the program
      {"no driver named", {{"KELM_DRIVER", ""}}, {"dma-size"}, 3},
#endif
      {"driver not found", {{"KELM_DRIVER", "@missing.so"}}, {"send", "--pattern", "ff", "--bytes", "4"}, 3},
      {"board absent", {{"KELM_SIM_ABSENT", "1"}}, {"send", "--pattern", "ff", "--bytes", "4"}, 3},
      {"board absent, stream", {{"KELM_SIM_ABSENT", "1"}}, {"stream", "@empty"}, 3},
      {"not ready", {{"KELM_SIM_NOT_READY", "1"}}, {"verify", "--pattern", "ff", "--bytes", "4"}, 3},
      {"empty stream file", {}, {"stream", "@empty"}, 1},
      {"read-back refused",
       {{"KELM_SIM_READBACK_FAIL", "1"}},
       {"verify", "--pattern", "ff", "--bytes", "8"},
       1},
      {"capture refused", {{"KELM_SIM_READBACK_FAIL", "1"}}, {"capture", "--bytes", "8", "--out", "@cap"}, 1},
      {"unreadable pattern file", {}, {"send", "--pattern", "file:@missing", "--bytes", "4"}, 1},
      {"verified", {}, {"verify", "--pattern", "aa55", "--bytes", "100"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BenchProcess bench;
        // Made for every case so that "@empty" names a real file of no bytes; "@missing" is never
        // created.
        std::FILE* empty = std::fopen(bench.file("empty").c_str(), "wb");
        std::fclose(empty);
        // The mark may stand inside a word: "file:@missing" keeps its "file:" and only the rest
        // becomes a path. Words without the mark pass through unchanged.
        auto resolve = [&](std::string s) {
            // "@name": a file of the test's own folder.
            const std::size_t at = s.find('@');
            return at == std::string::npos ? s : s.substr(0, at) + bench.file(s.substr(at + 1));
        };
        // Environment values are resolved too, because the driver path of the "driver not found"
        // case also uses the mark.
        for (const auto& [name, value] : c.env)
            bench.env[name] = resolve(value);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(resolve(a));
        const BenchResult r = bench.run(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // Both statuses are decided before a transfer begins, so the sink must be empty. Status 1
        // is left out because it can also come from the transfer itself.
        if (c.status == 3 || c.status == 2) {
            EXPECT_EQ(bench.sink(), "") << "nothing sent";
        }
    }
}

TEST(BenchFiles, AnExistingFileIsWrittenOverOnlyWithOverwrite)
{
    const struct
    {
        const char* option;
        std::vector<std::string> args;
        const char* statusWith; // with --overwrite
    } cases[] = {
        {"--log", {"stream", "@data.bin"}, "ok"},
        {"--transfers", {"stream", "@data.bin"}, "ok"},
        {"--errors", {"verify", "--pattern", "ramp32", "--bytes", "100"}, "mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        BenchProcess bench;
        bench.env["KELM_SIM_READBACK_CORRUPT"] = "0x10"; // one bad word for --errors to write
        writeStreamFile(bench.file("data.bin"), 1000);
        const std::string taken = bench.file("taken.txt");
        // The temporary stream is destroyed at the end of the statement, so the text is on disk
        // before the first run.
        std::ofstream(taken) << "keep me";
        std::vector<std::string> args = {"--json"};
        for (const std::string& a : c.args)
            args.push_back(a[0] == '@' ? bench.file(a.substr(1)) : a);
        // The option under test and its path go last, so the second run can repeat the same
        // arguments with only --overwrite added.
        args.insert(args.end(), {c.option, taken});

        const BenchResult refused = bench.run(args);
        EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
        const Json o = jsonOf(refused.out);
        EXPECT_EQ(str(o, "status"), "failed");
        EXPECT_NE(str(o, "error").find(taken), std::string::npos) << str(o, "error");
        EXPECT_EQ(readWhole(taken), "keep me");
        EXPECT_EQ(bench.traceText(), "") << "refused before the board is asked anything";

        args.push_back("--overwrite");
        const BenchResult written = bench.run(args);
        // The --errors case expects "mismatch" because the corrupted byte still fails the verify;
        // what matters is that the file was written. The stream cases read nothing back, so the
        // corruption leaves them "ok".
        EXPECT_EQ(str(jsonOf(written.out), "status"), c.statusWith) << written.out << written.err;
        EXPECT_NE(readWhole(taken), "keep me");
        EXPECT_NE(bench.traceText(), "");
    }
}

TEST(BenchJson, EverySummaryIsOneJsonObject)
{
    // One process object serves all the runs below, so an environment setting made for one of them
    // stays in force for those after it.
    BenchProcess bench;
    const std::string path = writeStreamFile(bench.file("stream.bin"), 0x12345);
#if defined(_WIN32)
    const std::string quoted = path; // no quotes in Windows names: its backslashes are escaped
#else
    // Quotes and spaces in the name prove that the summary escapes it: an unescaped quote would
    // end the JSON string early and the parse would fail.
    const std::string quoted = bench.file("a \"quoted\" name");
    std::rename(path.c_str(), quoted.c_str());
#endif

    BenchResult r = bench.run({"--json", "stream", quoted});
    ASSERT_EQ(r.status, 0) << r.err;
    Json o = jsonOf(r.out);
    EXPECT_EQ(str(o, "command"), "stream");
    EXPECT_EQ(str(o, "status"), "ok");
    EXPECT_EQ(str(o, "file"), quoted);
    EXPECT_EQ(num(o, "bytes"), 0x12345);
    EXPECT_EQ(num(o, "pieces"), 1);
    EXPECT_GE(num(o, "seconds"), 0);
    EXPECT_GE(num(o, "mb_per_s"), 0);

    r = bench.run({"send", "--pattern", "ramp16", "--bytes", "400", "--json"});
    o = jsonOf(r.out);
    EXPECT_EQ(str(o, "command"), "send");
    EXPECT_EQ(str(o, "pattern"), "ramp16");
    EXPECT_EQ(num(o, "bytes"), 0x400);

    r = bench.run({"--json", "dma-size", "1800000"});
    o = jsonOf(r.out);
    EXPECT_EQ(str(o, "command"), "dma-size");
    EXPECT_EQ(num(o, "dma_size"), 0x1800000);

    r = bench.run({"--json", "verify", "--pattern", "ff", "--bytes", "20"});
    o = jsonOf(r.out);
    // 0x20 is 32 bytes, or 8 words of four bytes.
    EXPECT_EQ(num(o, "words"), 8);
    EXPECT_EQ(num(o, "bad_words"), 0);
    // A clean verify leaves the key out, so a reader can tell "no mismatch" from a mismatch at
    // offset 0.
    EXPECT_FALSE(o.contains("first_offset"));

    bench.env["KELM_SIM_READBACK_FAIL"] = "1";
    r = bench.run({"--json", "verify", "--pattern", "ff", "--bytes", "20"});
    EXPECT_EQ(r.status, 1);
    o = jsonOf(r.out);
    // With the read-back refused no word can be confirmed, so all 8 count as bad and the first is
    // at offset 0.
    EXPECT_EQ(num(o, "bad_words"), 8);
    EXPECT_EQ(num(o, "first_offset"), 0);
    EXPECT_TRUE(o.contains("got") && o["got"].is_null()) << "no word came back";

    bench.env["KELM_SIM_ABSENT"] = "1";
    r = bench.run({"--json", "capture", "--bytes", "10", "--out", bench.file("cap")});
    EXPECT_EQ(r.status, 3);
    o = jsonOf(r.out);
    EXPECT_EQ(str(o, "status"), "no-board");
    EXPECT_EQ(str(o, "error"), "Could not open the device");
}

TEST(BenchCapture, WordsReadBackAreAskedOneCallEach)
{
    // A fresh simulated board holds no read-back data: every word is refused.
    BenchProcess bench;
    // 0xD is 13 bytes, which is three whole words; the odd byte at the end is not asked for.
    const BenchResult r = bench.run({"capture", "--bytes", "D", "--out", bench.file("cap")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readWhole(bench.file("cap")), "");
    Calls reads;
    for (const std::string& line : bench.trace())
        if (line.rfind("ReadBufferWord", 0) == 0)
            reads.push_back(line);
    // Three equal lines: a refused word neither ends the capture early nor is asked for again.
    EXPECT_EQ(reads, Calls(3, "ReadBufferWord(0, 1, 28) = 0"));
}

TEST(BenchJson, ANonAsciiPathIsTakenWholeAndTheSummaryIsUtf8)
{
    BenchProcess bench;
    // "측정 데이터 µ.bin": Hangul and a sign outside ASCII, in a path kelm-bench reads.
    const std::string name =
        bench.file("\xEC\xB8\xA1\xEC\xA0\x95 \xEB\x8D\xB0\xEC\x9D\xB4\xED\x84\xB0 \xC2\xB5.bin");
    {
        // u8path takes the bytes as UTF-8 on every platform, where a plain narrow string would be
        // read in the local code page on Windows. The inner scope closes the file before the run
        // reads it.
        std::ofstream out(std::filesystem::u8path(name), std::ios::binary);
        out << std::string(1000, 'k');
    }
    const BenchResult r = bench.run({"--json", "stream", name});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(str(jsonOf(r.out), "file"), name) << "the JSON holds the path in UTF-8";
    EXPECT_EQ(bench.sink(), std::string(1000, 'k'));
}

} // namespace
} // namespace kelm::test
