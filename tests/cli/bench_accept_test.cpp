// kelm-bench accept, report and compare on the simulated board: the example
// plan passing, each fault failing where it should (a stuck line at the critical
// verify, a stall in the soak, flipping bits through every retry), a bad plan
// refused before the board is asked anything, Ctrl+C in the soak, the record's
// name, the JUnit XML as a CI server reads it, and two records compared.
#include "tests/cli/bench_process.h"

#include "tests/support/example_plan.h"
#include "tests/support/plan_records.h"

#include <nlohmann/json.hpp>

#if defined(KELM_ANT_JUNIT_XSD)
#include "tests/support/junit_xml.h"
#endif

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace kelm::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Parses with exceptions off, so a file that is missing, cut short or not JSON becomes a failed
// expectation naming the path instead of an exception. The caller then gets an empty object, on
// which value() gives its default.
Json recordAt(const std::string& path)
{
    const Json doc = Json::parse(readWhole(path), nullptr, false);
    EXPECT_TRUE(doc.is_object()) << path << " is not a whole JSON document";
    return doc.is_object() ? doc : Json::object();
}

// Gives one entry per step in the record's order. A record without steps gives an empty list, and
// a step without a verdict gives "", so the list's length still shows how many steps the record
// holds.
std::vector<std::string> verdictsOf(const Json& record)
{
    std::vector<std::string> out;
    for (const Json& s : record.value("steps", Json::array()))
        out.push_back(s.value("verdict", ""));
    return out;
}

// Binary mode keeps "\n" as one byte on Windows too. The stream is a temporary, closed at the end
// of the statement, so the text is out of the buffer before the program under test opens the file.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The example plan as shipped, with a soak of `soak` seconds and the file it
// makes in the run's folder.
std::string examplePlan(const BenchProcess& bench, const std::string& soak)
{
    return exampleTestPlan(KELM_SOURCE_DIR "/plans/acceptance.toml", bench.folder(), soak);
}

// The JUnit file as Jenkins reads it: valid against Ant's schema. The test cases' names and
// what each holds ("" for a pass, else failure, error or skipped).
std::vector<std::pair<std::string, std::string>> junitCases(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> cases;
#if defined(KELM_ANT_JUNIT_XSD)
    const XmlDocument doc(readWhole(path));
    EXPECT_TRUE(doc.parsed()) << readWhole(path);
    EXPECT_EQ(doc.schemaErrors(KELM_ANT_JUNIT_XSD), "") << readWhole(path);
    const std::vector<std::string> names = doc.values("/testsuite/testcase/@name");
    // XPath counts positions from 1, so the name at index 0 belongs to testcase[1].
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string at = "/testsuite/testcase[" + std::to_string(i + 1) + "]/";
        // The first kind found wins, in the order failure, error, skipped. A test case holding a
        // failure with the message "x" gives "failure: x", and one holding none of the three gives
        // "", which the tests read as a pass.
        const std::string held =
            !doc.values(at + "failure").empty()   ? "failure: " + doc.value(at + "failure/@message")
            : !doc.values(at + "error").empty()   ? "error: " + doc.value(at + "error/@message")
            : !doc.values(at + "skipped").empty() ? "skipped"
                                                  : "";
        cases.emplace_back(names[i], held);
    }
#else
    // No XML parser in this build: the file's test cases by their markup.
    const std::string xml = readWhole(path);
    // Group 1 is the name, group 3 the kind and group 5 the message. A test case closed by "/>"
    // leaves group 3 empty. One whose first child is some other element does not match, so it is
    // absent from the list and the callers' count checks fail.
    const std::regex testcase(
        "<testcase name=\"([^\"]*)\"[^>]*?(/>|>\\s*<(failure|error|skipped)( message=\"([^\"]*)\")?)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), testcase); it != std::sregex_iterator();
         ++it) {
        const std::string kind = (*it)[3];
        // Builds the same strings as the XML branch, so the tests need not know which one was
        // compiled. An element without a message gives its kind and an empty text, as in "error:
        // ".
        cases.emplace_back((*it)[1], kind.empty()        ? ""
                                     : kind == "skipped" ? "skipped"
                                                         : kind + ": " + (*it)[5].str());
    }
