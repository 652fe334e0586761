/*
 * Drives a plan from opening the board to the finished JSON record. runPlan opens the board, makes
 * the plan's files and runs the steps in order, passing the outcome of each attempt through
 * attemptVerdict; planVerdict then folds the step verdicts into one. These stages share
 * stopReason: work goes on while it is empty, and once it is set the remaining files and steps are
 * still recorded, as not made or not run. Progress events go out along the way, and exitStatus
 * turns the result into a process status.
 */
#include "core/acceptance.h"

#include "core/run_log.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include <map>

namespace kelm::plan {

namespace {

using Json = nlohmann::ordered_json;

// The separator depends on what is gathered so far, so empty words at the front add none: {"",
// "a"} with ", " gives "a".
std::string joined(const std::vector<std::string>& words, const char* between)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : between) + w;
    return out;
}

// An argument as a shell would need it to read it back whole.
std::string shellWord(const std::string& word)
{
    // An empty word is not plain: it has to come out as '' or the shell would drop the argument.
    bool plain = !word.empty();
    for (const char c : word)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) ||
                          std::string_view("-_./:=,+@%").find(c) != std::string_view::npos);
    if (plain)
        return word;
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (const char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

double secondsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::round(std::chrono::duration<double>(b - a).count() * 1e6) / 1e6;
}

std::string counted(const std::vector<Verdict>& verdicts)
{
    // The map sorts by the enum's number, so the words come in a fixed order whatever order the
    // steps had, and a verdict that did not occur is left out.
    std::map<int, std::size_t> counts;
    for (Verdict v : verdicts)
        ++counts[static_cast<int>(v)];
    std::vector<std::string> parts;
    for (const auto& [v, n] : counts)
        parts.push_back(std::to_string(n) + " " + verdictName(static_cast<Verdict>(v)));
    return joined(parts, ", ");
}

} // namespace

int PlanResult::exitStatus(bool failOnMarginal) const
{
    // Tested before the verdict, because a run without a board also has the verdict error and
    // would otherwise give 1 instead of 3.
    if (noBoard)
        return 3;
    switch (verdict) {
    case Verdict::Pass:
        return 0;
    case Verdict::Marginal:
        return failOnMarginal ? 1 : 0;
    default:
        return 1;
    }
}

Verdict planVerdict(const std::vector<Verdict>& steps)
{
    // A plan without steps starts with notRun set, so it ends as an error and not as a pass. The
    // flags are gathered first and ranked afterwards, so the order of the steps does not matter:
    // {Fail, Aborted} and {Aborted, Fail} both give Aborted.
    bool aborted = false, error = false, fail = false, marginal = false, notRun = steps.empty();
    for (Verdict v : steps) {
        aborted = aborted || v == Verdict::Aborted;
        error = error || v == Verdict::Error;
        fail = fail || v == Verdict::Fail;
        marginal = marginal || v == Verdict::Marginal;
        notRun = notRun || v == Verdict::NotRun;
    }
    if (aborted)
        return Verdict::Aborted;
    if (error)
        return Verdict::Error;
    if (fail)
        return Verdict::Fail;
    // A step left out passes nothing: a plan passes only when every step ran.
    if (notRun)
        return Verdict::Error;
    return marginal ? Verdict::Marginal : Verdict::Pass;
}

Verdict attemptVerdict(const AttemptOutcome& outcome, const std::vector<Check>& checks)
{
    switch (outcome.end) {
    case AttemptOutcome::End::Aborted:
        return Verdict::Aborted;
    case AttemptOutcome::End::Error:
    case AttemptOutcome::End::NoBoard:
        return Verdict::Error;
    case AttemptOutcome::End::OutsideLimit:
    case AttemptOutcome::End::Done:
        break;
    }
    // A step that measured nothing never passes.
    if (outcome.measurements.empty())
        return Verdict::Error;
    // The command's own failed limit puts the start at Fail, so the attempt does not begin as a
    // pass even when checks is empty.
    Verdict v = outcome.end == AttemptOutcome::End::OutsideLimit ? Verdict::Fail : Verdict::Pass;
    for (const Check& c : checks)
        v = heavier(v, c.verdict);
    return v;
}

std::string utcTimeText(std::chrono::system_clock::time_point t)
{
    return RunLog::utcText(t);
}

std::string localTimeText(std::chrono::system_clock::time_point t)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

