// The report's reading of a log, in-process: every kind of line that a log
// must not hold is counted under its kind, named with its line and skipped,
// without taking the good rows after it along; and the page that follows is
// honest (its banner's colour, its texts, rates drawn over whole transfers).
#include "cli/report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

namespace kelmbench {
namespace {

using Json = nlohmann::ordered_json;

LogContents read(const std::string& text, const kelm::ReadBounds& bounds = {})
{
    LogReader reader(bounds);
    reader.feed(text.data(), text.size());
    return reader.finish();
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

std::string intervalRow(double t, double rate = 100.0, std::uint64_t bytes = 100000000)
{
    return Json{{"row", "interval"}, {"t", t}, {"bytes", bytes}, {"mb_per_s", rate}}.dump();
}

// A 5-second run at 1 s intervals, with `line` put in as its line 4 (after two rows).
std::string runWith(const std::string& line)
{
    return joined(
        {Json{{"row", "header"}, {"command", "send"}, {"interval_s", 1.0}}.dump(), intervalRow(1),
         intervalRow(2), line, intervalRow(3), intervalRow(4), intervalRow(5),
         Json{{"row", "summary"}, {"status", "ok"}, {"seconds", 5.0}, {"bytes", 500000000}}.dump()});
}

std::vector<std::string> matches(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

TEST(ReportReader, EachLineALogMustNotHoldIsCountedUnderItsKindAndTheRowsAfterItStay)
{
    enum Kind
    {
        NotRow,
        TooLong,
        Refused,
        Outside
    };
    const struct
    {
        const char* what;
        std::string line;
        Kind kind;
        const char* words;
    } cases[] = {
        {"a time far beyond the run", intervalRow(1e300), Outside,
         "its time 1e+300 s lies beyond the run's 5 s"},
        {"a time that makes a million ticks", intervalRow(1e12), Outside, "lies beyond the run's 5 s"},
        {"a time beyond its line", intervalRow(3.5), Outside, "lies beyond the 3 s that 3 rows of 1 s reach"},
        {"a time before the row before", intervalRow(1.5), Outside, "before the row before it (2 s)"},
        {"a negative time", intervalRow(-1), Outside, "its time -1 s is negative"},
        {"a negative rate", intervalRow(2.5, -3), Outside, "its rate -3 MB/s is negative"},
        {"negative bytes", Json{{"row", "interval"}, {"t", 2.5}, {"bytes", -7}, {"mb_per_s", 1}}.dump(),
         Outside, "its bytes are not a count"},
        {"more bytes than the run", intervalRow(2.5, 100, 600000000), Outside,
         "more than the run's 500000000"},
        {"no time", Json{{"row", "interval"}, {"mb_per_s", 1}}.dump(), Outside, "its time is not a number"},
        {"a rate that is text", Json{{"row", "interval"}, {"t", 2.5}, {"mb_per_s", "fast"}}.dump(), Outside,
         "its rate is not a number"},
        {"a number beyond a double", R"({"row":"interval","t":1e400,"mb_per_s":1})", NotRow,
         "a number beyond the range of a double"},
        {"not JSON", "power cut here", NotRow, "not JSON at byte 1"},
        {"another kind", R"({"row":"other"})", NotRow, "a row of no kind of a log"},
        {"a second header", R"({"row":"header","command":"stream"})", NotRow, "a second header"},
        {"an array", "[1,2,3]", NotRow, "not an object"},
        {"a line beyond the bound", R"({"row":"interval","pad":")" + std::string(2000, 'x') + "\"}", TooLong,
         "is longer than 1 KiB ("},
        {"a string beyond the bound", R"({"row":"header","command":")" + std::string(5000, 'y') + "\"}",
         TooLong, "): not a row"},
        {"deep nesting", std::string(500, '[') + std::string(500, ']'), Refused,
         "nested deeper than 64 levels"},
        {"deep nesting in a row",
         R"({"row":"interval","t":)" + std::string(70, '[') + "1" + std::string(70, ']') + "}", Refused,
         "nested deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LogContents log = read(runWith(c.line), {1024, 64, 4096});
        ASSERT_EQ(log.rows.size(), 5u);
        for (std::size_t i = 0; i < log.rows.size(); ++i)
            EXPECT_EQ(log.rows[i].t, double(i + 1));
        const SkippedLines* kinds[] = {&log.notRows, &log.tooLong, &log.refused, &log.corruptRows};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(kinds[k]->count, k == c.kind ? 1u : 0u) << "kind " << k;
        ASSERT_EQ(log.problems.size(), 1u);
        EXPECT_EQ(log.problems[0].rfind("line 4 ", 0), 0u) << log.problems[0];
        EXPECT_NE(log.problems[0].find(c.words), std::string::npos) << log.problems[0];
        EXPECT_NE(log.problems[0].find("skipped"), std::string::npos) << log.problems[0];
        const std::string page = reportHtml(log, "run.jsonl");
        EXPECT_NE(page.find("This log has faults."), std::string::npos);
        EXPECT_EQ(matches(page, R"re(data-t="([0-9.e+-]+)")re").size(), 5u);
    }
}

TEST(ReportReader, ManySkippedLinesAreOneProblemThatCountsThemAndNamesTheFirst)
{
    std::vector<std::string> lines = {Json{{"row", "header"}, {"interval_s", 1.0}}.dump()};
    for (int i = 1; i <= 1000; ++i) {
        lines.push_back(intervalRow(i));
        lines.push_back("junk " + std::to_string(i));
        lines.push_back(intervalRow(-i));
    }
    const LogContents log = read(joined(lines));
    EXPECT_EQ(log.rows.size(), 1000u);
    EXPECT_EQ(log.notRows.count, 1000u);
    EXPECT_EQ(log.corruptRows.count, 1000u);
    ASSERT_EQ(log.problems.size(), 3u) << "the two kinds, and the missing summary";
    EXPECT_EQ(
        log.problems[0],
        "1000 lines are not rows of a log (lines 3, 6, 9, 12, 15, …; line 3: not JSON at byte 1); skipped");
    EXPECT_EQ(log.problems[1],
              "1000 lines are interval rows outside the run (lines 4, 7, 10, 13, 16, …; line "
              "4: its time -1 s is negative); skipped");
}

TEST(ReportReader, ALogThatGivesNeitherItsIntervalNorItsSpanStillMakesASmallPage)
{
    const LogContents log =
        read(joined({R"({"row":"header"})", intervalRow(1), intervalRow(1e300), intervalRow(2e300)}));
    ASSERT_EQ(log.rows.size(), 3u) << "nothing bounds them";
    const std::string page = reportHtml(log, "far.jsonl");
    EXPECT_LT(page.size(), 100000u);
    const auto ticks =
        matches(page, R"re(<text class="tick" x="[0-9.]+" y="296.0" text-anchor="middle">([^<]*)<)re");
    EXPECT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.size(), 11u);
}

TEST(ReportPage, TheBannersColourFollowsTheStatusAndWhatWasSkipped)
{
    const struct
    {
        std::string log;
        const char* banner;
    } cases[] = {
        {joined({R"({"row":"header","interval_s":1})", intervalRow(1), R"({"row":"summary","status":"ok"})"}),
         "banner complete ok"},
        {joined({R"({"row":"header","interval_s":1})", intervalRow(1),
                 R"({"row":"summary","status":"mismatch","error":"12 bad words"})"}),
         "banner complete failed"},
        {joined({R"({"row":"header","interval_s":1})", intervalRow(1),
                 R"({"row":"summary","status":"stopped"})"}),
         "banner complete failed"},
        {joined({R"({"row":"header","interval_s":1})", intervalRow(1), "junk",
                 R"({"row":"summary","status":"ok"})"}),
         "banner complete"},
        {joined({R"({"row":"header","interval_s":1})", intervalRow(1)}), "banner"},
    };
    for (const auto& c : cases) {
        const std::string page = reportHtml(read(c.log), "run.jsonl");
        EXPECT_EQ(matches(page, R"re(<div class="([^"]*)" id="problems")re"),
                  std::vector<std::string>{c.banner})
            << c.log;
    }
    const std::string mismatch = reportHtml(read(cases[1].log), "run.jsonl");
    EXPECT_NE(mismatch.find("data-status=\"mismatch\""), std::string::npos);
    EXPECT_NE(mismatch.find("Complete: status <strong>mismatch</strong>: 12 bad words"), std::string::npos);
}

TEST(ReportPage, BytesThatAreNotUtf8BecomeReplacementCharactersAndLongTextsAreCut)
{
    std::string header = R"({"row":"header","interval_s":1,"long":")" + std::string(10000, 'z') + "\"";
    for (int i = 0; i < 3000; ++i)
        header += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    const LogContents log =
        read(joined({header + "}", intervalRow(1), R"({"row":"summary","status":"ok"})"}));
    const std::string page = reportHtml(log, "run-\xff\xfe-\xc3\xa9.jsonl");
    EXPECT_NE(page.find("run-\xEF\xBF\xBD\xEF\xBF\xBD-\xc3\xa9.jsonl"), std::string::npos);
    EXPECT_NO_THROW((void)Json(page).dump()) << "the page is UTF-8";
    EXPECT_NE(page.find(std::string(4096, 'z') + "… (5904 bytes more)"), std::string::npos);
    EXPECT_NE(page.find(">2002 more values not shown<"), std::string::npos);
}

// A run at 200 MB/s logged every millisecond with transfers of 4 MiB (21 ms):
// a row holds 0 or 1 of them, 0 or 4194.3 MB/s, and the summary's interval
// figures say so too.
TEST(ReportPage, RowsShorterThanATransferAreDrawnOverSpansOfWholeTransfers)
{
    const double transfer = 4194304 / 200e6;
    std::vector<std::string> lines = {
        Json{{"row", "header"}, {"interval_s", 0.001}, {"transfer_bytes", 4194304}}.dump()};
    int done = 0;
    for (int i = 1; i <= 3000; ++i) {
        const bool ended = int(i * 0.001 / transfer) > done;
        done += ended;
        lines.push_back(intervalRow(i * 0.001, ended ? 4194.304 : 0.0, ended ? 4194304 : 0));
    }
    lines.push_back(
        Json{{"row", "summary"},
             {"status", "ok"},
             {"seconds", 3.0},
             {"mb_per_s", 200.0},
             {"intervals", {{"min_mb_per_s", 0.0}, {"max_mb_per_s", 4194.304}, {"mean_mb_per_s", 200.0}}}}
            .dump());
    const std::string page = reportHtml(read(joined(lines)), "short.jsonl");
    EXPECT_NE(page.find("data-points=\"spans\""), std::string::npos);
    const auto rates = matches(page, R"re(data-mb-per-s="([0-9.e+-]+)")re");
    ASSERT_GE(rates.size(), 100u);
    ASSERT_LE(rates.size(), std::size_t(done));
    for (const std::string& r : rates) {
        EXPECT_GT(std::stod(r), 200.0 / (1 + 1.0 / 9)) << r;
        EXPECT_LT(std::stod(r), 200.0 * (1 + 1.0 / 9)) << r;
    }
    const std::size_t chart = page.find("<svg id=\"rate\""), end = page.find("</svg>", chart);
    EXPECT_EQ(page.substr(chart, end - chart).find("4194.3"), std::string::npos)
        << "no artefact of whole transfers as a rate";
    EXPECT_NE(page.find("a row holds 0 or 1 whole transfers"), std::string::npos);
    EXPECT_NE(page.find("spans of whole rows"), std::string::npos);
}

} // namespace
} // namespace kelmbench
