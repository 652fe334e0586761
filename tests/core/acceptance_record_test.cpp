// The files of an acceptance run: the record's name and its whole write under a
// name that no file has, JUnit XML that a real parser takes and Ant's schema
// validates, and two records compared.
#include "core/acceptance.h"
#include "core/acceptance_record.h"
#include "core/numbered_path.h"
#include "core/record_compare.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#if defined(KELM_ANT_JUNIT_XSD)
#include "tests/support/junit_xml.h"
#endif

#include <chrono>
#include <filesystem>
#include <fstream>

namespace kelm::plan {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as written, with no newline translation, so the comparisons below
// are exact. A file that cannot be opened reads as an empty string, which cannot match the
// non-empty texts expected here.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AcceptanceRecord, ItsNameIsTheSerialAndTheUtcStartInAFormEverySystemTakes)
{
    // The value counts milliseconds since the Unix epoch: 1714564800 s is 2024-05-01 12:00:00 UTC,
    // and the 123 ms left over become the .123 in the name. A fixed instant keeps the expected
    // names independent of the clock and the local time zone.
    const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714564800123));
    EXPECT_EQ(recordFileName("SN-1", t), "SN-1-20240501T120000.123Z.json");
    EXPECT_EQ(recordFileName(nullptr, t), "unknown-20240501T120000.123Z.json");
    EXPECT_EQ(recordFileName("", t), "unknown-20240501T120000.123Z.json");
    // One byte becomes one underscore, so the 17 bytes of this serial give 17 characters. The
    // leading dot is replaced but the second one stays; the seven underscores after the d stand
    // for the six punctuation marks and the byte 0xff, which is not UTF-8 on its own.
    EXPECT_EQ(recordFileName("../a b:c\\d*?\"<>|\xff", t), "_._a_b_c_d_______-20240501T120000.123Z.json");
    EXPECT_EQ(numberedPath("out/r.json", 1), "out/r.json");
    // Number 1 means the plain path, so numbering starts to show at 2, and it goes before the
    // extension.
    EXPECT_EQ(numberedPath("out/r.json", 3), "out/r-3.json");
    // The dot here belongs to the folder, not to the file name, so the number goes at the very
    // end.
    EXPECT_EQ(numberedPath("out.d/record", 2), "out.d/record-2");
}

TEST(AcceptanceRecord, AWholeWriteNeverTakesTheNameOfAFileThatIsThere)
{
    kelm::test::ScratchFolder dir;
    const std::string path = dir.file("r.json");
    // The same path is asked for on each round, and the file left by the round before forces the
    // next number. Each content names its file, so a write that landed on an earlier file would
    // show.
    for (const char* expected : {"r.json", "r-2.json", "r-3.json"}) {
        const WrittenFile w = writeWhole(path, std::string("record ") + expected, false);
        ASSERT_TRUE(w.ok) << w.error;
        EXPECT_EQ(w.path, dir.file(expected));
        EXPECT_EQ(readFile(w.path), std::string("record ") + expected);
    }
    EXPECT_EQ(readFile(path), "record r.json") << "never written over";
    // The next free name is only worked out, not claimed: the count of files at the end of the
    // test has no room for an r-4.json.
    EXPECT_EQ(firstFreePath(path), dir.file("r-4.json"));
    std::size_t made = 3;
#if !defined(_WIN32) // Wine makes no symbolic links
    // A link at the name is a name taken: it is neither followed nor replaced.
    fs::create_symlink(dir.file("elsewhere"), dir.file("l.json"));
    // The link dangles, so a check that follows links would find nothing there and take the name
    // for free. The write has to see the link itself and move on to l-2.json.
    const WrittenFile beside = writeWhole(dir.file("l.json"), "x", false);
    ASSERT_TRUE(beside.ok) << beside.error;
    EXPECT_EQ(beside.path, dir.file("l-2.json"));
    // Had the write gone through the link, its target would exist now.
    EXPECT_FALSE(fs::exists(dir.file("elsewhere")));
    // The link itself and l-2.json. A directory listing gives a dangling link as an entry too, so
    // both count.
    made += 2;
#endif

    // Replacing (the JUnit file of a CI job): the name itself, whole.
    const WrittenFile replaced = writeWhole(path, "new", true);
    ASSERT_TRUE(replaced.ok) << replaced.error;
    EXPECT_EQ(readFile(path), "new");
    // No temporary file is left behind.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, made);

    // Parent folders are not created on the way. The failure comes back in the result, with the
    // system's reason in its text, and not as an exception.
    const WrittenFile missing = writeWhole(dir.file("no/such/folder/r.json"), "x", false);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("No such file or directory"), std::string::npos) << missing.error;
}

