// kelm-bench's record of a long run on the simulated board: the log's rows as
// the run goes, a stall made with KELM_SIM_PAUSE, the figures against the sink,
// the per-transfer CSV, the lab record, and the rule of files it writes.
#include "tests/cli/bench_process.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace kelm::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

Json jsonOf(const std::string& out)
{
    const Json doc = Json::parse(out, nullptr, false);
    EXPECT_TRUE(doc.is_object()) << out;
    return doc.is_object() ? doc : Json::object();
}

std::vector<Json> rowsOf(const std::string& path)
{
    std::vector<Json> rows;
    for (const std::string& line : linesOf(readWhole(path)))
        rows.push_back(jsonOf(line));
    return rows;
}

// The rows of one kind.
std::vector<Json> rowsNamed(const std::vector<Json>& rows, const char* kind)
{
    std::vector<Json> out;
    for (const Json& row : rows)
        if (row.value("row", "") == kind)
            out.push_back(row);
    return out;
}

TEST(BenchLog, AStallMadeOnPurposeIsRowsOfZeroAndTheWorstIntervalAtItsTime)
{
    BenchProcess bench;
    // About 410 µs for each transfer of 4096 bytes: a few MB a second into the sink
    // and the per-transfer file, which go to the disk with each row, so that the
    // rows' syncs are short on a busy disk too.
    bench.env["KELM_SIM_RATE"] = "10";
    // No progress from 0.9 s to 1.9 s after the first send, which is at the rows'
    // time 0: the pause begins and ends inside an interval, so that a done report
    // seen just before it but counted a little later cannot land in its rows.
    bench.env["KELM_SIM_PAUSE"] = "0.9:1";
    bench.env["KELM_SIM_TRACE"] = "";
    const std::string log = bench.file("run.jsonl"), csv = bench.file("transfers.csv");
    const BenchResult r = bench.run({"--json", "send", "--pattern", "aa55", "--bytes", "1000", "--endless",
                                     "3", "--interval", "0.25", "--log", log, "--transfers", csv});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Json summary = jsonOf(r.out);
    const std::vector<Json> rows = rowsOf(log);
    ASSERT_GE(rows.size(), 3u);

    // Header first, with the lab record; the summary row last, equal to the summary.
    const Json& header = rows.front();
    EXPECT_EQ(header.value("row", ""), "header");
    const Json& lab = header["lab"];
    EXPECT_EQ(lab["program"], "kelm-bench");
    EXPECT_NE(lab.value("command_line", "").find("--log " + log), std::string::npos) << lab;
    EXPECT_TRUE(std::regex_match(lab["driver"].value("sha256", ""), std::regex("[0-9a-f]{64}"))) << lab;
    EXPECT_EQ(lab["driver"]["size"], fs::file_size(std::getenv("KELM_SIM_LIBRARY")));
    EXPECT_EQ(lab["dma_size"], 0x1000000);
    EXPECT_EQ(summary["lab"], lab);
    Json last = rows.back();
    EXPECT_EQ(last.value("row", ""), "summary");
    last.erase("row");
    EXPECT_EQ(last, summary);

    // One row for each interval, none missing, the last part of one last.
    const std::vector<Json> intervals = rowsNamed(rows, "interval");
    ASSERT_EQ(intervals.size() + 2, rows.size());
    ASSERT_GE(intervals.size(), 13u);
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i + 1 < intervals.size(); ++i) {
        EXPECT_DOUBLE_EQ(intervals[i]["t"].get<double>(), 0.25 * double(i + 1)) << intervals[i];
        bytes += intervals[i]["bytes"].get<std::uint64_t>();
    }
    bytes += intervals.back()["bytes"].get<std::uint64_t>();
    EXPECT_EQ(bytes, summary["bytes"]);
    EXPECT_EQ(intervals.back()["transfers"], summary["transfers"]);

    // The pause: the intervals inside it, from 1 s to 1.75 s, completed nothing.
    std::vector<double> zeros;
    for (const Json& row : intervals)
        if (row["bytes"] == 0 && row["t"].get<double>() <= 2.25)
            zeros.push_back(row["t"].get<double>());
    ASSERT_GE(zeros.size(), 3u);
    EXPECT_LE(zeros.front(), 1.25);
    EXPECT_GE(zeros.front(), 0.75);
    const Json& worst = summary["intervals"]["worst"];
    EXPECT_EQ(worst["mb_per_s"], 0.0);
    EXPECT_EQ(worst["t"].get<double>(), zeros.front());
    EXPECT_EQ(summary["intervals"]["min_mb_per_s"], 0.0);
    // The first transfer sent in the pause waits for nearly all of it.
    EXPECT_GE(summary["timing"]["send_to_done"]["max"].get<double>(), 0.75) << "the transfer in the pause";

    // The sink got every transfer sent: those completed and the one the end cut
    // short, if the end came before any poll saw the last one done.
    const std::uint64_t transfers = summary["transfers"].get<std::uint64_t>();
    const std::vector<std::string> csvRows = linesOf(readWhole(csv));
    ASSERT_GE(csvRows.size(), transfers + 1);
    const std::uint64_t cut = csvRows.size() - transfers - 1;
    ASSERT_LE(cut, 1u);
    EXPECT_EQ(bench.sink().size(), (transfers + cut) * 4096);
    EXPECT_EQ(csvRows[0], "transfer,sent_s,send_call_s,send_to_done_s,idle_gap_s,bytes,send_result");
    EXPECT_TRUE(std::regex_match(csvRows[2], std::regex(R"(1,[0-9.]+,[0-9.]+,[0-9.]+,[0-9.]+,4096,1)")))
        << csvRows[2];
    if (cut == 1)
        EXPECT_TRUE(std::regex_match(csvRows.back(), std::regex(R"([0-9]+,[0-9.]+,[0-9.]+,,[0-9.]*,4096,1)")))
            << "the last, cut short, never seen done: " << csvRows.back();
    else
        EXPECT_TRUE(
            std::regex_match(csvRows.back(), std::regex(R"([0-9]+,[0-9.]+,[0-9.]+,[0-9.]+,[0-9.]*,4096,1)")))
            << "the last, seen done before the end, counted: " << csvRows.back();
}

