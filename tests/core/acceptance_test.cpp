// The verdicts of an acceptance plan and its runner, on a front end of the
// test's own: each limit against a measurement, the marginal band, retries that
// keep every attempt, critical steps, a stop, no board, and the exit statuses.
#include "core/acceptance.h"

#include <gtest/gtest.h>

#include <deque>

namespace kelm::plan {
namespace {

using Json = nlohmann::ordered_json;
using Kind = OptionDeclaration::Kind;
using End = AttemptOutcome::End;

// Built once on first use and then shared by reference. It declares just the commands, options and
// measurements that the plans below use, so these tests do not depend on the program's real
// commands.
const Catalog& runnerCatalog()
{
    static const Catalog c = {
        {"verify",
         {{"pattern", Kind::Text, false, false}},
         {{"bad_words", "", ""}, {"bit_error_rate", "", ""}, {"lines_not_exercised", "", ""}}},
        {"send",
         {{"endless", Kind::Number, false, false},
          {"pattern", Kind::Text, false, false},
          {"bytes", Kind::Hex, false, false}},
         {{"mb_per_s", "MB/s", ""}, {"interval_min_mb_per_s", "MB/s", ""}, {"idle_gap_p99_s", "s", ""}}},
        {"dma-size", {{"size", Kind::Hex, true, false}}, {{"dma_size", "bytes", ""}}},
    };
    return c;
}

Plan runnerPlan(const std::string& steps)
{
    // The name and version go first because in TOML a key after a [[step]] header belongs to that
    // step. Callers can therefore pass text that starts with a table.
    const PlanParse p = parsePlan("name = \"p\"\nversion = \"1\"\n" + steps, "p.toml", runnerCatalog());
    // The streamed message is evaluated only when the check fails, so the error is not
    // dereferenced when there is none.
    EXPECT_FALSE(p.error) << p.error->text();
    // A plan that did not parse comes back empty, after the failure above was noted. Tests that
    // then use at() get an exception instead of reading past the end.
    return p.plan ? *p.plan : Plan();
}

Json measured(const char* name, double value, Json extra = Json::object())
{
    // The unit comes from the same lookup as the program's own, so the texts expected below show
    // it without each case spelling it out.
    Json m = {{"value", value}, {"unit", unitOf(name)}};
    for (const auto& [k, v] : extra.items())
        m[k] = v;
    return {{name, m}};
}

TEST(AcceptanceVerdict, EachLimitJudgesItsMeasurementWithItsMarginalBand)
{
    // Limits keep the order in which the plan writes them, and the cases below pick them by that
    // index: 0 is the rate, 1 the idle gap, 2 the worst interval, which has no marginal band.
    const Plan plan = runnerPlan(R"([[step]]
name = "rate"
command = "send"
limits = { min_mb_per_s = 6000, max_idle_gap_p99_s = 0.0001, min_interval_mb_per_s = 5000 }
marginal = { min_mb_per_s = 6200, max_idle_gap_p99_s = 0.00005 }
)");
    const Step& step = plan.steps.at(0);
    // Both edges of the band are covered. A rate of 6200 passes, 6100 and exactly 6000 are
    // marginal, and 5999.5 fails; for a maximum the sides swap, so a gap of exactly 0.0001 is
    // still marginal. A value that was not measured gives an error, not a fail.
    const struct
    {
        std::size_t limit;
        Json measurements;
        Verdict verdict;
        // A piece that the check's text must contain, not always the whole of it. It also labels
        // the case in a failure message.
        const char* says;
    } cases[] = {
        {0, measured("mb_per_s", 6400), Verdict::Pass, "mb_per_s 6400 MB/s >= 6000 MB/s (min_mb_per_s)"},
        {0, measured("mb_per_s", 6200), Verdict::Pass, ">= 6000 MB/s (min_mb_per_s)"},
        {0, measured("mb_per_s", 6100), Verdict::Marginal,
         "mb_per_s 6100 MB/s >= 6000 MB/s, marginal: below 6200 MB/s"},
        {0, measured("mb_per_s", 6000), Verdict::Marginal, "marginal"},
        {0, measured("mb_per_s", 5999.5), Verdict::Fail, "mb_per_s 5999.5 MB/s < 6000 MB/s (min_mb_per_s)"},
        {0, Json::object(), Verdict::Error, "mb_per_s was not measured"},
        {1, measured("idle_gap_p99_s", 0.00002), Verdict::Pass, "<= 0.0001 s"},
        {1, measured("idle_gap_p99_s", 0.00008), Verdict::Marginal, "marginal: above 5e-05 s"},
        {1, measured("idle_gap_p99_s", 0.0001), Verdict::Marginal, "marginal"},
        {1, measured("idle_gap_p99_s", 0.002), Verdict::Fail, "idle_gap_p99_s 0.002 s > 0.0001 s"},
        // The worst interval says when it was.
        {2, measured("interval_min_mb_per_s", 0, {{"t", 21.0}, {"utc", "2024-05-01T12:00:21.000Z"}}),
         Verdict::Fail,
         "interval_min_mb_per_s 0 MB/s < 5000 MB/s (min_interval_mb_per_s), in the interval ending at t = 21 "
         "s "
         "(2024-05-01T12:00:21.000Z)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const Check check = judge(step.limits.at(c.limit), step, c.measurements);
        EXPECT_EQ(check.verdict, c.verdict) << check.text;
        EXPECT_NE(check.text.find(c.says), std::string::npos) << check.text;
    }
}

TEST(AcceptanceVerdict, LinesAndTheDmaSizePassOrFailAndNameWhatIsWrong)
{
    const Plan plan = runnerPlan(R"([[step]]
name = "lines"
command = "verify"
limits = { max_bad_words = 0, all_lines_exercised = true }

[[step]]
name = "dma"
command = "dma-size"
options = { size = "20000000" }
limits = { dma_size = true }
)");
    Json lines = Json::array();
    // Of 32 lines, 27 is stuck with 9 bit errors, and 30 and 31 were not exercised. The totals set
    // below, 9 bad words and 2 lines, agree with this.
    for (int line = 0; line < 32; ++line)
        lines.push_back({{"line", line},
                         {"bit_errors", line == 27 ? 9 : 0},
                         {"verdict", line == 27  ? "stuck at 0"
                                     : line > 29 ? "not exercised"
                                                 : "ok"}});
    Json m = measured("bad_words", 9);
    m["lines_not_exercised"] = {{"value", 2}, {"unit", ""}, {"of", 32}};
    m["lines"] = lines;
    const Step& verify = plan.steps.at(0);
    const Check bad = judge(verify.limits.at(0), verify, m);
    EXPECT_EQ(bad.verdict, Verdict::Fail);
    EXPECT_EQ(bad.text, "bad_words 9 > 0 (max_bad_words); line 27 stuck at 0 (9 bit errors)");
    const Check idle = judge(verify.limits.at(1), verify, m);
    EXPECT_EQ(idle.verdict, Verdict::Fail);
    EXPECT_EQ(idle.text, "2 of 32 lines not exercised: 30 31 (all_lines_exercised)");

    const Step& dma = plan.steps.at(1);
    // The plan's size is hexadecimal text: "20000000" stands for 0x20000000. Read as decimal it
    // would not match this value. The limit has no number of its own and compares what was read
    // back with the option that was set.
    EXPECT_EQ(judge(dma.limits.at(0), dma, measured("dma_size", 0x20000000)).verdict, Verdict::Pass);
    const Check other = judge(dma.limits.at(0), dma, measured("dma_size", 0x1000000));
    EXPECT_EQ(other.verdict, Verdict::Fail);
    EXPECT_EQ(other.text, "dma_size 0x1000000 read back, not 0x20000000 set (dma_size)");
}

TEST(AcceptanceVerdict, ThePlansVerdictAndExitStatusFollowTheHeaviestStep)
{
    using V = Verdict;
    // From light to heavy the order is pass, marginal, fail, error, aborted. A step not run turns
    // a plan that otherwise passed into an error, and so does a plan without steps, so an empty
    // run cannot look like a pass.
    const struct
    {
        std::vector<V> steps;
        V plan;
        // The status when marginal is accepted, then when it counts as failing. The two differ
        // only in the marginal row.
        int exit, exitFailingMarginal;
    } cases[] = {
        {{V::Pass, V::Pass}, V::Pass, 0, 0},
        {{V::Pass, V::Marginal}, V::Marginal, 0, 1},
        {{V::Marginal, V::Fail}, V::Fail, 1, 1},
        {{V::Fail, V::Error, V::NotRun}, V::Error, 1, 1},
        {{V::Error, V::Aborted, V::NotRun}, V::Aborted, 1, 1},
        // Pass only when every step ran.
        {{V::Pass, V::NotRun}, V::Error, 1, 1},
        {{}, V::Error, 1, 1},
    };
    for (const auto& c : cases) {
        PlanResult r;
        r.verdict = planVerdict(c.steps);
        EXPECT_EQ(r.verdict, c.plan) << verdictName(c.plan);
        EXPECT_EQ(r.exitStatus(false), c.exit) << verdictName(c.plan);
        EXPECT_EQ(r.exitStatus(true), c.exitFailingMarginal) << verdictName(c.plan);
    }
    PlanResult none;
    none.verdict = V::Error;
    none.noBoard = true;
    // The verdict is the same error that gives 1 above; the missing board alone makes it 3, so a
    // caller can tell a bench without a board from a board with a fault.
    EXPECT_EQ(none.exitStatus(false), 3);
    // Each verdict's name must lead back to the same verdict, which also shows that no two names
    // are equal.
    for (V v : {V::Pass, V::Marginal, V::Fail, V::Error, V::Aborted, V::NotRun})
        EXPECT_EQ(verdictNamed(verdictName(v)), v);
}

// A front end that gives each attempt what the test queued, and records what it was asked.
class QueuedRunner : public StepRunner
{
public:
    // One entry is used up by each attempt, retries included, in the order in which the runner
    // asks. A test has to queue as many as it expects attempts.
    std::deque<AttemptOutcome> outcomes;
    std::vector<std::string> asked; // "step name #attempt"
    bool board = true;
    // Called while an attempt is under way, which lets a test raise a stop at that moment.
    std::function<void()> onRun;

    Opened open() override
    {
        Opened o;
        o.ok = board;
        o.error = board ? "" : "Could not open the device";
        // The lab's facts are given whether or not there is a board.
        o.lab = {{"host", "bench-7"}, {"driver", {{"sha256", "ab"}}}};
        return o;
    }
    Made makeFile(const PlanFile& file) override
    {
        asked.push_back("file " + file.path);
        Made m;
        // A path with "full" in it plays the disk that has no room left; other paths succeed.
        m.ok = file.path.find("full") == std::string::npos;
        m.error = m.ok ? "" : "Could not write " + file.path + ": No space left on device.";
        m.facts = {{"sha256", "cd"}};
        return m;
    }
    AttemptOutcome run(const Step& step, std::size_t, unsigned attempt) override
    {
        // Files and attempts go into one list, so a test can check their order against each other
        // and that nothing else was asked.
        asked.push_back(step.name + " #" + std::to_string(attempt));
        if (onRun)
            onRun();
        // An attempt beyond the queue gets a default outcome instead of an access to an empty
        // queue. The list of what was asked then shows the extra attempt.
        if (outcomes.empty())
            return {};
        AttemptOutcome o = outcomes.front();
        outcomes.pop_front();
        return o;
    }
};

AttemptOutcome outcome(End end, Json measurements = Json::object(), std::string error = {})
{
    AttemptOutcome o;
    o.end = end;
    // Any end other than done or aborted gets the status "timeout", a lost board included.
    o.status = end == End::Done ? "ok" : end == End::Aborted ? "stopped" : "timeout";
    o.error = std::move(error);
    o.measurements = std::move(measurements);
    return o;
}

// The first step can be tried three times, once plus two retries, and stops the plan if it still
// fails. The second has a marginal band from 100 to 200 MB/s. The third has no limits, so it
// passes on having measured something.
const char kThreeSteps[] = R"([[step]]
name = "lines"
command = "verify"
limits = { max_bad_words = 0 }
retries = 2
critical = true

[[step]]
name = "soak"
command = "send"
limits = { min_mb_per_s = 100 }
marginal = { min_mb_per_s = 200 }

[[step]]
name = "dma"
command = "dma-size"
)";

std::vector<std::string> verdictsOf(const Json& record)
{
    std::vector<std::string> out;
    for (const Json& s : record["steps"])
        out.push_back(s["verdict"]);
    return out;
}

TEST(AcceptanceRunner, EveryAttemptIsKeptAndAStepThatPassesOnARetrySaysSo)
{
    const Plan plan = runnerPlan(kThreeSteps);
    QueuedRunner runner;
    // In order: 3 bad words fail, the error is retried like a fail, and 0 bad words pass on the
    // last try. Then 150 MB/s falls between 100 and 200 and is marginal, and the last step just
    // measures.
    runner.outcomes = {
        outcome(End::Done, measured("bad_words", 3)), outcome(End::Error, {}, "the board did not report"),
        outcome(End::Done, measured("bad_words", 0)), outcome(End::Done, measured("mb_per_s", 150)),
        outcome(End::Done, measured("dma_size", 0x1000000))};
    std::vector<std::string> progress;
    RunSettings settings;
    settings.progress = [&](const Event& e) { progress.push_back(e.text); };
    settings.dut = {{"serial", "SN-1"}};
    const PlanResult r = runPlan(plan, runnerCatalog(), runner, settings);

    EXPECT_EQ(runner.asked,
              (std::vector<std::string>{"lines #1", "lines #2", "lines #3", "soak #1", "dma #1"}));
    // Only a step's final verdict counts for the plan. The fail and the error of the first two
    // attempts stay in the record but do not weigh, so the marginal second step is the heaviest.
    EXPECT_EQ(r.verdict, Verdict::Marginal);
    EXPECT_EQ(r.exitStatus(false), 0);
    EXPECT_EQ(verdictsOf(r.record), (std::vector<std::string>{"pass", "marginal", "pass"}));
    const Json& lines = r.record["steps"][0];
    ASSERT_EQ(lines["attempts"].size(), 3u);
    EXPECT_EQ(lines["attempts"][0]["verdict"], "fail");
    EXPECT_EQ(lines["attempts"][0]["checks"][0]["text"], "bad_words 3 > 0 (max_bad_words)");
    EXPECT_EQ(lines["attempts"][1]["verdict"], "error");
    EXPECT_EQ(lines["attempts"][1]["error"], "the board did not report");
    EXPECT_EQ(lines["attempts"][2]["verdict"], "pass");
    EXPECT_EQ(lines["passed_on_retry"], true);
    EXPECT_EQ(r.record["dut"]["serial"], "SN-1");
    EXPECT_EQ(r.record["lab"]["host"], "bench-7");
    EXPECT_EQ(r.record["plan"]["sha256"], plan.sha256);
    EXPECT_EQ(r.record["counts"]["marginal"], 1);

    // A step is announced when it starts and reported when it ends. An attempt that will be
    // repeated ends in "again", and the attempt number appears only for the step that has retries.
    const std::vector<std::string> shown = {
        "[1/3] lines: verify",
        "[1/3] lines: attempt 1 of 3: fail: bad_words 3 > 0 (max_bad_words); again",
        "[1/3] lines: attempt 2 of 3: error: the board did not report; again",
        "[1/3] lines: pass on attempt 3 of 3: bad_words 0 <= 0 (max_bad_words)",
        "[2/3] soak: send",
        "[2/3] soak: marginal: mb_per_s 150 MB/s >= 100 MB/s, marginal: below 200 MB/s (min_mb_per_s)",
        "[3/3] dma: dma-size",
        "[3/3] dma: pass",
    };
    EXPECT_EQ(progress, shown);
}

TEST(AcceptanceRunner, ACriticalStepThatFailsAfterItsRetriesLeavesTheRestNotRun)
{
    const Plan plan = runnerPlan(kThreeSteps);
    QueuedRunner runner;
    // Exactly as many outcomes as the step has attempts; the steps after it must not ask for one.
    for (int i = 0; i < 3; ++i)
        runner.outcomes.push_back(outcome(End::Done, measured("bad_words", 7)));
    const PlanResult r = runPlan(plan, runnerCatalog(), runner, {});
    EXPECT_EQ(runner.asked.size(), 3u);
    // The steps left out do not raise this to an error: the fail that caused them is the heavier
    // news.
    EXPECT_EQ(r.verdict, Verdict::Fail);
    EXPECT_EQ(r.exitStatus(false), 1);
    EXPECT_EQ(verdictsOf(r.record), (std::vector<std::string>{"fail", "not-run", "not-run"}));
    EXPECT_EQ(r.record["steps"][0]["attempts"].size(), 3u);
    for (const Json& a : r.record["steps"][0]["attempts"])
        EXPECT_EQ(a["verdict"], "fail");
    EXPECT_EQ(r.record["steps"][1]["not_run_because"], "the critical step \"lines\" gave fail");
    // A step that was not run still has its attempts as an empty array, so readers of the record
    // can loop over them without a special case.
    EXPECT_EQ(r.record["steps"][1]["attempts"], Json::array());
}

TEST(AcceptanceRunner, AStepThatMeasuredNothingNeverPassesAndANonCriticalFailureGoesOn)
{
    const Plan plan = runnerPlan(kThreeSteps);
    QueuedRunner runner;
    // The second step fails at 50 MB/s but is not critical, so the third still runs. That one ends
    // as done with no measurements, which is an error even though it has no limit to break.
    runner.outcomes = {outcome(End::Done, measured("bad_words", 0)),
                       outcome(End::Done, measured("mb_per_s", 50)), outcome(End::Done)};
    const PlanResult r = runPlan(plan, runnerCatalog(), runner, {});
    EXPECT_EQ(verdictsOf(r.record), (std::vector<std::string>{"pass", "fail", "error"}));
    EXPECT_EQ(r.record["steps"][2]["text"], "the step measured nothing");
    EXPECT_EQ(r.verdict, Verdict::Error);
}

TEST(AcceptanceRunner, AStopEndsThePlanAsAbortedAndIsNeverRetried)
{
    const Plan plan = runnerPlan(kThreeSteps);
    QueuedRunner runner;
    // The stop comes while the first attempt runs: it ends as aborted.
    bool stop = false;
    runner.onRun = [&] { stop = true; };
    // The measurement would meet the limit, yet an aborted attempt is not judged as a pass, and
    // its two retries are not used.
    runner.outcomes = {outcome(End::Aborted, measured("bad_words", 0), "stopped by SIGINT")};
    RunSettings settings;
    settings.stopAsked = [&] { return stop; };
    const PlanResult r = runPlan(plan, runnerCatalog(), runner, settings);
    EXPECT_EQ(runner.asked, (std::vector<std::string>{"lines #1"}));
    EXPECT_EQ(r.verdict, Verdict::Aborted);
    EXPECT_EQ(r.exitStatus(false), 1);
    EXPECT_EQ(verdictsOf(r.record), (std::vector<std::string>{"aborted", "not-run", "not-run"}));
    EXPECT_EQ(r.record["steps"][1]["not_run_because"], "stopped");

    // Asked between steps: the step that ended passes, the plan is aborted all the same.
    QueuedRunner between;
    between.outcomes = {outcome(End::Done, measured("bad_words", 0))};
    // The settings read this same variable through their callback, so it has to be cleared before
    // the second run.
    stop = false;
    between.onRun = [&] { stop = true; };
    const PlanResult b = runPlan(plan, runnerCatalog(), between, settings);
    EXPECT_EQ(verdictsOf(b.record), (std::vector<std::string>{"pass", "not-run", "not-run"}));
    // From the steps alone, a pass with steps not run would make an error. The stop takes
    // precedence over that.
    EXPECT_EQ(b.verdict, Verdict::Aborted);
}

TEST(AcceptanceRunner, NoBoardAsksForNoStepAndGivesErrorWithExitStatus3)
{
    const Plan plan = runnerPlan(kThreeSteps);
    QueuedRunner runner;
    runner.board = false;
    const PlanResult r = runPlan(plan, runnerCatalog(), runner, {});
    EXPECT_TRUE(runner.asked.empty());
    EXPECT_EQ(r.verdict, Verdict::Error);
    EXPECT_EQ(r.exitStatus(false), 3);
    EXPECT_EQ(r.record["verdict"], "error");
    EXPECT_EQ(r.record["error"], "Could not open the device");
    // The record still lists every step of the plan, so its shape does not depend on whether the
    // board opened.
    EXPECT_EQ(verdictsOf(r.record), (std::vector<std::string>{"not-run", "not-run", "not-run"}));

    // A board that goes away during the plan: that step errs, none is retried or run after it.
    QueuedRunner gone;
    // Two retries are left, but a lost board ends the plan at once. The step that was running gets
    // the error, and the exit status is 3 as if the board had never opened.
    gone.outcomes = {outcome(End::NoBoard, {}, "Could not open the device")};
    const PlanResult g = runPlan(plan, runnerCatalog(), gone, {});
    EXPECT_EQ(gone.asked, (std::vector<std::string>{"lines #1"}));
    EXPECT_EQ(g.exitStatus(false), 3);
    EXPECT_EQ(verdictsOf(g.record), (std::vector<std::string>{"error", "not-run", "not-run"}));
}

TEST(AcceptanceRunner, ThePlansFilesAreMadeBeforeItsFirstStepAndOneNotMadeRunsNoStep)
{
    const std::string files = R"([[file]]
path = "stream.bin"
pattern = "prbs"
bytes = "2000000"

[[file]]
path = "full/second.bin"
pattern = "ff"
bytes = "10"
)";
    const Plan plan = runnerPlan(files + kThreeSteps);
    ASSERT_EQ(plan.files.size(), 2u);
    // A file entry names no command; its options become the arguments of a send, in the order
    // written.
    EXPECT_EQ(fileArguments(plan.files[0], runnerCatalog()),
              (std::vector<std::string>{"send", "--pattern", "prbs", "--bytes", "2000000"}));
    QueuedRunner runner;
    std::vector<std::string> progress;
    RunSettings settings;
    settings.progress = [&](const Event& e) { progress.push_back(e.text); };
    // No outcomes are queued, since the second file fails and no step may run.
    const PlanResult r = runPlan(plan, runnerCatalog(), runner, settings);
    EXPECT_EQ(runner.asked, (std::vector<std::string>{"file stream.bin", "file full/second.bin"}));
    EXPECT_EQ(r.verdict, Verdict::Error);
    // The board was there, so a file that was not made gives the ordinary 1 and not 3.
    EXPECT_EQ(r.exitStatus(false), 1);
    EXPECT_EQ(verdictsOf(r.record), (std::vector<std::string>{"not-run", "not-run", "not-run"}));
    EXPECT_EQ(r.record["files"][0]["made"], true);
    // The facts that the front end returned are merged into the file's own entry.
    EXPECT_EQ(r.record["files"][0]["sha256"], "cd");
    EXPECT_EQ(r.record["files"][1]["made"], false);
    EXPECT_EQ(r.record["error"],
              "the file full/second.bin was not made: Could not write full/second.bin: No space "
              "left on device.");
    // Each file gives one line: its arguments when it was made, its error when it was not.
    EXPECT_EQ(progress.at(0), "file stream.bin: send --pattern prbs --bytes 2000000");
    EXPECT_EQ(progress.at(1),
              "file full/second.bin: error: Could not write full/second.bin: No space left on device.");
}

} // namespace
} // namespace kelm::plan
