// kelm-bench's checks on a simulated board with the faults they exist for: a
// stuck line, a flipping line, read-back data that a send left stale; the table
// of lines and the CSV of bad words; the pass/fail limits.
#include "tests/cli/bench_json.h"
#include "tests/cli/bench_process.h"

#include <nlohmann/json.hpp>

#include <bitset>

namespace kelm::test {
namespace {

using Json = nlohmann::json;

// Parses with exceptions off, so output that is not JSON comes back as a discarded value instead
// of a throw. That fails the EXPECT, which prints both streams, and the empty object returned then
// lets callers go on using value() with defaults, which would throw on a non-object.
Json jsonOf(const BenchResult& r)
{
    const Json doc = Json::parse(r.out, nullptr, false);
    EXPECT_TRUE(doc.is_object()) << r.out << r.err;
    return doc.is_object() ? doc : Json::object();
}

// Matches on the entry's own "line" number, not its position. A missing table counts as empty, and
// the text for no match is a result that cases may expect, as for a board that is not there.
std::string verdictOf(const Json& o, int line)
{
    for (const Json& l : o.value("lines", Json::array()))
        if (l.value("line", -1) == line)
            return l.value("verdict", "");
    return "(no such line)";
}

// Several simulated boards, a fault named for one of them: --board picks the
// board, and only its own fault is found; a board that is not there is none.
TEST(BenchVerifyLines, OfSeveralBoardsEachHasItsOwnFaults)
{
    // Two boards are simulated, so indices 0 and 1 exist and 2 does not. Only board 1 gets the
    // stuck line, so board 0 passing shows that a fault set for one board does not leak into
    // another.
    const struct
    {
        const char* board;
        int exit;
        const char* status;
        const char* line27;
    } cases[] = {
        {"0", 0, "ok", "ok"},
        {"1", 1, "mismatch", "stuck at 0"},
        {"2", 3, "no-board", "(no such line)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("board ") + c.board);
        BenchProcess bench;
        bench.env["KELM_SIM_BOARDS"] = "2";
        bench.env["KELM_SIM_1_STUCK"] = "27:0";
        const BenchResult r = bench.run(
            {"--json", "--board", c.board, "verify", "--pattern", "prbs", "--bytes", "400", "--seed", "7"});
        EXPECT_EQ(r.status, c.exit) << r.err;
        const Json o = jsonOf(r);
        EXPECT_EQ(o.value("status", ""), c.status);
        EXPECT_EQ(verdictOf(o, 27), c.line27);
        // The first traced call must open the board asked for: for "2" that is OpenBoard(2) = -1,
        // for the other two a result of 1.
        EXPECT_EQ(bench.trace().front(),
                  std::string("OpenBoard(") + c.board + ") = " + (c.exit == 3 ? "-1" : "1"));
    }
}

TEST(BenchVerifyLines, EachSimulatedFaultIsFoundOnItsLine)
{
    const struct
    {
        const char* what;
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        int line;
        const char* verdict;
        // Entries expected in the table: 32, or 16 when --width16 is given.
        int lines;
    } cases[] = {
        {"stuck at 0",
         {{"KELM_SIM_STUCK", "27:0"}},
         {"--pattern", "prbs", "--bytes", "1000000"},
         27,
         "stuck at 0",
         32},
        {"stuck at 1",
         {{"KELM_SIM_STUCK", "0:1"}},
         {"--pattern", "walk0", "--bytes", "10000"},
         0,
         "stuck at 1",
         32},
        {"flipping",
         {{"KELM_SIM_FLIP", "9:0.05"}},
         {"--pattern", "prbs", "--bytes", "40000"},
         9,
         "flipping",
         32},
        {"16-bit, stuck at 1",
         {{"KELM_SIM_STUCK", "3:1"}},
         {"--pattern", "walk1", "--bytes", "10000", "--width16"},
         3,
         "stuck at 1",
         16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so one case's fault variables cannot reach the next.
        BenchProcess bench;
        bench.env["KELM_SIM_TRACE"] = ""; // a word a call: no need to trace them
        for (const auto& [k, v] : c.env)
            bench.env[k] = v;
        std::vector<std::string> args = {"--json", "verify"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BenchResult r = bench.run(args);
        EXPECT_EQ(r.status, 1) << r.err;
        const Json o = jsonOf(r);
        EXPECT_EQ(o.value("status", ""), "mismatch");
        ASSERT_EQ(o.value("lines", Json::array()).size(), static_cast<std::size_t>(c.lines));
        for (int line = 0; line < c.lines; ++line)
            EXPECT_EQ(verdictOf(o, line), line == c.line ? c.verdict : "ok") << "line " << line;
    }
}

TEST(BenchVerifyLines, APatternThatNeverDrivesSomeLinesSaysSoAndPasses)
{
    BenchProcess bench;
    bench.env["KELM_SIM_TRACE"] = "";
    const BenchResult r = bench.run({"--json", "verify", "--pattern", "ramp32", "--bytes", "2000000"});
    EXPECT_EQ(r.status, 0) << r.err;
    const Json o = jsonOf(r);
    for (int line = 0; line < 32; ++line)
        EXPECT_EQ(verdictOf(o, line), line >= 23 ? "not exercised" : "ok") << "line " << line;
}

TEST(BenchVerifyRounds, AVerifyThatCompletedNoRoundFails)
{
    BenchProcess bench;
    // With a line stuck, a round that did run could end in a mismatch; expecting "failed" below
    // keeps the two outcomes apart.
    bench.env["KELM_SIM_STUCK"] = "3:0";
    // Over before its first round began.
    const BenchResult r =
        bench.run({"--json", "verify", "--pattern", "walk1", "--bytes", "100", "--for", "1e-9"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const Json o = jsonOf(r);
    // The default of -1 makes a missing key fail here instead of passing as 0 rounds.
    EXPECT_EQ(o.value("rounds", -1), 0);
    EXPECT_EQ(o.value("status", ""), "failed");
    EXPECT_EQ(bench.traceText().find("SendReadBack"), std::string::npos);
}

TEST(BenchVerifyLines, WordsNeverDeliveredAreMissingAndNoBitErrorRateIsGiven)
{
    BenchProcess bench;
    bench.env["KELM_SIM_READBACK_FAIL"] = "1";
    const BenchResult r = bench.run({"--json", "verify", "--pattern", "ff", "--bytes", "10"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const Json o = jsonOf(r);
    // Hex 10 is 16 bytes, or 4 words. None come back, so all 4 are missing, and missing words
    // count as bad too.
    EXPECT_EQ(o.value("words", 0), 4);
    EXPECT_EQ(o.value("words_read_back", -1), 0);
    EXPECT_EQ(o.value("missing_words", 0), 4);
    EXPECT_EQ(o.value("bad_words", 0), 4);
    // This has to be an ASSERT, because operator[] on a const object is undefined for a missing
    // key. The key must be present but null: with no word compared there is nothing to divide by,
    // and a 0 would read as a perfect result.
    ASSERT_TRUE(o.contains("bit_error_rate"));
    EXPECT_TRUE(o["bit_error_rate"].is_null()) << o["bit_error_rate"];
    // The variables stay set on the same object, so this run meets the same failure and checks the
    // text report.
    const std::string text = bench.run({"verify", "--pattern", "ff", "--bytes", "10"}).out;
    EXPECT_NE(text.find("0 words read back, 4 missing"), std::string::npos) << text;
    EXPECT_NE(text.find("bit error rate none"), std::string::npos) << text;
}

TEST(BenchVerifyRounds, StaleReadBackDataFailsTheNextRound)
{
    BenchProcess bench;
    bench.env["KELM_SIM_READBACK_STALE"] = "1"; // every read-back send after the first is ignored
    const BenchResult r = bench.run(
        {"--json", "verify", "--pattern", "prbs", "--bytes", "1000", "--seed", "77", "--repeat", "3"});
    EXPECT_EQ(r.status, 1) << r.err;
    const Json o = jsonOf(r);
    EXPECT_EQ(o.value("seed", 0), 77);
    EXPECT_EQ(o.value("rounds", 0), 3);
    // Rounds count from 0. Round 0 reads back its own data; rounds 1 and 2 get round 0's data
    // again, which no longer matches because each round sends different data. So the first failure
    // is round 1, and two of the three fail.
    EXPECT_EQ(o.value("first_failed_round", -1), 1);
    EXPECT_EQ(o.value("failed_rounds", 0), 2);

    // The same board without the fault: every round passes on its own data.
    bench.env["KELM_SIM_READBACK_STALE"] = "";
    const BenchResult clean = bench.run(
        {"--json", "verify", "--pattern", "prbs", "--bytes", "1000", "--seed", "77", "--repeat", "3"});
    // Shows that the failures above came from the stale data and not from the seed or the repeat
    // count.
    EXPECT_EQ(clean.status, 0) << clean.out;
}

TEST(BenchVerifyErrors, TheCsvAndTheTableOfLinesAgree)
{
    BenchProcess bench;
    bench.env["KELM_SIM_TRACE"] = "";
    bench.env["KELM_SIM_FLIP"] = "12:0.1";
    // Hex 4000 bytes are 4096 words, fewer than the cap on logged rows, so each bad word gets its
    // row.
    const BenchResult r = bench.run({"--json", "verify", "--pattern", "prbs", "--bytes", "4000", "--seed",
                                     "5", "--errors", bench.file("errors.csv"), "--max-logged", "100000"});
    EXPECT_EQ(r.status, 1);
    const Json o = jsonOf(r);
    const std::vector<std::string> rows = linesOf(readWhole(bench.file("errors.csv")));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "round,offset,expected,got,xor");
    EXPECT_EQ(rows.size() - 1, o.value("bad_words", 0u));
    EXPECT_EQ(o.value("errors_not_logged", 1u), 0u);
    std::uint64_t onLine12 = 0, elsewhere = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::uint32_t x =
            static_cast<std::uint32_t>(std::stoul(rows[i].substr(rows[i].rfind(',') + 1), nullptr, 16));
        onLine12 += (x >> 12) & 1u;
        // Clears bit 12 and counts the bits left, so an error on another line shows up in this
        // sum.
        elsewhere += std::bitset<32>(x & ~(1u << 12)).count();
    }
    EXPECT_EQ(onLine12, o["lines"][12].value("bit_errors", 0u));
    EXPECT_EQ(elsewhere, 0u);

    // Capped: the rows up to the cap, and the count of those left out.
    const BenchResult capped =
        bench.run({"--json", "verify", "--pattern", "prbs", "--bytes", "4000", "--seed", "5", "--errors",
                   bench.file("capped.csv"), "--max-logged", "3"});
    const Json c = jsonOf(capped);
    // The header and three rows.
    EXPECT_EQ(linesOf(readWhole(bench.file("capped.csv"))).size(), 4u);
    // The subtraction is unsigned, so it makes sense only with at least 3 bad words, which a log
    // filled to its cap implies.
    EXPECT_EQ(c.value("errors_not_logged", 0u), c.value("bad_words", 0u) - 3);
}

TEST(BenchLimits, EachLimitPassesAtItsValueAndFailsJustOutside)
{
    // One corrupted byte: exactly one bad word.
    const EndingCase cases[] = {
        {"one bad word allowed",
         {"verify", "--pattern", "ramp32", "--bytes", "100", "--max-bad-words", "1"},
         "ok",
         0},
        {"none allowed",
         {"verify", "--pattern", "ramp32", "--bytes", "100", "--max-bad-words", "0"},
         "mismatch",
         1},
        {"rate far above the board's",
         {"send", "--pattern", "ff", "--bytes", "100", "--min-mbps", "1e9"},
         "below-limit",
         1},
        {"a rate any board reaches", {"stream", "@small.bin", "--min-mbps", "0.000001"}, "ok", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BenchProcess bench;
        // Set for every case, though the stream case still expects "ok": corrupt read-back data
        // must not affect a run judged by its rate.
        bench.env["KELM_SIM_READBACK_CORRUPT"] = "0x10";
        writeStreamFile(bench.file("small.bin"), 1000);
        std::vector<std::string> args = {"--json"};
        // An argument starting with @ is replaced by the path from bench.file(), which is known
        // only once this case's object exists: "@small.bin" becomes the file written just above.
        for (const std::string& a : c.args)
            args.push_back(a[0] == '@' ? bench.file(a.substr(1)) : a);
        const BenchResult r = bench.run(args);
        EXPECT_EQ(r.status, c.exit) << r.out << r.err;
        EXPECT_EQ(jsonOf(r).value("status", ""), c.status);
    }
}

TEST(BenchSeed, ARunIsRepeatedExactlyWithItsSeed)
{
    BenchProcess bench;
    const BenchResult first = bench.run({"--json", "send", "--pattern", "prbs", "--bytes", "400"});
    // No seed was given, so the tool picks one and must report it. A missing key gives 0 and stops
    // at the next check; 0 is out of range because a PRBS started from all zeros would stay at
    // zero.
    const std::uint64_t seed = jsonOf(first).value("seed", 0u);
    ASSERT_GE(seed, 1u);
    ASSERT_LE(seed, 0x7FFFFFFFu);
    const std::string sent = bench.sink();
    // Hex again: 400 asks for 1024 bytes.
    ASSERT_EQ(sent.size(), 0x400u);

    const BenchResult again =
        bench.run({"send", "--pattern", "prbs", "--bytes", "400", "--seed", std::to_string(seed)});
    EXPECT_NE(again.out.find("seed " + std::to_string(seed)), std::string::npos) << again.out;
    // The sink holds the bytes of both runs, so an exact repeat shows as the first run's bytes
    // twice over.
    EXPECT_EQ(bench.sink(), sent + sent);
}

} // namespace
} // namespace kelm::test