TEST(BenchLog, StreamAndVerifyRowsCountWhatTheBoardCompletedAndTheBadWords)
{
    BenchProcess bench;
    bench.env["KELM_SIM_TRACE"] = "";
    const std::string file = writeStreamFile(bench.file("data.bin"), 0x2800000); // two pieces
    BenchResult r =
        bench.run({"--json", "stream", file, "--repeat", "2", "--log", bench.file("stream.jsonl")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<Json> rows = rowsOf(bench.file("stream.jsonl"));
    std::uint64_t bytes = 0;
    for (const Json& row : rowsNamed(rows, "interval"))
        bytes += row["bytes"].get<std::uint64_t>();
    EXPECT_EQ(bytes, 2u * 0x2800000);
    EXPECT_EQ(rows.back()["timing"]["send_to_done"]["count"], 4);
    EXPECT_EQ(rows.back()["timing"]["idle_gap"]["count"], 3);

    bench.env["KELM_SIM_READBACK_CORRUPT"] = "0x10";
    r = bench.run({"--json", "verify", "--pattern", "ramp32", "--bytes", "1000", "--repeat", "3", "--log",
                   bench.file("verify.jsonl")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    rows = rowsOf(bench.file("verify.jsonl"));
    const std::vector<Json> intervals = rowsNamed(rows, "interval");
    ASSERT_FALSE(intervals.empty());
    EXPECT_EQ(intervals.back()["errors"], 3) << "one bad word in each round";
    EXPECT_EQ(intervals.back()["transfers"], 3);
    EXPECT_EQ(rows.back()["status"], "mismatch");
    EXPECT_EQ(rows.back()["lines"].size(), 32u);
    EXPECT_FALSE(rows.back()["timing"].contains("idle_gap")) << "rounds do not follow each other";
}

TEST(BenchLog, TheLogFollowsTheRuleOfFilesKelmBenchWrites)
{
    BenchProcess bench;
    ASSERT_EQ(::mkfifo(bench.file("fifo").c_str(), 0600), 0);
    std::ofstream(bench.file("someone_elses")) << "keep me";
    fs::create_symlink(bench.file("someone_elses"), bench.file("link"));
    for (const char* name : {"fifo", "link"})
        for (const char* option : {"--log", "--transfers"}) {
            SCOPED_TRACE(std::string(option) + " " + name);
            bench.start({"--json", "stream", bench.file("someone_elses"), option, bench.file(name)});
            ASSERT_TRUE(bench.endsWithin(std::chrono::seconds(60))) << "it waited on the FIFO";
            const BenchResult r = bench.finish();
            EXPECT_EQ(r.status, 1) << r.out;
            const std::string error = jsonOf(r.out).value("error", "");
            EXPECT_TRUE(error.find("Not a regular file but a FIFO") != std::string::npos ||
                        error.find("A symbolic link, which is never followed") != std::string::npos)
                << error;
            EXPECT_EQ(bench.traceText().find("SendData"), std::string::npos) << "refused before the board";
        }
    EXPECT_EQ(readWhole(bench.file("someone_elses")), "keep me");

    // A run that never reached the board makes no log; the options are checked.
    bench.env["KELM_SIM_ABSENT"] = "1";
    BenchResult r = bench.run(
        {"send", "--pattern", "ff", "--bytes", "100", "--endless", "1", "--log", bench.file("none.jsonl")});
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(fs::exists(bench.file("none.jsonl")));
    r = bench.run({"send", "--pattern", "ff", "--bytes", "100", "--log", bench.file("none.jsonl")});
    EXPECT_EQ(r.status, 2) << "--log needs --endless on send";
    r = bench.run({"stream", bench.file("someone_elses"), "--interval", "0"});
    EXPECT_EQ(r.status, 2);
}

} // namespace
} // namespace kelm::test
