// kelm-bench report of the hostile logs once found to take gigabytes: a row at
// t = 1e300 or 1e12, negative and out-of-range values, arrays nested 100000
// deep, a 200 MB line and a 200 MB string in the header. Each makes a page,
// exits 0, says what it skipped, and holds memory that does not grow with the
// line (the figure is the process's own, read when it has ended).
#include "tests/cli/bench_process.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kelm::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader = R"({"row":"header","command":"send","interval_s":1.0})";
constexpr const char* kSummary = R"({"row":"summary","status":"ok","seconds":5.0,"bytes":500000000})";

std::string row(const std::string& t, const std::string& rate = "100.0")
{
    return R"({"row":"interval","t":)" + t + R"(,"bytes":100000000,"mb_per_s":)" + rate + "}";
}

// A log of a 5-second run with `write` putting its own line(s) after the second
// row, or in place of the header.
void writeLog(const std::string& path, const std::function<void(std::ostream&)>& write, bool asHeader)
{
    std::ofstream out(path, std::ios::binary);
    if (asHeader)
        write(out);
    else
        out << kHeader << "\n";
    out << row("1") << "\n" << row("2") << "\n";
    if (!asHeader)
        write(out);
    out << row("3") << "\n" << row("4") << "\n" << row("5") << "\n" << kSummary << "\n";
}

void writeRepeated(std::ostream& out, char c, std::size_t count)
{
    const std::string chunk(std::size_t{1} << 20, c);
    for (; count >= chunk.size(); count -= chunk.size())
        out << chunk;
    out << chunk.substr(0, count);
}

TEST(BenchReportBounds, EachHostileLogMakesAPageWithinBoundedMemoryAndSaysWhatItSkipped)
{
    const std::size_t big = 200'000'000;
    const struct
    {
        const char* name;
        std::function<void(std::ostream&)> write;
        const char* said;
        bool asHeader = false;
    } cases[] = {
        {"t 1e300", [](std::ostream& o) { o << row("1e300") << "\n"; }, "lies beyond the run's 5 s"},
        {"t 1e12", [](std::ostream& o) { o << row("1e12") << "\n"; }, "lies beyond the run's 5 s"},
        {"negative values", [](std::ostream& o) { o << row("-2") << "\n"
                                                    << row("2.5", "-3") << "\n"; },
         "2 lines are interval rows outside the run"},
        {"values beyond a double",
         [](std::ostream& o) { o << row("1e400") << "\n"
                                 << row("2.5", "-1e999") << "\n"; },
         "2 lines are not rows of a log"},
        {"arrays nested 100000 deep",
         [](std::ostream& o) {
             writeRepeated(o, '[', 100000);
             writeRepeated(o, ']', 100000);
             o << "\n";
         },
         "nested deeper than 64 levels"},
        {"a 200 MB line",
         [&](std::ostream& o) {
             o << R"({"row":"interval","t":2.5,"pad":")";
             writeRepeated(o, 'x', big);
             o << "\"}\n";
         },
         "is longer than 1 MiB"},
        {"a 200 MB string in a header",
         [&](std::ostream& o) {
             o << R"({"row":"header","command":")";
             writeRepeated(o, 'y', big);
             o << "\",\"interval_s\":1.0}\n";
         },
         "line 1 is longer than 1 MiB", true},
    };
    BenchProcess bench;
    const std::string log = bench.file("hostile.jsonl"), html = bench.file("hostile.html");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeLog(log, c.write, c.asHeader);
        const BenchResult r = bench.run({"report", log, "-o", html});
        fs::remove(log);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("5 interval rows"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("; skipped"), std::string::npos) << r.out;
        ASSERT_TRUE(fs::exists(html));
        EXPECT_LT(fs::file_size(html), 200'000u);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // (A sanitizer's own memory would be counted too.)
        EXPECT_LT(r.maxRssKiB, 200 * 1024) << "KiB";
#endif
    }
}

} // namespace
} // namespace kelm::test