#if defined(KELM_ANT_JUNIT_XSD)
// A record as the runner makes it, of a plan with a pass, a fail, an error and a step not run.
Json recordOfFourSteps()
{
    // The step's text is that of its last attempt, as the attempt that decided it. A step without
    // attempts gets an empty text, since there is no last element to read.
    const auto step = [](const char* name, const char* verdict, Json attempts) {
        return Json{{"name", name},
                    {"command", "verify"},
                    {"verdict", verdict},
                    {"retries", 0},
                    {"text", attempts.empty() ? Json("") : attempts.back()["text"]},
                    {"attempts", attempts}};
    };
    const auto attempt = [](const char* verdict, const char* text, Json checks, Json error = nullptr) {
        return Json{{"attempt", 1},   {"verdict", verdict}, {"seconds", 1.25}, {"status", "ok"},
                    {"error", error}, {"text", text},       {"checks", checks}};
    };
    Json steps = Json::array();
    steps.push_back(
        step("lines, prbs", "pass", {attempt("pass", "bad_words 0 <= 0 (max_bad_words)", Json::array())}));
    steps.push_back(step(
        "lines <walk1> & \"more\"", "fail",
        {attempt("fail", "bad_words 12 > 0 (max_bad_words); line 27 stuck at 0 (12 bit errors)",
                 {{{"limit", "max_bad_words"},
                   {"verdict", "fail"},
                   {"text", "bad_words 12 > 0 (max_bad_words); line 27 stuck at 0 (12 bit errors)"}}})}));
    // The helper fills in the status "ok", so it is overwritten below. The XML test expects this
    // status, and not the verdict, as the type of the error element.
    Json timedOut = attempt("error", "the board did not report the read-back transfer done within 2 s",
                            Json::array(), "the board did not report the read-back transfer done within 2 s");
    timedOut["status"] = "timeout";
    // The name holds a byte that is not UTF-8 and a control character that XML 1.0 forbids even as
    // a character reference. Both must be replaced for the document to parse at all.
    steps.push_back(step("soak \xff\x01", "error", {timedOut}));
    Json skipped = step("stream", "not-run", Json::array());
    skipped["not_run_because"] = "the critical step \"soak\" gave error";
    steps.push_back(skipped);
    // Some values are picked for their edge: the null part must come out as a property with an
    // empty value, and 12.3456 seconds must be rounded to the 12.346 of the time attribute.
    return {{"record", "kelm-bench acceptance"},
            {"verdict", "error"},
            {"dut",
             {{"serial", "SN-1"},
              {"part", nullptr},
              {"station", "bench-7"},
              {"operator", "Kim"},
              {"stage", "incoming"},
              {"board", 0}}},
            {"lab", {{"host", "bench-7"}, {"driver", {{"sha256", std::string(64, 'a')}}}}},
            {"plan", {{"name", "incoming"}, {"version", "3"}, {"sha256", std::string(64, 'b')}}},
            {"local_start", "2024-05-01T14:00:00"},
            {"seconds", 12.3456},
            {"text", "error, 4 steps: 1 pass, 1 fail, 1 error, 1 not-run"},
            {"steps", steps}};
}