#endif
    return cases;
}

// The tests look steps up by position as well as by name: index 2 is the critical verify, 3 a
// verify of 16 lines, 6 the soak and 7 the stream. Reordering the shipped plan therefore breaks
// those lookups, not just this list.
const std::vector<std::string>& kExampleSteps = kExamplePlanSteps;

TEST(BenchAccept, TheExamplePlanPassesAndTheRecordAndJunitHoldEveryStep)
{
    BenchProcess bench;
    // Transfers that end at once, neither kept nor traced: a soak of 32 MiB
    // transfers as fast as the machine polls.
    bench.env["KELM_SIM_SINK"] = "";
    bench.env["KELM_SIM_TRACE"] = "";
    const std::string plan = examplePlan(bench, "1");
    const std::string record = bench.file("r.json"), junit = bench.file("j.xml");
    // With --json, standard output must be a single JSON document, because it is parsed whole
    // below. The progress lines are looked for on standard error.
    const BenchResult r = bench.run({"--json", "accept", plan, "--serial", "SN-1", "--stage", "incoming",
                                     "--record", record, "--junit", junit});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Json summary = Json::parse(r.out);
    EXPECT_EQ(summary["status"], "pass");
    EXPECT_EQ(summary["record"], record);

    const Json rec = recordAt(record);
    EXPECT_EQ(rec["verdict"], "pass");
    EXPECT_EQ(rec["dut"]["serial"], "SN-1");
    EXPECT_EQ(rec["dut"]["stage"], "incoming");
    // No part was given on the command line, so the record must hold a JSON null here.
    EXPECT_EQ(rec["dut"]["part"], nullptr) << "never invented";
    // No station was given either, so the host's name stands in for it.
    EXPECT_EQ(rec["dut"]["station"], rec["lab"]["host"]);
    // The record carries the plan's full text, compared here with the file. Of the SHA-256 only
    // the length is checked: 32 bytes make 64 hexadecimal digits.
    EXPECT_EQ(rec["plan"]["text"], readWhole(plan));
    EXPECT_EQ(rec["plan"]["sha256"].get<std::string>().size(), 64u);
    // This must stop the test on a mismatch, since the loop and the lookups by position below
    // index into the steps.
    ASSERT_EQ(rec["steps"].size(), kExampleSteps.size());
    for (std::size_t i = 0; i < kExampleSteps.size(); ++i) {
        const Json& s = rec["steps"][i];
        SCOPED_TRACE(kExampleSteps[i]);
        EXPECT_EQ(s["name"], kExampleSteps[i]);
        EXPECT_EQ(s["verdict"], "pass") << s["text"];
        ASSERT_EQ(s["attempts"].size(), 1u);
        EXPECT_TRUE(s["attempts"][0]["measurements"].is_object());
        EXPECT_FALSE(s["attempts"][0]["measurements"].empty());
    }
    // A verify's measurements hold its lines; the soak's log its rows, as --log writes them.
    EXPECT_EQ(rec["steps"][2]["attempts"][0]["measurements"]["lines"].size(), 32u);
    EXPECT_EQ(rec["steps"][3]["attempts"][0]["measurements"]["lines"].size(), 16u);
    const Json& soakLog = rec["steps"][6]["attempts"][0]["log"];
    EXPECT_EQ(soakLog["header"]["command"], "send");
    EXPECT_FALSE(soakLog["rows"].empty());
    EXPECT_EQ(soakLog["summary"]["status"], "ok");
    // The plan's file, made before the first step: the 32 MiB of PRBS data that the stream streamed.
    EXPECT_EQ(rec["files"][0]["made"], true);
    EXPECT_EQ(fs::file_size(bench.file("acceptance-stream.bin")), 0x2000000u);
    // The stream's total is eight times the file's size: 8 * 33,554,432 = 268,435,456 bytes, which
    // still fits in 32 unsigned bits.
    EXPECT_EQ(rec["steps"][7]["attempts"][0]["summary"]["completed"], 8u * 0x2000000u);
    // The step logs are in the record, and no longer beside it: the one JSON-lines
    // file there is the folder's index.
    for (const auto& entry : fs::directory_iterator(fs::path(record).parent_path())) {
        if (entry.path().filename() != "index.jsonl") {
            EXPECT_NE(entry.path().extension(), ".jsonl") << entry.path();
        }
    }
    // The loop above would also pass with no index at all, so its presence needs a check of its
    // own.
    EXPECT_TRUE(fs::exists(fs::path(record).parent_path() / "index.jsonl"));

    const auto cases = junitCases(junit);
    ASSERT_EQ(cases.size(), kExampleSteps.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].first, kExampleSteps[i]);
        EXPECT_EQ(cases[i].second, "");
    }
    // The progress: each step's name, then its verdict with the measurement against its limit.
    EXPECT_NE(r.err.find("[7/8] soak: send --pattern prbs --bytes 2000000 --endless 1"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[7/8] soak: pass: mb_per_s "), std::string::npos) << r.err;
    // The 850 comes from the shipped plan's min_mb_per_s, so a new limit there has to be repeated
    // here.
    EXPECT_NE(r.err.find(">= 850 MB/s (min_mb_per_s)"), std::string::npos) << r.err;
}

TEST(BenchAccept, AStuckLineFailsTheCriticalVerifyNamingTheLineAndTheRestIsNotRun)
{
    BenchProcess bench;
    bench.env["KELM_SIM_STUCK"] = "27:0";
    // Millions of read-back calls: neither traced one by one nor kept.
    bench.env["KELM_SIM_TRACE"] = "";
    bench.env["KELM_SIM_SINK"] = "";
    const std::string plan = examplePlan(bench, "1");
    const std::string record = bench.file("r.json"), junit = bench.file("j.xml");
    const BenchResult r =
        bench.run({"accept", plan, "--serial", "SN-1", "--record", record, "--junit", junit});
    // Exit status 1 means that the plan started and did not pass, whether by a failed step or an
    // abort. The tests below expect 2 for a usage error and 3 for a board that cannot be opened.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("accept: fail, 8 steps: 2 pass, 1 fail, 5 not-run"), std::string::npos) << r.out;

    const Json rec = recordAt(record);
    EXPECT_EQ(rec["verdict"], "fail");
    EXPECT_EQ(verdictsOf(rec), (std::vector<std::string>{"pass", "pass", "fail", "not-run", "not-run",
                                                         "not-run", "not-run", "not-run"}));
    const Json& verify = rec["steps"][2];
    ASSERT_EQ(verify["attempts"].size(), 2u) << "retries = 1: two attempts";
    for (const Json& a : verify["attempts"]) {
        EXPECT_EQ(a["verdict"], "fail");
        EXPECT_NE(a["text"].get<std::string>().find("line 27 stuck at 0"), std::string::npos) << a["text"];
        EXPECT_EQ(a["measurements"]["lines"][27]["verdict"], "stuck at 0");
    }
    EXPECT_EQ(rec["steps"][3]["not_run_because"], "the critical step \"lines, prbs, 32-bit\" gave fail");

    const auto cases = junitCases(junit);
    ASSERT_EQ(cases.size(), 8u);
    EXPECT_EQ(cases[1].second, "");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(cases[2].second.rfind("failure: bad_words ", 0), 0u) << cases[2].second;
    EXPECT_NE(cases[2].second.find("line 27 stuck at 0"), std::string::npos) << cases[2].second;
    for (std::size_t i = 3; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].second, "skipped") << cases[i].first;
    // A step that was not run still has its entry in the record, with an empty list of attempts.
    for (std::size_t i = 3; i < kExampleSteps.size(); ++i)
        EXPECT_TRUE(rec["steps"][i]["attempts"].empty()) << kExampleSteps[i];
}

