// Verdicts of an acceptance plan: of each measurement against its limit, of
// each attempt and step, and of the plan; and the measurements themselves,
// named with their units, as a command's JSON summary gives them.
#pragma once

#include "core/plan.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::plan {

// In order of weight: when several apply to one attempt, the later one wins
// (NotRun is never combined: it is a step that no attempt reached).
enum class Verdict
{
    Pass,
    Marginal, // passed its limit, but lies beyond the marginal value
    Fail,     // measured, and outside its limit
    Error,    // nothing could be measured: a timeout, a file that cannot be read, no board
    Aborted,  // a stop request ended it
    NotRun,
};

// "pass", "marginal", "fail", "error", "aborted", "not-run".
const char* verdictName(Verdict verdict);
std::optional<Verdict> verdictNamed(std::string_view name);
// The heavier of the two (see the order above).
Verdict heavier(Verdict a, Verdict b);

// One measurement against one limit.
struct Check
{
    std::string limit;       // "min_mb_per_s"
    std::string measurement; // "mb_per_s"
    Verdict verdict = Verdict::Error;
    nlohmann::ordered_json value;    // the measurement; null when it was not made
    nlohmann::ordered_json bound;    // the limit's value (true for the checks that are true or false)
    nlohmann::ordered_json marginal; // null when none
    // In words, with the measurement and its limit: "mb_per_s 512.3 MB/s < 900 MB/s (min_mb_per_s)".
    std::string text;

    nlohmann::ordered_json json() const;
};

// The measurements of a command's JSON summary, each as {"value", "unit"} under
// its name (mb_per_s, interval_min_mb_per_s with the worst interval's t and utc,
// idle_gap_p99_s, idle_gap_max_s, bad_words, bit_error_rate,
// lines_not_exercised, dma_size), and verify's "lines" array as the summary
// has it. A figure that the summary lacks (or gives as null) is left out.
nlohmann::ordered_json measurementsOfSummary(const nlohmann::ordered_json& summary);

// The unit of a measurement: "MB/s", "s", "bytes"; empty for a count or a ratio.
std::string unitOf(std::string_view measurement);

// Whether more of the measurement is better (rates), less (gaps, errors), or
// neither (the run's size: bytes, seconds, rounds; a size read back).
enum class Better
{
    Higher,
    Lower,
    Neither,
};
// `command`: the command that made it, where that matters (verify's rounds are
// not back to back, so its worst interval is no rate of the board's).
Better betterOf(std::string_view measurement, std::string_view command = {});

// A limit judged against the measurements of one attempt of `step`.
Check judge(const Limit& limit, const Step& step, const nlohmann::ordered_json& measurements);

// A figure in JSON: an integer when it is one (max_bad_words = 0, 4194304 bad words), else a number.
nlohmann::ordered_json numberJson(double value);

// "512.3", "0.0001", "6000": a figure as the verdict's words give it.
std::string figure(double value);

} // namespace kelm::plan