PlanResult runPlan(const Plan& plan, const Catalog& catalog, StepRunner& runner, const RunSettings& settings)
{
    PlanResult result;
    // The wall clock dates the record, while the steady clock measures durations, so a clock
    // change during a long run does not bend the seconds.
    const auto utcStart = settings.utcClock();
    const auto start = settings.clock();
    const std::size_t count = plan.steps.size();
    const auto prefix = [&](std::size_t i) {
        return "[" + std::to_string(i + 1) + "/" + std::to_string(count) + "] " + plan.steps[i].name + ": ";
    };

    Json steps = Json::array();
    std::vector<Verdict> verdicts;
    std::string stopReason; // why the steps left are not run; empty while they are

    const StepRunner::Opened opened = runner.open();
    // With no board the loops below still go through files and steps, so the record lists the
    // whole plan with nothing made or run.
    if (!opened.ok) {
        result.noBoard = true;
        stopReason = "no board";
    }
    Json files = Json::array();
    std::string fileError;
    for (const PlanFile& file : plan.files) {
        Json made = {
            {"path", file.path}, {"options", optionsJson(file)}, {"arguments", fileArguments(file, catalog)}};
        // One failed file also brings the later files here: when the second of three fails, the
        // third is recorded with made false and makeFile is not called for it.
        if (!stopReason.empty()) {
            made["made"] = false;
            files.push_back(made);
            continue;
        }
        const StepRunner::Made m = runner.makeFile(file);
        made["made"] = m.ok;
        // The facts are laid flat beside path and options, so a fact that has the name of a key
        // already there replaces its value.
        for (const auto& [k, v] : m.facts.items())
            made[k] = v;
        if (!m.ok) {
            made["error"] = m.error;
            fileError = "the file " + file.path + " was not made: " + m.error;
            stopReason = "the plan's file " + file.path + " was not made";
        }
        files.push_back(made);
        settings.progress({Event::Kind::FileMade, 0, count, 0, m.ok ? Verdict::Pass : Verdict::Error,
                           m.ok ? "file " + file.path + ": " + joined(fileArguments(file, catalog), " ")
                                : "file " + file.path + ": error: " + m.error});
    }

    for (std::size_t i = 0; i < count; ++i) {
        const Step& step = plan.steps[i];
        const std::vector<std::string> args = stepArguments(step, catalog);
        Json limits = Json::object(), marginal = Json::object();
        for (const Limit& l : step.limits) {
            // A threshold limit is recorded with its number; the other kinds are recorded as true,
            // a sign that they were set.
            if (l.declared->kind == LimitKind::AtLeast || l.declared->kind == LimitKind::AtMost)
                limits[l.key] = numberJson(l.value);
            else
                limits[l.key] = true;
            if (l.marginal)
                marginal[l.key] = numberJson(*l.marginal);
        }
        Json record = {{"name", step.name},
                       {"command", step.command},
                       {"options", optionsJson(step)},
                       {"arguments", args},
                       {"limits", limits},
                       {"marginal", marginal},
                       {"retries", step.retries},
                       {"critical", step.critical},
                       {"timeout", step.timeout ? Json(*step.timeout) : Json(nullptr)}};
        // Asked only while no other reason stands, so the first reason is the one the remaining
        // steps show. The file loop does not ask, so a stop that comes while files are made takes
        // effect here.
        if (stopReason.empty() && settings.stopAsked())
            stopReason = "stopped";
        if (!stopReason.empty()) {
            record["verdict"] = verdictName(Verdict::NotRun);
            record["not_run_because"] = stopReason;
            record["attempts"] = Json::array();
            verdicts.push_back(Verdict::NotRun);
            steps.push_back(record);
            settings.progress({Event::Kind::StepNotRun, i, count, 0, Verdict::NotRun,
                               prefix(i) + "not-run (" + stopReason + ")"});
            continue;
        }

        std::vector<std::string> shown;
        for (const std::string& a : args)
            shown.push_back(shellWord(a));
        settings.progress(
            {Event::Kind::StepStarted, i, count, 0, Verdict::NotRun, prefix(i) + joined(shown, " ")});

        Json attempts = Json::array();
        Verdict verdict = Verdict::Error;
        std::vector<Check> checks;
        // With retries at 2, most is 3: attempts 1 and 2 may be followed by another, attempt 3 may
        // not. With 0 retries the step still runs once.
        const unsigned most = step.retries + 1;
        unsigned attempt = 1;
        bool noBoard = false;
        for (;; ++attempt) {
            const auto attemptUtc = settings.utcClock();
            const auto attemptStart = settings.clock();
            const AttemptOutcome outcome = runner.run(step, i, attempt);
            const double seconds = secondsBetween(attemptStart, settings.clock());
            // checks outlives the attempt, so it is emptied here; otherwise a timeout on attempt 2
            // would carry the checks of attempt 1 into its verdict.
            checks.clear();
            // Judged only when the command measured: a timeout has no figure to judge.
            if (outcome.end == AttemptOutcome::End::Done || outcome.end == AttemptOutcome::End::OutsideLimit)
                for (const Limit& l : step.limits)
                    checks.push_back(judge(l, step, outcome.measurements));
            verdict = attemptVerdict(outcome, checks);
            noBoard = outcome.end == AttemptOutcome::End::NoBoard;

            Json checkList = Json::array();
            std::vector<std::string> words;
            for (const Check& c : checks) {
                checkList.push_back(c.json());
                words.push_back(c.text);
            }
            const bool ran =
                outcome.end == AttemptOutcome::End::Done || outcome.end == AttemptOutcome::End::OutsideLimit;
            // Holds the reason in words: nothing measured, or the command's error (its status when
            // there is none), followed by the checks' texts. An OutsideLimit error "low rate" and
            // a check "too slow" give "low rate; too slow".
            std::string text;
            if (ran && outcome.measurements.empty())
                text = "the step measured nothing";
            else if (!ran || (outcome.end == AttemptOutcome::End::OutsideLimit && !outcome.error.empty()))
                text = outcome.error.empty() ? outcome.status : outcome.error;
            const std::string checked = joined(words, "; ");
            if (!checked.empty())
                text += (text.empty() ? "" : "; ") + checked;
            attempts.push_back({{"attempt", attempt},
                                {"verdict", verdictName(verdict)},
                                {"utc_start", utcTimeText(attemptUtc)},
                                {"seconds", seconds},
                                {"status", outcome.status},
                                {"error", outcome.error.empty() ? Json(nullptr) : Json(outcome.error)},
                                {"text", text},
                                {"measurements", outcome.measurements},
                                {"checks", checkList},
                                {"words", outcome.words},
                                {"summary", outcome.summary},
                                {"log", outcome.log}});

            // Only fail and error are tried again; a marginal result is accepted as it is, and an
            // abort is final. A lost board ends the tries, as does a stop request, which leaves
            // the attempt's own verdict in place.
            const bool again = (verdict == Verdict::Fail || verdict == Verdict::Error) && !noBoard &&
                               attempt < most && !settings.stopAsked();
            if (!again) {
                std::string line = prefix(i) + verdictName(verdict);
                if (attempt > 1)
                    line += " on attempt " + std::to_string(attempt) + " of " + std::to_string(most);
                if (!text.empty())
                    line += ": " + text;
                settings.progress({Event::Kind::StepEnded, i, count, attempt, verdict, line});
                break;
            }
            settings.progress({Event::Kind::AttemptEnded, i, count, attempt, verdict,
                               prefix(i) + "attempt " + std::to_string(attempt) + " of " +
                                   std::to_string(most) + ": " + verdictName(verdict) +
                                   (text.empty() ? "" : ": " + text) + "; again"});
        }
        record["verdict"] = verdictName(verdict);
        // attempt still holds the number of the last attempt: fail then pass leaves it at 2 and
        // gives true, a pass at once leaves it at 1 and gives false.
        record["passed_on_retry"] = attempt > 1 && (verdict == Verdict::Pass || verdict == Verdict::Marginal);
        record["text"] = attempts.back()["text"];
        record["attempts"] = attempts;
        verdicts.push_back(verdict);
        steps.push_back(record);

        // A failed step that is not critical sets no reason, so the next step runs.
        if (noBoard) {
            result.noBoard = true;
            stopReason = "no board";
        } else if (verdict == Verdict::Aborted) {
            stopReason = "stopped";
        } else if (step.critical && (verdict == Verdict::Fail || verdict == Verdict::Error)) {
            stopReason = "the critical step \"" + step.name + "\" gave " + verdictName(verdict);
        }
    }

    // verdicts has one entry per step, run or not. {Pass, NotRun} gives Error here, which the next
    // test turns into Aborted when a stop was the cause.
    result.verdict = planVerdict(verdicts);
    // Stopped between steps: the plan was aborted, whatever the steps before gave.
    if (stopReason == "stopped")
        result.verdict = Verdict::Aborted;
    if (result.noBoard && result.verdict != Verdict::Aborted)
        result.verdict = Verdict::Error;

    const auto utcEnd = settings.utcClock();
    Json counts = Json::object();
    // Going through a fixed list writes zeros too, so the record has a key for each of these
    // verdicts, unlike the text from counted.
    for (Verdict v : {Verdict::Pass, Verdict::Marginal, Verdict::Fail, Verdict::Error, Verdict::Aborted,
                      Verdict::NotRun}) {
        std::size_t n = 0;
        for (Verdict s : verdicts)
            n += s == v;
        counts[verdictName(v)] = n;
    }
    result.record = {{"record", "kelm-bench acceptance"},
                     {"verdict", verdictName(result.verdict)},
                     {"exit_status", result.exitStatus(settings.failOnMarginal)},
                     {"fail_on_marginal", settings.failOnMarginal},
                     {"dut", settings.dut},
                     {"lab", opened.lab},
                     {"plan",
                      {{"name", plan.name},
                       {"version", plan.version},
                       {"file", plan.file},
                       {"sha256", plan.sha256},
                       {"text", plan.text}}},
                     {"utc_start", utcTimeText(utcStart)},
                     {"local_start", localTimeText(utcStart)},
                     {"utc_end", utcTimeText(utcEnd)},
                     {"seconds", secondsBetween(start, settings.clock())},
                     {"counts", counts},
                     {"text", std::string(verdictName(result.verdict)) + ", " + std::to_string(count) +
                                  " steps: " + counted(verdicts) +
                                  (result.noBoard ? "; no board: " + opened.error : std::string())},
                     {"steps", steps}};
    if (!plan.files.empty())
        result.record["files"] = files;
    // The error key is present only when the board or a file was the trouble, not for a failed
    // step. opened.ok tells a board missing from the start, which has its reason in opened.error,
    // from one lost during a step.
    if (result.noBoard)
        result.record["error"] = opened.ok ? "no board" : opened.error;
    else if (!fileError.empty())
        result.record["error"] = fileError;
    return result;
}

} // namespace kelm::plan