TEST(BenchAccept, AStallInTheSoakFailsTheWorstIntervalAndSaysWhenItWas)
{
    BenchProcess bench;
    // From 0.9 s after the first send the board stands still for a second: the
    // soak is the plan's first step, so the stall lies within it.
    bench.env["KELM_SIM_PAUSE"] = "0.9:1";
    // A board that takes time for a transfer (4 µs), which the pause then holds up.
    bench.env["KELM_SIM_RATE"] = "1000";
    bench.env["KELM_SIM_TRACE"] = "";
    const std::string plan = bench.file("soak.toml");
    // The stall of 1 s is four times the interval of 0.25 s, so at least three whole intervals
    // fall inside it wherever they start. That is why the worst rate is exactly 0 and not merely
    // low. The soak's 3 s leave room for the stall, which ends near 1.9 s. The bytes are
    // hexadecimal: 4096 per transfer.
    writeText(plan, R"(name = "soak"
version = "1"

[[step]]
name = "soak"
command = "send"
options = { pattern = "aa55", bytes = "1000", endless = 3, interval = 0.25 }
limits = { min_interval_mb_per_s = 1 }
)");
    const std::string record = bench.file("r.json");
    const BenchResult r = bench.run({"accept", plan, "--record", record});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const Json rec = recordAt(record);
    ASSERT_EQ(verdictsOf(rec), (std::vector<std::string>{"fail"})) << r.err;
    const Json& attempt = rec["steps"][0]["attempts"][0];
    const Json& check = attempt["checks"][0];
    EXPECT_EQ(check["limit"], "min_interval_mb_per_s");
    EXPECT_EQ(check["verdict"], "fail");
    EXPECT_EQ(check["value"], 0);
    // When: the end of the worst interval, as the run's summary has it, within the stall.
    const Json& worst = attempt["summary"]["intervals"]["worst"];
    const double t = worst["t"].get<double>();
    // The earliest interval that lies wholly in the stall starts at 0.9 s and ends at 1.15 s. The
    // stall is over near 1.9 s, and the upper bound of 2.5 s leaves about 0.6 s for a slow
    // machine.
    EXPECT_GE(t, 1.15);
    EXPECT_LE(t, 2.5);
    const std::string text = check["text"];
    char expected[64];
    // The expected text is built from the summary's own time, in the %g form that the message
    // uses: 1.25 gives "ending at t = 1.25 s (". A change of number format in the message must be
    // made here too.
    std::snprintf(expected, sizeof expected, "in the interval ending at t = %g s (", t);
    EXPECT_NE(
        text.find(std::string("interval_min_mb_per_s 0 MB/s < 1 MB/s (min_interval_mb_per_s), ") + expected),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(worst["utc"].get<std::string>()), std::string::npos) << text;
    EXPECT_NE(r.err.find("[1/1] soak: fail: interval_min_mb_per_s 0 MB/s < 1 MB/s"), std::string::npos)
        << r.err;
}

