// kelm-bench report, looked at in a real browser: headless Chromium loads the
// report and gives back its DOM, whose plotted values (data- attributes) must be
// those of the log. A run on the simulated board, a log of days (downsampled),
// and a log cut short with markup in its texts.
#include "tests/cli/bench_process.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelm::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Tries the directories of PATH in order, in each one "chromium" before "chromium-browser", and
// returns the first path that exists. An empty result means there is no browser, which is what
// SKIP_WITHOUT_CHROMIUM tests for, so domOf must come after that macro.
std::string chromium()
{
    // getenv gives null when PATH is unset, and a stream cannot be built from null; an empty list
    // then finds nothing.
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        for (const char* name : {"chromium", "chromium-browser"})
            if (!dir.empty() && fs::exists(fs::path(dir) / name))
                return (fs::path(dir) / name).string();
    return {};
}

// The DOM that the browser built from the file.
std::string domOf(const BenchProcess& bench, const std::string& html)
{
    const std::string out = bench.file("dom.html");
    // The profile lies in the bench's own folder, so no user profile is read or changed. The
    // browser's messages go to a separate file, which keeps the DOM file pure and gives the
    // failure text below.
    const std::string command =
        chromium() + " --headless --no-sandbox --disable-gpu --user-data-dir=" + bench.file("profile") +
        " --dump-dom file://" + html + " > " + out + " 2> " + bench.file("chromium.err");
    EXPECT_EQ(std::system(command.c_str()), 0) << readWhole(bench.file("chromium.err"));
    const std::string dom = readWhole(out);
    // A zero exit status alone does not prove that a page was dumped, so the closing tag is looked
    // for as well.
    EXPECT_NE(dom.find("</html>"), std::string::npos) << "no page rendered";
    return dom;
}

// Every match's groups, in order.
std::vector<std::vector<std::string>> matches(const std::string& text, const std::string& pattern)
{
    std::vector<std::vector<std::string>> out;
    // The iterators refer to this regex and to the text without copying them, so both must outlive
    // the loop.
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        std::vector<std::string> groups;
        // Group 0 is the whole match and is left out: index 0 of a result is the pattern's first
        // parenthesis.
        for (std::size_t i = 1; i < it->size(); ++i)
            groups.push_back((*it)[i].str());
        out.push_back(groups);
    }
    return out;
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the test would run on.
#define SKIP_WITHOUT_CHROMIUM()                                                                              \
    if (chromium().empty())                                                                                  \
    GTEST_SKIP()                                                                                             \
        << "chromium is not installed (scripts/deps.sh test installs it): the report is not checked in a "   \
           "browser"

TEST(BenchReport, ARunOnTheSimulatedBoardRendersWithTheLogsValues)
{
    SKIP_WITHOUT_CHROMIUM();
    BenchProcess bench;
    bench.env["KELM_SIM_RATE"] = "2000";
    bench.env["KELM_SIM_TRACE"] = "";
    bench.env["KELM_SIM_SINK"] = "";
    const std::string log = bench.file("run.jsonl"), html = bench.file("run.html");
    BenchResult r = bench.run({"send", "--pattern", "prbs", "--bytes", "100000", "--endless", "1.5",
                               "--interval", "0.1", "--log", log});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = bench.run({"report", log, "-o", html});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string dom = domOf(bench, html);

    std::vector<Json> rows;
    for (const std::string& line : linesOf(readWhole(log)))
        rows.push_back(Json::parse(line));
    // A reference into the vector: adding to rows after this would leave it dangling.
    const Json& summary = rows.back();
    EXPECT_NE(dom.find("data-complete=\"true\""), std::string::npos);

    // The points are the interval rows (the run's last few milliseconds apart).
    const auto points = matches(dom, R"re(data-t="([0-9.e+-]+)" data-mb-per-s="([0-9.e+-]+)")re");
    std::vector<Json> intervals;
    for (const Json& row : rows)
        if (row["row"] == "interval")
            intervals.push_back(row);
    // 1.5 s at 0.1 s an interval is about 15 rows, so 14 leaves room for one missing. The page may
    // draw fewer points than the log has rows, but those drawn must be the log's first ones, in
    // order, since they are compared index by index.
    ASSERT_GE(points.size(), 14u);
    ASSERT_LE(points.size(), intervals.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_DOUBLE_EQ(std::stod(points[i][0]), intervals[i]["t"].get<double>());
        EXPECT_DOUBLE_EQ(std::stod(points[i][1]), intervals[i]["mb_per_s"].get<double>());
    }
    const auto mean = matches(dom, R"re(data-mean-mb-per-s="([0-9.e+-]+)")re");
    ASSERT_EQ(mean.size(), 1u);
    EXPECT_DOUBLE_EQ(std::stod(mean[0][0]), summary["intervals"]["mean_mb_per_s"].get<double>());

    // The histogram's bars are the summary's buckets.
    const std::size_t from = dom.find("<svg id=\"send-to-done\""), to = dom.find("</svg>", from);
    // Must stand before the substr below, which throws when its start is npos.
    ASSERT_NE(from, std::string::npos);
    const auto bars =
        matches(dom.substr(from, to - from),
                R"re(data-low="([0-9.e+-]+)" data-high="([0-9.e+-]+)" data-count="([0-9]+)")re");
    const Json& buckets = summary["timing"]["send_to_done"]["buckets"];
    ASSERT_EQ(bars.size(), buckets.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // A bucket is an array with its lower edge at 0 and its count at 2. Edges are compared
        // with a tolerance, counts exactly.
        EXPECT_NEAR(std::stod(bars[i][0]), buckets[i][0].get<double>(), 1e-15);
        EXPECT_EQ(std::stoull(bars[i][2]), buckets[i][2].get<std::uint64_t>());
    }

    // The lab record as a table.
    const auto sha =
        matches(dom, R"re(<tr data-key="driver.sha256"><th>driver.sha256</th><td>([0-9a-f]+)</td>)re");
    ASSERT_EQ(sha.size(), 1u);
    EXPECT_EQ(sha[0][0], summary["lab"]["driver"]["sha256"]);
}

