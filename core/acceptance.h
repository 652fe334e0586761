// The runner of an acceptance plan: each step in order, each attempt judged
// against the step's limits, retries, critical steps, a stop request, and the
// record of it all as one JSON document.
//
// The runner knows no command line and no signal: the front end runs the
// commands (StepRunner), says when to stop (RunSettings::stopAsked, tested
// before every attempt; a running command takes the stop itself) and shows the
// progress it is told of. So kelm-bench and the window run plans alike.
#pragma once

#include "core/plan.h"
#include "core/verdict.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace kelm::plan {

// What one attempt of a step gave.
struct AttemptOutcome
{
    enum class End
    {
        Done,         // the command ran to its end: its measurements are judged
        OutsideLimit, // it ran, and its own limit (--max-bad-words, --min-mbps) failed
        Error,        // nothing could be measured: a timeout, a file that cannot be read
        Aborted,      // the stop request ended it
        NoBoard,      // no driver or no board: the plan cannot go on
    };
    End end = End::Error;
    std::string status; // the command's own ("ok", "timeout")
    std::string error;  // empty when none
    std::string words;  // the command's summary in words
    nlohmann::ordered_json measurements = nlohmann::ordered_json::object(); // see measurementsOfSummary
    nlohmann::ordered_json summary;                                         // the command's JSON summary
    nlohmann::ordered_json log; // {header, rows, summary}; null when none
};

class StepRunner
{
public:
    virtual ~StepRunner() = default;

    struct Opened
    {
        bool ok = false;
        std::string error;          // why there is no board
        nlohmann::ordered_json lab; // the lab record (see core/lab_record.h)
    };
    // Before the first step: the board, opened once to see that it is there.
    virtual Opened open() = 0;

    struct Made
    {
        bool ok = false;
        std::string error;
        nlohmann::ordered_json facts = nlohmann::ordered_json::object(); // bytes, sha256, seed...
    };
    // After open(), before the first step: one of the plan's files.
    virtual Made makeFile(const PlanFile& file) = 0;
    // One attempt (from 1) of the step at `index` (from 0).
    virtual AttemptOutcome run(const Step& step, std::size_t index, unsigned attempt) = 0;
};

struct Event
{
    enum class Kind
    {
        FileMade, // or not: `verdict` is error then
        StepStarted,
        AttemptEnded, // an attempt that is followed by another
        StepEnded,
        StepNotRun,
    };
    Kind kind = Kind::StepStarted;
    std::size_t index = 0; // of the step, from 0
    std::size_t count = 0; // the plan's steps
    unsigned attempt = 0;  // from 1
    Verdict verdict = Verdict::NotRun;
    std::string text; // one line in words: "[2/8] soak: fail: mb_per_s 512 MB/s < 900 MB/s (min_mb_per_s)"
};

struct RunSettings
{
    std::function<bool()> stopAsked = [] { return false; };
    std::function<void(const Event&)> progress = [](const Event&) {};
    nlohmann::ordered_json dut =
        nlohmann::ordered_json::object(); // serial, part, station, operator, stage, board
    bool failOnMarginal = false;
    std::function<std::chrono::system_clock::time_point()> utcClock = [] {
        return std::chrono::system_clock::now();
    };
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };
};

struct PlanResult
{
    Verdict verdict = Verdict::Error;
    bool noBoard = false;
    // verdict, dut, lab, plan, steps, and the times; see the README's record.
    nlohmann::ordered_json record;

    // 0 for pass and marginal (1 for marginal when it fails), 1 for fail, error
    // and aborted, 3 when there was no board.
    int exitStatus(bool failOnMarginal) const;
};

// The verdict of a plan from its steps' verdicts: aborted if any was, else
// error, else fail, else marginal; pass only when every step passed.
Verdict planVerdict(const std::vector<Verdict>& steps);

// The attempt's verdict: its end, and its measurements against the step's limits.
Verdict attemptVerdict(const AttemptOutcome& outcome, const std::vector<Check>& checks);

PlanResult runPlan(const Plan& plan, const Catalog& catalog, StepRunner& runner, const RunSettings& settings);

// "2024-05-01T14:00:00" in the machine's local time, as JUnit's timestamp wants it.
std::string localTimeText(std::chrono::system_clock::time_point t);
// "2024-05-01T12:00:00.123Z".
std::string utcTimeText(std::chrono::system_clock::time_point t);

} // namespace kelm::plan