TEST(BenchAccept, EveryRetryOfAStepThatKeepsFailingIsInTheRecord)
{
    BenchProcess bench;
    bench.env["KELM_SIM_FLIP"] = "5:0.001";
    const std::string plan = bench.file("flip.toml");
    // With max_bad_words at 0 a single bad word fails an attempt, and retries = 2 allows two more
    // after the first, three in all. The second step is there to show that the plan goes on after
    // the failure.
    writeText(plan, R"(name = "flip"
version = "1"

[[step]]
name = "lines"
command = "verify"
options = { pattern = "prbs", bytes = "40000" }
limits = { max_bad_words = 0 }
retries = 2

[[step]]
name = "dma"
command = "dma-size"
)");
    const std::string record = bench.file("r.json");
    const BenchResult r = bench.run({"accept", plan, "--record", record});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const Json rec = recordAt(record);
    EXPECT_EQ(verdictsOf(rec), (std::vector<std::string>{"fail", "pass"}))
        << "not critical: the plan goes on";
    const Json& attempts = rec["steps"][0]["attempts"];
    ASSERT_EQ(attempts.size(), 3u);
    // A set drops duplicates, so it reaches a size of 3 only if the three attempts used three
    // different seeds.
    std::set<std::uint64_t> seeds;
    for (std::size_t k = 0; k < attempts.size(); ++k) {
        EXPECT_EQ(attempts[k]["attempt"], k + 1);
        EXPECT_EQ(attempts[k]["verdict"], "fail");
        EXPECT_GT(attempts[k]["measurements"]["bad_words"]["value"].get<double>(), 0.0);
        EXPECT_EQ(attempts[k]["measurements"]["lines"][5]["verdict"], "flipping");
        seeds.insert(attempts[k]["summary"]["seed"].get<std::uint64_t>());
    }
    EXPECT_EQ(seeds.size(), 3u) << "each attempt a run of its own, with a seed of its own";
    EXPECT_EQ(rec["steps"][0]["passed_on_retry"], false);
    // An attempt that will be retried is reported as "attempt 1 of 3: fail", while the last one
    // gives the step's final verdict as "fail on attempt 3 of 3".
    EXPECT_NE(r.err.find("[1/2] lines: attempt 1 of 3: fail: bad_words "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[1/2] lines: fail on attempt 3 of 3: bad_words "), std::string::npos) << r.err;
}

TEST(BenchAccept, ABadPlanIsAUsageErrorNamingItsLineAndNothingAsksTheBoard)
{
    const struct
    {
        const char* what;
        std::string step;
        std::string says;
    } cases[] = {
        {"an unknown option", "options = { pattern = \"prbs\", paterrn = \"x\", bytes = \"10\" }",
         ":6:31: unknown option \"paterrn\" of verify"},
        {"a value the command line refuses", "options = { pattern = \"prbs\", bytes = \"zz\" }",
         ":6:39: the step \"lines\": --bytes: a hexadecimal number is expected, not \"zz\""},
        {"a pattern the command line does not know", "options = { pattern = \"prbz\", bytes = \"10\" }",
         ":6:23: the step \"lines\": --pattern: unknown pattern \"prbz\""},
        {"a limit on what verify does not measure",
         "options = { pattern = \"prbs\", bytes = \"10\" }\nlimits = { min_mb_per_s = 1 }",
         ":7:12: min_mb_per_s limits mb_per_s, which verify does not measure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BenchProcess bench;
        const std::string plan = bench.file("plan.toml");
        writeText(plan, "name = \"p\"\nversion = \"1\"\n[[step]]\nname = \"lines\"\ncommand = \"verify\"\n" +
                            c.step + "\n");
        const BenchResult r = bench.run({"--json", "accept", plan, "--record", bench.file("r.json")});
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(plan + c.says), std::string::npos) << r.err;
        const Json summary = Json::parse(r.out, nullptr, false);
        EXPECT_EQ(summary.value("status", ""), "usage") << r.out;
        // An empty trace shows that the plan was refused before the first call to the board, and
        // the next check that no record was left behind for a plan that never ran.
        EXPECT_TRUE(bench.trace().empty()) << bench.traceText();
        EXPECT_FALSE(fs::exists(bench.file("r.json")));
    }
}

TEST(BenchAccept, CtrlCInTheSoakAbortsThePlanWithItsRecordWritten)
{
    BenchProcess bench;
    const std::string plan = bench.file("soak.toml");
    // The soak would last an hour, so it cannot end by itself before the signal arrives. Its
    // interval of 0.01 s brings the first log row quickly, and the last step is there to be left
    // out.
    writeText(plan, R"(name = "long soak"
version = "1"

[[step]]
name = "lines"
command = "verify"
options = { pattern = "walk1", bytes = "1000" }

[[step]]
name = "soak"
command = "send"
options = { pattern = "prbs", bytes = "100000", endless = 3600, interval = 0.01 }
limits = { min_mb_per_s = 1 }

[[step]]
name = "dma"
command = "dma-size"
)");
    const std::string record = bench.file("r.json"), junit = bench.file("j.xml");
    // Started without waiting for its end, because the test has to act while the plan runs.
    bench.start({"accept", plan, "--record", record, "--junit", junit});
    // The soak's sends (verify's are read-back sends): the plan is in its second
    // step; then its log's first interval row, on the disk beside the record.
    ASSERT_TRUE(bench.waitForTrace("SendData(0, 0, 1048576)")) << bench.finish().err;
    // The step log is named after the record, then the step and the attempt: step 2, attempt 1.
    // Waiting for a row in it ensures that the record has something to take over when the signal
    // comes.
    const std::string stepLog = bench.file("r.step02-1.jsonl");
    ASSERT_TRUE(bench.waitForText(stepLog, "\"row\":\"interval\"")) << bench.finish().err;
    bench.signalUntilEnded(SIGINT);
    const BenchResult r = bench.finish();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("accept: aborted"), std::string::npos) << r.out;
    const Json rec = recordAt(record);
    ASSERT_EQ(rec.value("steps", Json::array()).size(), 3u) << readWhole(record);
    EXPECT_EQ(rec["verdict"], "aborted");
    EXPECT_EQ(verdictsOf(rec), (std::vector<std::string>{"pass", "aborted", "not-run"}));
    const Json& soak = rec["steps"][1]["attempts"];
    ASSERT_EQ(soak.size(), 1u) << "an aborted step is never retried";
    EXPECT_EQ(soak[0]["status"], "stopped");
    // The wording follows the platform, so the expected name is chosen when the test is compiled.
    EXPECT_EQ(soak[0]["error"], "stopped by " + std::string(
#if defined(_WIN32)
                                                    "Ctrl+C"
#else
                                                    "SIGINT"
#endif
                                                    ));
    // Its log as far as the stop let it be written: the header and the rows before.
    const Json& log = soak[0]["log"];
    ASSERT_TRUE(log.is_object()) << soak[0];
    EXPECT_EQ(log["header"].value("command", ""), "send");
    EXPECT_FALSE(log["rows"].empty());
    EXPECT_FALSE(fs::exists(stepLog)) << "in the record, and no longer beside it";
    EXPECT_EQ(rec["steps"][2]["not_run_because"], "stopped");
    // Through the exit sequence: the board was stopped and reset, never left mid-transfer.
    const std::vector<std::string> trace = bench.trace();
    // Needed before the next check, which steps back two entries from the end of the trace.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(trace.end() - 2, trace.end()),
              (std::vector<std::string>{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    const auto cases = junitCases(junit);
    ASSERT_EQ(cases.size(), 3u);
    // An aborted step becomes an error in the JUnit file, not a failure: it was cut off and did
    // not miss a limit.
    EXPECT_EQ(cases[1].second.rfind("error: ", 0), 0u) << cases[1].second;
    EXPECT_EQ(cases[2].second, "skipped");
}

TEST(BenchAccept, TheRecordIsNamedAfterTheSerialAndTheStartAndNeverReplacesAFile)
{
    BenchProcess bench;
    const std::string plan = bench.file("dma.toml");
    writeText(plan, "name = \"dma\"\nversion = \"1\"\n[[step]]\nname = \"dma\"\ncommand = \"dma-size\"\n");
    const std::string folder = bench.file("records");
    fs::create_directory(folder);
    // The slash in "SN/7" cannot stand in a file name and becomes an underscore. The empty string
    // stands for a run without --serial, whose record is named "unknown".
    for (const char* serial : {"SN/7", ""}) {
        std::vector<std::string> args = {"--json", "accept", plan, "--records", folder};
        if (*serial) {
            args.push_back("--serial");
            args.push_back(serial);
        }
        const BenchResult r = bench.run(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string path = Json::parse(r.out)["record"];
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder));
        const std::string name = fs::path(path).filename().string();
        // The whole name must match: the serial, a hyphen, eight digits of date, "T", six digits
        // of time, three of milliseconds and "Z". The milliseconds help to keep runs that start
        // close together apart.
        EXPECT_TRUE(std::regex_match(name, std::regex(std::string(*serial ? "SN_7" : "unknown") +
                                                      "-20[0-9]{6}T[0-9]{6}\\.[0-9]{3}Z\\.json")))
            << name;
        EXPECT_EQ(recordAt(path)["verdict"], "pass");
    }
    const std::string record = bench.file("r.json");
    // The same --record path is given three times. The first run takes the name itself and the
    // later ones add -2 and -3 before the extension, so the summary's path is the one to trust,
    // not the argument.
    for (const char* expected : {"r.json", "r-2.json", "r-3.json"}) {
        const BenchResult r = bench.run({"--json", "accept", plan, "--record", record});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(Json::parse(r.out)["record"], bench.file(expected));
    }
    EXPECT_EQ(recordAt(record)["verdict"], "pass");
    // A folder that is not there, or that takes no file, is a usage error found before
    // the board is asked anything, not after the plan has run.
    const std::size_t calls = bench.trace().size();
    const BenchResult missing = bench.run({"accept", plan, "--records", bench.file("nowhere")});
    EXPECT_EQ(missing.status, 2) << missing.err;
    for (const auto& args :
         {std::vector<std::string>{"accept", plan, "--record", bench.file("nowhere/r.json")},
          std::vector<std::string>{"accept", plan, "--junit", bench.file("nowhere/j.xml")}}) {
        const BenchResult r = bench.run(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    }
    EXPECT_EQ(bench.trace().size(), calls);
}

TEST(BenchAccept, NoBoardGivesErrorAndExitStatus3WithTheRecordWritten)
{
    BenchProcess bench;
    bench.env["KELM_SIM_ABSENT"] = "1";
    const std::string plan = bench.file("dma.toml");
    writeText(plan, "name = \"dma\"\nversion = \"1\"\n[[step]]\nname = \"dma\"\ncommand = \"dma-size\"\n");
    const BenchResult r = bench.run({"accept", plan, "--record", bench.file("r.json")});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    const Json rec = recordAt(bench.file("r.json"));
    EXPECT_EQ(rec["verdict"], "error");
    EXPECT_EQ(rec["error"], "Could not open the device");
    // The step never started, so it is not-run. The error belongs to the record as a whole, which
    // is written even though the board could not be opened.
    EXPECT_EQ(verdictsOf(rec), (std::vector<std::string>{"not-run"}));
}

TEST(BenchAccept, TheReportOfARecordShowsTheBoardTheVerdictAndEveryStep)
{
    BenchProcess bench;
    bench.env["KELM_SIM_STUCK"] = "3:1";
    const std::string plan = bench.file("plan.toml");
    // The angle brackets in the step's name, and in the serial below, must reach the page as &lt;
    // and &gt;. The first step fails without being critical, so the soak still runs and the report
    // has both verdicts to show.
    writeText(plan, R"(name = "lines"
version = "2"

[[step]]
name = "walk <1>"
command = "verify"
options = { pattern = "walk1", bytes = "1000" }
limits = { max_bad_words = 0 }

[[step]]
name = "soak"
command = "send"
options = { pattern = "prbs", bytes = "1000", endless = 0.5 }
limits = { min_mb_per_s = 1 }
)");
    const std::string record = bench.file("r.json"), html = bench.file("r.html");
    ASSERT_EQ(bench.run({"accept", plan, "--serial", "SN-<9>", "--record", record}).status, 1);
    const BenchResult r = bench.run({"report", record, "-o", html});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("the record of 2 steps, fail"), std::string::npos) << r.out;
    const std::string page = readWhole(html);
    EXPECT_NE(page.find("id=\"verdict\" data-verdict=\"fail\">Board <strong>SN-&lt;9&gt;</strong>"),
              std::string::npos);
    EXPECT_NE(
        page.find(
            "<tr data-step=\"1\"><td>1</td><td><a href=\"#step-1\">walk &lt;1&gt;</a></td><td>verify</td>"
            "<td class=\"verdict fail\" data-verdict=\"fail\">fail</td><td>bad_words 992 &gt; 0 "
            "(max_bad_words); line 3 stuck at 1 (992 bit errors)</td><td data-attempts=\"1\">1 of 1</td>"),
        std::string::npos);
    EXPECT_NE(page.find("<td class=\"verdict pass\" data-verdict=\"pass\">pass</td>"), std::string::npos);
    // The ids are made of the step, the attempt and the chart, so step-2-1-rate is the rate in the
    // first attempt of step 2.
    EXPECT_NE(page.find("<svg id=\"step-1-1-lines\""), std::string::npos) << "verify's lines";
    EXPECT_NE(page.find("<svg id=\"step-2-1-rate\""), std::string::npos) << "the soak's rate";
    EXPECT_NE(page.find("<svg id=\"step-2-1-idle-gap\""), std::string::npos) << "the soak's idle gaps";
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

// Two records of one plan of a soak on boards of these rates.
std::string soakRecord(BenchProcess& bench, const std::string& rate, const std::string& name)
{
    // Each call writes the same plan text, which is what lets compare accept the records as a
    // pair. The limit of 1 MB/s is low enough for the board at 2 MB/s to pass as well.
    const std::string plan = bench.file("soak.toml");
    writeText(plan, R"(name = "soak"
version = "1"

[[step]]
name = "soak"
command = "send"
options = { pattern = "prbs", bytes = "10000", endless = 0.5 }
limits = { min_mb_per_s = 1 }
)");
    // 64 KiB transfers of 6.5 ms at 10 MB/s: the board's time, not the machine's, sets the rate.
    bench.env["KELM_SIM_RATE"] = rate;
    bench.env["KELM_SIM_SINK"] = "";
    bench.env["KELM_SIM_TRACE"] = "";
    const std::string record = bench.file(name);
    const BenchResult r = bench.run({"accept", plan, "--record", record});
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return record;
}

TEST(BenchAccept, CompareShowsEachMeasurementAndFailsOnARegressionBeyondTheLimit)
{
    BenchProcess bench;
    const std::string golden = soakRecord(bench, "10", "golden.json");
    const std::string same = soakRecord(bench, "10", "same.json");
    // A fifth of the rate: however busy the machine, the slower board stays the slower.
    const std::string slower = soakRecord(bench, "2", "slower.json");

    const BenchResult equal = bench.run({"compare", golden, same});
    EXPECT_EQ(equal.status, 0) << equal.out << equal.err;
    EXPECT_NE(equal.out.find("soak  mb_per_s"), std::string::npos) << equal.out;

    // The limit is in percent. Going from 10 to 2 MB/s is a change of about -80 %, far beyond the
    // 5 % allowed.
    const BenchResult worse = bench.run({"--json", "compare", golden, slower, "--max-regression", "5"});
    EXPECT_EQ(worse.status, 1) << worse.out << worse.err;
    const Json j = Json::parse(worse.out);
    EXPECT_EQ(j["status"], "regression");
    EXPECT_NE(j["error"].get<std::string>().find("soak mb_per_s (-"), std::string::npos) << j["error"];
    // Without this flag the loop would pass silently if the comparison listed no mb_per_s at all.
    bool rate = false;
    for (const Json& m : j["measurements"])
        if (m["measurement"] == "mb_per_s") {
            rate = true;
            EXPECT_EQ(m["regression"], true);
            // The change is the records' own: what the machine let each run reach.
            const double a = m["a"].get<double>();
            const double b = m["b"].get<double>();
            EXPECT_LT(b, a * 0.95);
            // The change is relative to the first record and negative for a slowdown: (2 - 10) /
            // 10 * 100 = -80. The tolerance leaves room for rounding in the output.
            EXPECT_NEAR(m["change_percent"].get<double>(), (b - a) / a * 100.0, 0.01);
        }
    EXPECT_TRUE(rate);
    EXPECT_NE(worse.err.find("soak mb_per_s"), std::string::npos) << worse.err;

    // Not comparable: another plan's record.
    const std::string plan = bench.file("other.toml");
    writeText(plan, "name = \"o\"\nversion = \"1\"\n[[step]]\nname = \"dma\"\ncommand = \"dma-size\"\n");
    ASSERT_EQ(bench.run({"accept", plan, "--record", bench.file("other.json")}).status, 0);
    const BenchResult refused = bench.run({"compare", golden, bench.file("other.json")});
    // Records that do not match are a usage error, status 2, so a script can tell them from a
    // regression, which gives 1. The message names the first step that differs, with its command
    // on both sides.
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.err.find("cannot be compared: step 1: soak (send) in A, dma (dma-size) in B"),
              std::string::npos)
        << refused.err;
}

} // namespace
} // namespace kelm::test
