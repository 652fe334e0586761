// Two acceptance records (or two logs of long runs) side by side: whether they
// can be compared at all (the same steps, pattern, length, width, DMA size and
// driver), and then each measurement of A beside B's with the change in per cent
// and how much worse B is.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kelm::plan {

struct ComparedMeasurement
{
    std::string step;        // the step's name ("soak"); a log's command
    std::string measurement; // "mb_per_s"
    std::string unit;
    std::optional<double> a, b;
    // (B - A) / A in per cent; none when either is missing; ±infinity from A = 0.
    std::optional<double> changePercent;
    // How much worse B is than A in per cent (a lower rate, a longer gap, more bad
    // words); negative when better; none when neither direction is worse (a size).
    std::optional<double> worsePercent;
};

struct Comparison
{
    std::vector<std::string> differences; // why they cannot be compared; empty when they can
    std::vector<ComparedMeasurement> rows;

    bool comparable() const { return differences.empty(); }
    // The rows in which B is worse than A by more than `percent`.
    std::vector<const ComparedMeasurement*> regressions(double percent) const;
};

// A document as compareRuns takes it: a record as written, or a log read as
// {"header": ..., "summary": ...} (the summary null when the log was cut short).
Comparison compareRuns(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

} // namespace kelm::plan
