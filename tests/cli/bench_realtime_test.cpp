// kelm-bench --realtime on the simulated board: refused, the run goes on and
// says so; the lab record states the scheduling every run had, and the report
// shows it; a run at real-time priority still ends on its time limit, on a
// transfer that never finishes, and on every stop signal, through the exit
// sequence.
//
// The refusal is the kernel's own: the child's RLIMIT_RTPRIO is 0 and, where
// the test runs as root, CAP_SYS_NICE is taken from it (tests/support/
// realtime_permission.h), so that the test needs no other user and no hook in
// the program. Windows gives HIGH_PRIORITY_CLASS to every user: there is no
// refusal to make there.
#include "tests/cli/bench_process.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <string>
#include <vector>

namespace kelm::test {
namespace {

using Json = nlohmann::ordered_json;
using Calls = std::vector<std::string>;

const Calls kExitSequence = {"CloseLogic(0) = 1", "InitBoard(0) = 1"};

Json jsonOf(const std::string& out)
{
    const Json doc = Json::parse(out, nullptr, false);
    EXPECT_TRUE(doc.is_object()) << out;
    return doc.is_object() ? doc : Json::object();
}

Calls lastTwo(const Calls& trace)
{
    return trace.size() < 2 ? trace : Calls(trace.end() - 2, trace.end());
}

// The commands that take --realtime, each short on the simulated board at rate
// 0; "FILE": a file of just over one piece in the bench's folder.
struct Command
{
    const char* what;
    std::vector<std::string> args;
};

const Command kRealtimeCommands[] = {
    {"endless send", {"send", "--pattern", "ramp8", "--bytes", "1000", "--endless", "0.2"}},
    {"stream", {"stream", "FILE"}},
    {"stream with read-ahead", {"stream", "FILE", "--read-ahead"}},
    {"verify", {"verify", "--pattern", "ramp32", "--bytes", "1000"}},
};

// The command's arguments for this bench, --json first if asked.
std::vector<std::string> argsFor(const BenchProcess& bench, const Command& c, bool json)
{
    std::vector<std::string> args;
    if (json)
        args.push_back("--json");
    for (const std::string& a : c.args)
        args.push_back(a == "FILE" ? writeStreamFile(bench.file("stream.bin"), 0x2000000 + 0x10) : a);
    return args;
}

// The scheduling of a run at normal priority, as the record names it.
Json normalScheduling()
{
#if defined(_WIN32)
    return {{"policy", "NORMAL_PRIORITY_CLASS"}, {"priority", 0}, {"memory_locked", false}};
#else
    return {{"policy", "SCHED_OTHER"}, {"priority", 0}, {"memory_locked", false}};
#endif
}

#if !defined(_WIN32)
// What each command's summary shows of the work done.
void expectTheWorkDone(const std::string& what, const Json& o)
{
    EXPECT_EQ(o.value("status", ""), "ok") << o;
    if (what == "endless send")
        EXPECT_GT(o.value("transfers", 0), 0) << o;
    else if (what == "verify")
        EXPECT_EQ(o.value("bad_words", -1), 0) << o;
    else
        EXPECT_EQ(o.value("bytes", std::uint64_t{0}), 0x2000010u) << o;
}

TEST(BenchRealtime, RefusedTheRunGoesOnAtItsPriorityAndSaysSo)
{
    for (const bool json : {true, false}) {
        for (const Command& c : kRealtimeCommands) {
            SCOPED_TRACE(std::string(c.what) + (json ? ", JSON" : ", words"));
            BenchProcess bench;
            bench.withoutRealtimePermission = true;
            std::vector<std::string> args = argsFor(bench, c, json);
            args.push_back("--realtime");
            const BenchResult r = bench.run(args);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(r.err.find("kelm-bench: --realtime: SCHED_FIFO was refused: Operation not permitted"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("the run goes on at the priority it had"), std::string::npos) << r.err;
            if (!json) {
                EXPECT_EQ(r.out.rfind(c.args[0] + ": ", 0), 0u) << r.out;
                continue;
            }
            const Json o = jsonOf(r.out);
            expectTheWorkDone(c.what, o);
            EXPECT_NE(o.value("realtime_refused", "").find("SCHED_FIFO was refused"), std::string::npos) << o;
            EXPECT_EQ(o["lab"]["scheduling"], normalScheduling()) << o;
        }
    }
}
#endif

// With and without --realtime the log's header and the summary state the same
// scheduling, the one the run had; the report shows it.
TEST(BenchRealtime, TheRecordStatesTheSchedulingTheRunHadAndTheReportShowsIt)
{
    for (const bool realtime : {false, true}) {
        SCOPED_TRACE(realtime ? "--realtime" : "normal priority");
        BenchProcess bench;
        const std::string log = bench.file("run.jsonl"), html = bench.file("report.html");
        std::vector<std::string> args = {"--json", "send",      "--pattern", "ramp8", "--bytes",
                                         "1000",   "--endless", "0.2",       "--log", log};
        if (realtime)
            args.push_back("--realtime");
        const BenchResult r = bench.run(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const Json summary = jsonOf(r.out);
        const Json header = jsonOf(linesOf(readWhole(log)).front());
        EXPECT_EQ(header["lab"]["scheduling"], summary["lab"]["scheduling"]) << header;

        Json expected = normalScheduling();
        if (realtime) {
#if defined(_WIN32)
            expected = {{"policy", "HIGH_PRIORITY_CLASS"}, {"priority", 15}, {"memory_locked", false}};
#else
            // Granted where this test may raise a thread's priority, as kelm-bench
            // may then; elsewhere refused, and the run said so.
            if (realtimeAllowed()) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
                const bool locked = false; // never under a sanitizer
#else
                const bool locked = !summary.contains("memory_lock_refused");
#endif
                expected = {{"policy", "SCHED_FIFO"}, {"priority", 80}, {"memory_locked", locked}};
            } else {
                EXPECT_TRUE(summary.contains("realtime_refused")) << summary;
            }
#endif
        }
        EXPECT_EQ(summary["lab"]["scheduling"], expected) << summary;

        ASSERT_EQ(bench.run({"report", log, "-o", html}).status, 0);
        const std::string page = readWhole(html);
        const std::string policy = expected["policy"].get<std::string>();
        EXPECT_NE(page.find("<tr data-key=\"scheduling.policy\"><th>scheduling.policy</th><td>" + policy +
                            "</td></tr>"),
                  std::string::npos)
            << page;
        EXPECT_NE(page.find("<th>scheduling.memory_locked</th><td>" +
                            std::string(expected["memory_locked"].get<bool>() ? "true" : "false") + "</td>"),
                  std::string::npos);
    }
}

// At real-time priority a transfer that never finishes still ends the run on
// its time limit, through the exit sequence, for every command that waits.
TEST(BenchRealtime, ARealtimeRunEndsOnTheTimeLimitOfATransferThatNeverFinishes)
{
    for (const Command& c : kRealtimeCommands) {
        SCOPED_TRACE(c.what);
        BenchProcess bench;
        bench.env["KELM_SIM_NEVER_DONE"] = "1";
        std::vector<std::string> args = argsFor(bench, c, true);
        if (c.args[0] == "send")
            args.back() = "3600"; // only the transfer's limit can end it
        args.insert(args.end(), {"--realtime", "--timeout", "0.3"});
        const BenchResult r = bench.run(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const Json o = jsonOf(r.out);
        EXPECT_EQ(o.value("status", ""), "timeout") << o;
        EXPECT_EQ(lastTwo(bench.trace()), kExitSequence);
    }
}

// --realtime is for the runs that wait for the board again and again: a single
// send does not take it, and says why before anything touches the board.
TEST(BenchRealtime, ASingleSendDoesNotTakeIt)
{
    BenchProcess bench;
    const BenchResult r = bench.run({"send", "--pattern", "ramp8", "--bytes", "1000", "--realtime"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("--realtime requires --endless"), std::string::npos) << r.err;
    EXPECT_TRUE(bench.trace().empty());
}

} // namespace
} // namespace kelm::test