TEST(AcceptanceJunit, TheXmlIsValidAntJunitWithEveryStepAndWhatFailed)
{
    const std::string xml = junitXml(recordOfFourSteps());
    const kelm::test::XmlDocument doc(xml);
    ASSERT_TRUE(doc.parsed()) << xml;
    // An empty string means that the schema found nothing wrong. Parsing comes first because
    // well-formed XML can still break the schema's rules on order and required attributes.
    EXPECT_EQ(doc.schemaErrors(KELM_ANT_JUNIT_XSD), "") << xml;

    EXPECT_EQ(doc.value("/testsuite/@name"), "incoming");
    EXPECT_EQ(doc.value("/testsuite/@timestamp"), "2024-05-01T14:00:00");
    EXPECT_EQ(doc.value("/testsuite/@hostname"), "bench-7");
    // The step that was not run counts among the tests as well as the skipped: 1 pass, 1 failure,
    // 1 error and 1 skipped make 4.
    EXPECT_EQ(doc.value("/testsuite/@tests"), "4");
    EXPECT_EQ(doc.value("/testsuite/@failures"), "1");
    EXPECT_EQ(doc.value("/testsuite/@errors"), "1");
    EXPECT_EQ(doc.value("/testsuite/@skipped"), "1");
    EXPECT_EQ(doc.value("/testsuite/@time"), "12.346");
    EXPECT_EQ(doc.value("/testsuite/properties/property[@name='serial']/@value"), "SN-1");
    EXPECT_EQ(doc.value("/testsuite/properties/property[@name='part']/@value"), "");
    EXPECT_EQ(doc.value("/testsuite/properties/property[@name='operator']/@value"), "Kim");
    EXPECT_EQ(doc.value("/testsuite/properties/property[@name='stage']/@value"), "incoming");
    EXPECT_EQ(doc.value("/testsuite/properties/property[@name='driver.sha256']/@value"),
              std::string(64, 'a'));
    EXPECT_EQ(doc.value("/testsuite/properties/property[@name='plan.sha256']/@value"), std::string(64, 'b'));

    EXPECT_EQ(doc.values("/testsuite/testcase/@name"),
              (std::vector<std::string>{"lines, prbs", "lines <walk1> & \"more\"",
                                        "soak \xEF\xBF\xBD\xEF\xBF\xBD", "stream"}));
    EXPECT_EQ(doc.values("/testsuite/testcase/@classname"), std::vector<std::string>(4, "incoming"));
    // A pass is told by the absence of any child element, so an extra element here would change
    // how the step reads.
    EXPECT_EQ(doc.values("/testsuite/testcase[1]/*").size(), 0u);
    EXPECT_EQ(doc.value("/testsuite/testcase[2]/failure/@message"),
              "bad_words 12 > 0 (max_bad_words); line 27 stuck at 0 (12 bit errors)");
    // The type of a failure is the name of the limit that failed, taken from the step's checks.
    EXPECT_EQ(doc.value("/testsuite/testcase[2]/failure/@type"), "max_bad_words");
    EXPECT_EQ(doc.value("/testsuite/testcase[3]/error/@type"), "timeout");
    EXPECT_EQ(doc.value("/testsuite/testcase[3]/error/@message"),
              "the board did not report the read-back transfer done within 2 s");
    EXPECT_EQ(doc.value("/testsuite/testcase[4]/skipped/@message"),
              "not run: the critical step \"soak\" gave error");
    const std::string out = doc.value("/testsuite/system-out");
    EXPECT_NE(out.find("[2/4] lines <walk1> & \"more\": fail: bad_words 12 > 0"), std::string::npos) << out;
    EXPECT_NE(out.find("[4/4] stream: not-run (the critical step \"soak\" gave error)"), std::string::npos)
        << out;
    EXPECT_EQ(doc.values("/testsuite/system-err").size(), 1u);
}

TEST(AcceptanceJunit, TextThatXmlCannotHoldIsReplacedNotPassedOn)
{
    Json record = recordOfFourSteps();
    // The length of 18 is 4 bytes of "plan", 10 bad bytes and 4 of " end". The bad ones are two
    // control characters, an overlong two-byte form, a UTF-8 encoded surrogate and U+FFFE, which
    // XML excludes although its encoding is well formed.
    record["plan"]["name"] = std::string("plan\x01\x7f\xc0\xaf\xed\xa0\x80\xef\xbf\xbe end", 18);
    const std::string xml = junitXml(record);
    const kelm::test::XmlDocument doc(xml);
    ASSERT_TRUE(doc.parsed()) << xml;
    EXPECT_EQ(doc.schemaErrors(KELM_ANT_JUNIT_XSD), "");
    const std::string r = "\xEF\xBF\xBD";
    // Replacement goes byte by byte, not sequence by sequence: the 10 bad bytes give 10
    // replacement characters, and the text on both sides is untouched.
    EXPECT_EQ(doc.value("/testsuite/@name"), "plan" + r + r + r + r + r + r + r + r + r + r + " end");
}
#endif

TEST(AcceptanceJunit, NewLinesInAttributesSurviveAsCharacterReferences)
{
    // An XML parser turns a literal newline or tab in an attribute into a space, and a literal
    // carriage return is normalized too. As character references they reach the reader unchanged.
    EXPECT_EQ(escapeXml("a\nb\tc\r<&>\"'"), "a&#10;b&#9;c&#13;&lt;&amp;&gt;&quot;&apos;");
    EXPECT_EQ(escapeXml("한글 \xF0\x9F\x98\x80"), "한글 \xF0\x9F\x98\x80");
}

// A record of one soak step with these measurements.
Json soakRecord(double rate, double gap, const char* sha = "ab", const char* pattern = "prbs")
{
    // The rate and the gap are what gets compared; the driver's hash and the pattern decide
    // whether two records may be compared at all.
    return {{"record", "kelm-bench acceptance"},
            {"verdict", "pass"},
            {"lab", {{"dma_size", 0x1000000}, {"driver", {{"sha256", sha}}}}},
            {"steps",
             {{{"name", "soak"},
               {"command", "send"},
               {"options", {{"pattern", pattern}, {"bytes", "2000000"}}},
               {"attempts",
                {{{"summary", {{"length", 0x2000000}}},
                  {"measurements",
                   {{"mb_per_s", {{"value", rate}, {"unit", "MB/s"}}},
                    {"idle_gap_p99_s", {{"value", gap}, {"unit", "s"}}},
                    {"lines", Json::array()}}}}}}}}}};
}

