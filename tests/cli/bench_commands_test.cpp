// kelm-bench's table of commands as a user meets it: each name reaches its own
// command and no other, each --help lists that command's options and no
// other's, an unknown name is a usage error; the board's identity in every
// summary and log, and --board in every driver call.
#include "core/lab_record.h"
#include "core/step_table.h"
#include "tests/cli/bench_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelm::test {
namespace {

using Json = nlohmann::json;

Json jsonOf(const std::string& out)
{
    // With exceptions turned off, text that is not JSON gives a discarded value. That is not an
    // object, so the check below fails and prints the output in place of a parse exception.
    const Json o = Json::parse(out, nullptr, false);
    EXPECT_TRUE(o.is_object()) << out;
    return o;
}

// The driver operations in the simulated board's trace ("SendData(0, 1, 16) = 1").
std::set<std::string> operationsOf(const std::vector<std::string>& trace)
{
    // A set, because the tests ask which operations were made and not how often: a verify's many
    // ReadBufferWord lines become one entry.
    std::set<std::string> ops;
    for (const std::string& line : trace)
        ops.insert(line.substr(0, line.find('(')));
    return ops;
}

// "@name": a file of the test's own folder.
std::vector<std::string> resolved(const BenchProcess& bench, const std::vector<std::string>& args)
{
    std::vector<std::string> out;
    // Only a leading mark with something after it is replaced. "@." becomes the test's folder
    // itself, which the history and lab cases pass as a directory.
    for (const std::string& a : args)
        out.push_back(a.size() > 1 && a[0] == '@' ? bench.file(a.substr(1)) : a);
    return out;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A log of one interval, as --log writes it, for the report.
void writeLog(const std::string& path)
{
    writeFile(path, R"({"row":"header","command":"send","interval_s":1.0})"
                    "\n"
                    R"({"row":"interval","t":1.0,"bytes":10,"mb_per_s":1.0})"
                    "\n"
                    R"({"row":"summary","command":"send","status":"ok"})"
                    "\n");
}

// For each command: its arguments, the driver operations it makes the board
// see, a figure that its summary has (and, but for send's, no other command's)
// and its status (a capture with nothing sent before it gets no word).
struct CommandCase
{
    std::vector<std::string> args;
    std::set<std::string> ops; // of SendData, SendReadBack, SetDmaBufferSize, ReadBufferWord
    const char* ownKey;
    const char* status = "ok";
    // Needed where a good run has a status word other than "ok": accept ends with "pass" and exit
    // status 0, which the default rule would take for 1.
    int exit = -1; // -1: 0 for "ok", else 1
};

const std::map<std::string, CommandCase>& commandCases()
{
    // Keyed by the command's name, so the test can look up each entry of the command table. The
    // accept case expects SetDmaBufferSize because the one step of its plan is a dma-size command.
    static const std::map<std::string, CommandCase> cases{
        {"send", {{"send", "--pattern", "ff", "--bytes", "10"}, {"SendData"}, "send_result"}},
        {"stream", {{"stream", "@data.bin"}, {"SendData"}, "pieces"}},
        {"dma-size", {{"dma-size", "1000000"}, {"SetDmaBufferSize"}, "dma_size"}},
        {"capture",
         {{"capture", "--bytes", "8", "--out", "@cap.bin"}, {"ReadBufferWord"}, "delivered", "failed"}},
        {"verify",
         {{"verify", "--pattern", "aa55", "--bytes", "10"}, {"SendReadBack", "ReadBufferWord"}, "lines"}},
        {"report", {{"report", "@run.jsonl", "-o", "@run.html"}, {}, "rows"}},
        {"accept",
         {{"accept", "@plan.toml", "--record", "@r.json"}, {"SetDmaBufferSize"}, "verdict", "pass", 0}},
        {"compare", {{"compare", "@run.jsonl", "@run.jsonl"}, {}, "measurements"}},
        {"history", {{"history", "--records", "@.", "--rebuild"}, {}, "indexed"}},
        // No server at that port (and none on Windows): nothing pushed.
        {"lab",
         {{"lab", "push", "--db", "postgresql://kelm@127.0.0.1:1/none", "--from", "@."},
          {},
          "pushed",
          "failed"}},
    };
    return cases;
}

TEST(BenchCommands, EachNameReachesItsOwnCommandAndNoOther)
{
    // Calls outside this set, such as those that open or poll the board, are shared between
    // commands and say nothing about which one ran.
    const std::set<std::string> judged{"SendData", "SendReadBack", "SetDmaBufferSize", "ReadBufferWord"};
    for (const CommandDecl& command : commandTable()) {
        SCOPED_TRACE(command.name);
        const auto found = commandCases().find(command.name);
        // The loop runs over the program's own table, so a newly added command fails here until it
        // is given a case above.
        ASSERT_NE(found, commandCases().end()) << "a command without a case here";
        const CommandCase& c = found->second;
        BenchProcess bench;
        // The input files of all the cases are written for every command, so the setup need not
        // know which one is running.
        writeFile(bench.file("data.bin"), std::string(64, 'k'));
        writeLog(bench.file("run.jsonl"));
        // The smallest plan used here, one step that sets the buffer size. Its size is hexadecimal
        // as on the command line, so it matches the direct dma-size case.
        writeFile(bench.file("plan.toml"), "name = \"dma\"\nversion = \"1\"\n[[step]]\nname = \"dma\"\n"
                                           "command = \"dma-size\"\noptions = { size = \"1000000\" }\n");
        std::vector<std::string> args{"--json"};
        for (const std::string& a : resolved(bench, c.args))
            args.push_back(a);
        const BenchResult r = bench.run(args);
        // An explicit exit status wins; otherwise "ok" means 0 and any other status word means 1.
        EXPECT_EQ(r.status, c.exit >= 0 ? c.exit : std::string(c.status) == "ok" ? 0 : 1) << r.out << r.err;
        const Json o = jsonOf(r.out);
        EXPECT_EQ(o.value("command", ""), command.name);
        EXPECT_EQ(o.value("status", ""), c.status) << r.out;
        EXPECT_TRUE(o.contains(c.ownKey)) << r.out;
        for (const auto& [other, otherCase] : commandCases()) {
            // send's figure is skipped because stream and verify record their send results under
            // the same key.
            if (other != command.name && other != "send") {
                EXPECT_FALSE(o.contains(otherCase.ownKey)) << other << "'s figure in " << r.out;
            }
        }
        std::set<std::string> seen;
        for (const std::string& op : operationsOf(bench.trace()))
            if (judged.count(op))
                seen.insert(op);
        EXPECT_EQ(seen, c.ops);
        // This looks at the unfiltered trace, so even opening the board counts as a failure for
        // these commands.
        if (!command.step) {
            EXPECT_EQ(bench.trace(), std::vector<std::string>{}) << "the board is not asked for anything";
        }
    }
}

// The names in a --help's lists: "  --repeat UINT ..." gives "--repeat",
// "  -o,--out TEXT" gives "-o,--out", "  FILE TEXT REQUIRED" gives "FILE".
std::set<std::string> listedOptions(const std::string& help)
{
    std::set<std::string> names;
    for (const std::string& line : linesOf(help))
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
            // The name runs from column 2 to the next space: in "  --repeat UINT" the space is at
            // 10, so 8 characters are taken. A line with no further space is taken to its end.
            // Lines indented deeper than two spaces are skipped above.
            const std::string name = line.substr(2, line.find(' ', 2) - 2);
            // The help flag appears in the printed help but not among the declared options, so it
            // would upset the comparison.
            if (name != "-h,--help")
                names.insert(name);
        }
    return names;
}

TEST(BenchCommands, EveryHelpListsItsOwnOptionsOnly)
{
    for (const CommandDecl& command : commandTable()) {
        SCOPED_TRACE(command.name);
        BenchProcess bench;
        const BenchResult r = bench.run({command.name, "--help"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::string> declared;
        for (const OptionDecl& o : command.options)
            declared.insert(o.name);
        // Equal sets fail both for an option that the help leaves out and for one that belongs to
        // another command.
        EXPECT_EQ(listedOptions(r.out), declared) << r.out;
    }
    BenchProcess bench;
    const BenchResult r = bench.run({"--help"});
    std::set<std::string> listed;
    for (const OptionDecl& o : commonOptions())
        listed.insert(o.name);
    // The top-level help indents command names like options, so listedOptions picks up both and
    // the expected set needs both.
    for (const CommandDecl& command : commandTable())
        listed.insert(command.name);
    EXPECT_EQ(listedOptions(r.out), listed) << r.out;
}

TEST(BenchCommands, AnUnknownNameIsAUsageErrorThatRunsNothing)
{
    // Near misses of real names: another case, a shortened name, an added digit and an underscore
    // for a hyphen. None may be matched loosely to the command it resembles.
    for (const char* name : {"frobnicate", "Send", "sen", "verify2", "dma_size"}) {
        SCOPED_TRACE(name);
        BenchProcess bench;
        // The "send" here is the value of --serial and must not be taken for the command; the
        // first free word is the unknown name. The arguments after it would suit a real send, so
        // running one by mistake would show in the trace and the sink.
        const BenchResult r =
            bench.run({"--json", "--timeout", "5", "--serial", "send", name, "--pattern", "ff", "--bytes", "10"});
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_EQ(jsonOf(r.out).value("status", ""), "usage") << r.out;
        EXPECT_NE(jsonOf(r.out).value("error", "").find("unknown command \"" + std::string(name) + "\""),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(bench.trace(), std::vector<std::string>{}) << "the board is not asked for anything";
        EXPECT_EQ(bench.sink(), "");
    }
}

Json dutOf(const std::vector<std::string>& args, BenchProcess& bench, int status = 0)
{
    const BenchResult r = bench.run(args);
    EXPECT_EQ(r.status, status) << r.out << r.err;
    // A summary without the key gives null, which then fails the caller's comparison.
    return jsonOf(r.out).value("dut", Json());
}

TEST(BenchIdentity, EverySummaryAndLogNamesTheBoardAsGivenAndNothingInvented)
{
    {
        BenchProcess bench;
        const Json dut = dutOf({"--json", "--serial", "SN-1", "--part", "PK-8", "--station", "bench 3",
                                "--operator", "김 기사", "--stage", "burn-in", "dma-size"},
                               bench);
        // The board index is present although --board was not given: it defaults to 0 and is a
        // number, not a string.
        EXPECT_EQ(dut, (Json{{"serial", "SN-1"},
                             {"part", "PK-8"},
                             {"station", "bench 3"},
                             {"operator", "김 기사"},
                             {"stage", "burn-in"},
                             {"board", 0}}));
    }
    {
        // None given: null, but the station is this host's.
        BenchProcess bench;
        const Json dut = dutOf({"--json", "dma-size"}, bench);
        EXPECT_EQ(dut, (Json{{"serial", nullptr},
                             {"part", nullptr},
                             {"station", hostName()},
                             {"operator", nullptr},
                             {"stage", nullptr},
                             {"board", 0}}));
    }
    {
        // No board: the summary still says which was asked for.
        BenchProcess bench;
        bench.env["KELM_SIM_ABSENT"] = "1";
        // The expected exit status is 3, yet the summary must still be printed with the serial
        // number in it.
        EXPECT_EQ(dutOf({"--json", "send", "--pattern", "ff", "--bytes", "4", "--serial", "SN-9"}, bench, 3)
                      .value("serial", ""),
                  "SN-9");
    }
    {
        // The log's header and summary rows, and the report's summary.
        BenchProcess bench;
        writeFile(bench.file("data.bin"), std::string(64, 'k'));
        const BenchResult r = bench.run(
            {"--serial", "SN-2", "stream", bench.file("data.bin"), "--log", bench.file("run.jsonl")});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The log holds one JSON object per line, with the header first and the summary last, so
        // the two ends are the rows to check.
        const std::vector<std::string> rows = linesOf(readWhole(bench.file("run.jsonl")));
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(jsonOf(rows.front())["dut"]["serial"], "SN-2") << rows.front();
        EXPECT_EQ(jsonOf(rows.back())["dut"]["serial"], "SN-2") << rows.back();
        // The log was recorded without a stage, so "final" can only come from the option given to
        // the report command itself.
        EXPECT_EQ(dutOf({"--json", "report", bench.file("run.jsonl"), "--stage", "final"}, bench)["stage"],
                  "final");
    }
}

TEST(BenchBoard, TheIndexReachesTheDriverAndAnAbsentBoardIsNoBoard)
{
    {
        // Today's simulated board is board 0 alone.
        BenchProcess bench;
        const BenchResult r = bench.run({"--json", "--board", "1", "verify", "--pattern", "ff", "--bytes", "4"});
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        const Json o = jsonOf(r.out);
        EXPECT_EQ(o.value("status", ""), "no-board");
        EXPECT_EQ(o["dut"]["board"], 1);
        // The failed open is the whole trace: after the -1 nothing more is asked of the board, and
        // board 0 is not tried instead.
        EXPECT_EQ(bench.trace(), std::vector<std::string>{"OpenBoard(1) = -1"});
        EXPECT_EQ(bench.sink(), "");
    }
    {
        BenchProcess bench;
        const BenchResult r = bench.run({"dma-size", "--board", "0"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The two positions are equal only if the first bracket is followed at once by 0, so every
        // call must carry the index as its first argument. In "OpenBoard(0) = 1" both are 9.
        for (const std::string& call : bench.trace())
            EXPECT_EQ(call.find("(0"), call.find('(')) << call;
    }
    // 2147483648 is one more than the largest 32-bit signed integer. The empty string must be
    // refused too, and not read as board 0.
    for (const char* bad : {"-1", "x", "2147483648", ""}) {
        SCOPED_TRACE(bad);
        BenchProcess bench;
        EXPECT_EQ(bench.run({"--board", bad, "dma-size"}).status, 2);
        EXPECT_EQ(bench.trace(), std::vector<std::string>{});
    }
}

} // namespace
} // namespace kelm::test