TEST(BenchReport, ALogOfDaysIsDownsampledToPixelColumnsOnAnAxisInHours)
{
    SKIP_WITHOUT_CHROMIUM();
    BenchProcess bench;
    // Three days of rows at 2 s, 100 MB/s but for one stall and one burst.
    const std::string log = bench.file("days.jsonl"), html = bench.file("days.html");
    {
        // The block closes the stream, so that the whole log is on disk before the report reads
        // it.
        std::ofstream out(log);
        out << Json{{"row", "header"}, {"command", "send"}, {"interval_s", 2.0}}.dump() << "\n";
        // 129600 rows of 2 s are 259200 s, which is 72 hours.
        for (int i = 1; i <= 129600; ++i) {
            const double rate = i == 40000 ? 0.0 : i == 90000 ? 250.0 : 100.0;
            out << Json{{"row", "interval"}, {"t", 2.0 * i}, {"bytes", 0}, {"mb_per_s", rate}}.dump() << "\n";
        }
        out << Json{{"row", "summary"}, {"status", "ok"}}.dump() << "\n";
    }
    const BenchResult r = bench.run({"report", log, "-o", html});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string dom = domOf(bench, html);
    EXPECT_NE(dom.find("data-mode=\"columns\""), std::string::npos);
    const auto columns = matches(
        dom,
        R"re(data-column="([0-9]+)" data-rows="([0-9]+)" data-min="([0-9.e+-]+)" data-mean="([0-9.e+-]+)" data-max="([0-9.e+-]+)")re");
    // At 900 columns, for example, one column stands for 144 rows.
    ASSERT_GT(columns.size(), 800u);
    ASSERT_LT(columns.size(), 1000u);
    std::uint64_t rows = 0;
    // -1 stays if no column shows the value, and then fails the position checks below.
    int stall = -1, burst = -1;
    for (const auto& c : columns) {
        rows += std::stoull(c[1]);
        // The single odd row shows only in its column's extremes: among 144 rows, one 0 would move
        // a mean of 100 only to about 99.3.
        if (std::stod(c[2]) == 0.0)
            stall = std::stoi(c[0]);
        if (std::stod(c[4]) == 250.0)
            burst = std::stoi(c[0]);
    }
    EXPECT_EQ(rows, 129600u) << "every row in one column";
    // At their time: 40000 and 90000 of 129600 rows along the plot.
    EXPECT_NEAR(stall, 40000.0 / 129600 * columns.size(), 2);
    // With 900 columns the stall belongs near column 278 and the burst near 625.
    EXPECT_NEAR(burst, 90000.0 / 129600 * columns.size(), 2);
    EXPECT_NE(dom.find(">12 h<"), std::string::npos) << "ticks in hours";
}

TEST(BenchReport, ALogCutShortIsSaidSoAndNoTextOfItBecomesMarkup)
{
    SKIP_WITHOUT_CHROMIUM();
    BenchProcess bench;
    const std::string log = bench.file("cut.jsonl"), html = bench.file("cut.html");
    const std::string evil = "<script>document.title='x'</script><img src=x onerror=alert(1)>\"'&";
    {
        std::ofstream out(log);
        out << Json{{"row", "header"}, {"command", evil}, {"lab", {{"command_line", evil}}}}.dump() << "\n";
        out << Json{{"row", "interval"}, {"t", 1.0}, {"mb_per_s", 5.0}}.dump() << "\n";
        // Neither a closing brace nor a newline: the row breaks off inside a key, after its time
        // is already complete.
        out << "{\"row\":\"interval\",\"t\":2.0,\"mb_p"; // the power went
    }
    const BenchResult r = bench.run({"report", log, "-o", html});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("cut short"), std::string::npos) << r.out;
    const std::string dom = domOf(bench, html);
    EXPECT_NE(dom.find("data-complete=\"false\""), std::string::npos);
    EXPECT_NE(dom.find("written only in part"), std::string::npos);
    EXPECT_NE(dom.find("no summary row"), std::string::npos);
    // The browser writes a "<" in text back as "&lt;", so a bare tag here would be a real element.
    // This also holds the report to having no script or img element of its own.
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_NE(dom.find("&lt;script&gt;document.title="), std::string::npos);
    // Only the whole row at 1.0 is drawn; the broken one is not, although its time could be read.
    EXPECT_EQ(matches(dom, R"re(data-t="([0-9.]+)")re").size(), 1u);
}

} // namespace
} // namespace kelm::test