namespace kelm::test {
namespace {

// A plan's record is read whole: one beyond the bound is refused, naming it,
// without the memory it would take; the rows of a step's log are checked as a
// log's, and a row outside its run is said on the page.
TEST(BenchReportBounds, ARecordBeyondItsBoundIsRefusedAndAStepsRowsOutsideTheRunAreSaid)
{
    BenchProcess bench;
    const std::string record = bench.file("big.json"), html = bench.file("big.html");
    {
        std::ofstream out(record, std::ios::binary);
        out << "{\n \"record\": \"kelm-bench acceptance\",\n \"verdict\": \"pass\",\n \"steps\": [],\n "
               "\"pad\": \"";
        writeRepeated(out, 'z', 40'000'000);
        out << "\"\n}\n";
    }
    BenchResult r = bench.run({"report", record, "-o", html});
    fs::remove(record);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("is larger than 32 MiB"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(html));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(r.maxRssKiB, 200 * 1024) << "KiB";
#endif

    const std::string small = bench.file("step.json"), page = bench.file("step.html");
    {
        std::ofstream out(small, std::ios::binary);
        out << R"({"record":"kelm-bench acceptance","verdict":"pass","steps":[{"name":"soak","command":"send",)"
            << R"("verdict":"pass","attempts":[{"verdict":"pass","log":{"header":{"interval_s":1.0},)"
            << R"("rows":[{"t":1.0,"mb_per_s":100},{"t":1e300,"mb_per_s":100},{"t":2.0,"mb_per_s":100}],)"
            << R"("summary":{"status":"ok","seconds":2.0}}}]}]})"
            << "\n";
    }
    r = bench.run({"report", small, "-o", page});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string text = readWhole(page);
    EXPECT_NE(text.find("row 2 of the step&#39;s log lies outside the run (its time 1e+300 s lies beyond the "
                        "run&#39;s 2 s); skipped"),
              std::string::npos);
    EXPECT_NE(text.find("data-t=\"2\""), std::string::npos) << "the rows after it are drawn";
}

// A record within its bytes but of more values than the bound (each takes tens
// of bytes parsed, "{}," 64 from 3) is refused unparsed by report and compare,
// each saying why, within the memory of its bytes.
TEST(BenchReportBounds, ARecordOfMoreValuesThanTheBoundIsRefusedSayingWhy)
{
    BenchProcess bench;
    const std::string record = bench.file("many.json"), html = bench.file("many.html");
    {
        std::ofstream out(record, std::ios::binary);
        out << "{\n \"record\": \"kelm-bench acceptance\",\n \"verdict\": \"pass\",\n \"steps\": [],\n "
               "\"pad\": [{}";
        for (int i = 0; i < 1'100'000; ++i)
            out << ",{}";
        out << "]\n}\n";
    }
    const struct
    {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"report", record, "-o", html},
         "is neither a log nor a whole record of accept (more than 2000000 values)"},
        {{"compare", record, record},
         "is neither a record of accept nor a log of --log (as a record: more than "
         "2000000 values)"},
    };
    for (const auto& c : cases) {
        const BenchResult r = bench.run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[0] << r.err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_LT(r.maxRssKiB, 100 * 1024) << c.args[0] << " KiB";
#endif
    }
    EXPECT_FALSE(fs::exists(html));
}

// A record's attempt of more checks than a page's table holds: the first
// thousand drawn, the rest counted, with those of them that did not pass.
TEST(BenchReportBounds, AnAttemptOfMoreChecksThanATableHoldsShowsTheFirstAndCountsTheRest)
{
    BenchProcess bench;
    const std::string record = bench.file("checks.json"), html = bench.file("checks.html");
    {
        std::ofstream out(record, std::ios::binary);
        out << R"({"record":"kelm-bench acceptance","verdict":"fail","steps":[{"name":"soak","command":"send",)"
            << R"("verdict":"fail","attempts":[{"verdict":"fail","checks":[)";
        for (int i = 0; i < 1500; ++i)
            out << (i ? "," : "") << R"({"limit":"min_mb_per_s","measurement":"mb_per_s","value":100,)"
                << R"("bound":50,"verdict":")" << (i == 1400 ? "fail" : "pass") << R"("})";
        out << "]}]}]}\n";
    }
    const BenchResult r = bench.run({"report", record, "-o", html});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string text = readWhole(html);
    std::size_t rows = 0;
    for (std::size_t at = text.find("<tr data-limit="); at != std::string::npos;
         at = text.find("<tr data-limit=", at + 1))
        ++rows;
    EXPECT_EQ(rows, 1000u);
    EXPECT_NE(text.find("500 more checks not shown (1 of them not pass); the record holds them all."),
              std::string::npos);
}

} // namespace
} // namespace kelm::test