TEST(AcceptanceCompare, EachMeasurementSideBySideAndWorseByDirection)
{
    const Comparison same = compareRuns(soakRecord(6400, 0.00002), soakRecord(6400, 0.00002));
    ASSERT_TRUE(same.comparable());
    ASSERT_EQ(same.rows.size(), 2u) << "the lines array is not a measurement to compare";
    // Even with a threshold of zero an unchanged value is no regression, so a measurement has to
    // be worse by more than the threshold.
    EXPECT_TRUE(same.regressions(0.0).empty());

    const Comparison slower = compareRuns(soakRecord(6400, 0.00002), soakRecord(6000, 0.00001));
    ASSERT_TRUE(slower.comparable());
    EXPECT_EQ(slower.rows[0].measurement, "mb_per_s");
    // The change is relative to the first record: (6000 - 6400) / 6400 = -6.25 %. A higher rate is
    // better, so the same step counts as +6.25 % worse, which is over the threshold of 5 below and
    // under that of 7.
    EXPECT_NEAR(*slower.rows[0].changePercent, -6.25, 1e-9);
    EXPECT_NEAR(*slower.rows[0].worsePercent, 6.25, 1e-9);
    EXPECT_NEAR(*slower.rows[1].worsePercent, -50.0, 1e-9) << "a shorter gap is better";
    ASSERT_EQ(slower.regressions(5).size(), 1u);
    EXPECT_EQ(slower.regressions(5)[0]->measurement, "mb_per_s");
    EXPECT_TRUE(slower.regressions(7).empty());

    // From no gap at all to any gap: infinitely worse.
    const Comparison gap = compareRuns(soakRecord(6400, 0.0), soakRecord(6400, 0.001));
    // A change from zero has no finite percentage. Infinity keeps it above every finite threshold,
    // as the 1000 % below shows.
    EXPECT_TRUE(std::isinf(*gap.rows[1].worsePercent));
    EXPECT_EQ(gap.regressions(1000).size(), 1u);
}

TEST(AcceptanceCompare, AVerifysWorstIntervalIsShownButNeverARegression)
{
    // Its rounds are not back to back: an interval without a whole round is no slower board.
    const auto verify = [](double interval, double bad) {
        Json r = soakRecord(0, 0);
        r["steps"][0]["command"] = "verify";
        r["steps"][0]["attempts"][0]["measurements"] = {
            {"interval_min_mb_per_s", {{"value", interval}, {"unit", "MB/s"}}},
            {"bad_words", {{"value", bad}, {"unit", "words"}}}};
        return r;
    };
    const Comparison c = compareRuns(verify(16.7, 0), verify(0, 0));
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(c.rows[0].unit, "MB/s");
    // A fall from 16.7 to 0 would be 100 % worse if the measurement had a direction. The empty
    // value keeps it out of the regressions while its row is still there to show.
    EXPECT_FALSE(c.rows[0].worsePercent);
    EXPECT_TRUE(c.regressions(5).empty());
    // The interval is equal in both records here, so the one regression is bad_words, which went
    // from 0 to 3 and is infinitely worse.
    EXPECT_EQ(compareRuns(verify(16.7, 0), verify(16.7, 3)).regressions(5).at(0)->measurement, "bad_words");
}

TEST(AcceptanceCompare, RunsThatDifferInWhatWasMeasuredAreRefusedNamingTheDifference)
{
    const Comparison driver = compareRuns(soakRecord(6400, 0), soakRecord(6400, 0, "cd"));
    ASSERT_FALSE(driver.comparable());
    EXPECT_NE(driver.differences[0].find("the driver's SHA-256: ab in A, cd in B"), std::string::npos);
    // Refused runs carry no rows, so nobody can read numbers that were measured under different
    // conditions.
    EXPECT_TRUE(driver.rows.empty());
    const Comparison pattern = compareRuns(soakRecord(6400, 0), soakRecord(6400, 0, "ab", "walk1"));
    ASSERT_EQ(pattern.differences.size(), 1u);
    EXPECT_EQ(pattern.differences[0], "step 1 (soak): pattern prbs in A, walk1 in B");
    // A step is matched by its position, and a different name at the same position is reported
    // with the command of each side.
    Json other = soakRecord(6400, 0);
    other["steps"][0]["name"] = "burn-in";
    EXPECT_EQ(compareRuns(soakRecord(6400, 0), other).differences.at(0),
              "step 1: soak (send) in A, burn-in (send) in B");
    Json more = soakRecord(6400, 0);
    more["steps"].push_back(more["steps"][0]);
    EXPECT_EQ(compareRuns(soakRecord(6400, 0), more).differences.at(0), "the steps: 1 in A, 2 in B");
}

} // namespace
} // namespace kelm::plan
