// Acceptance records made by the tests, in the form that `kelm-bench accept`
// writes: verdict, dut, lab, plan, utc_start and steps at the top; each step
// with name, command, verdict and attempts; each attempt with verdict,
// measurements ({"value", "unit"} by name), the checks of its limits and
// error. A record's identity, plan, start and verdicts are the test's to choose.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kelm::test {

struct MadeMeasurement
{
    std::string name;
    double value = 0;
    std::string unit;
    std::optional<double> min, max; // the limit, if any
    std::string verdict = "pass";
};

struct MadeStep
{
    std::string name;
    std::string command;
    std::string verdict = "pass";
    // One entry per attempt: its verdict and measurements.
    std::vector<std::pair<std::string, std::vector<MadeMeasurement>>> attempts;
};

struct MadeRecord
{
    std::optional<std::string> serial = "SN-1", part = "PCIe-Kelm", station = "bench-1", op,
                               stage = "incoming";
    std::string plan = "incoming", planVersion = "3";
    std::string utcStart = "2024-05-06T09:00:00.000Z";
    std::string verdict = "pass";
    std::vector<MadeStep> steps; // empty: the usual three steps, each passing with the record's verdict
};

inline nlohmann::ordered_json orNullJson(const std::optional<std::string>& v)
{
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// The usual steps of a plan: a DMA size check, a line check and a soak. The
// soak's rate is `rate`; its verdict, and the plan's, is `verdict`.
inline std::vector<MadeStep> usualSteps(const std::string& verdict, double rate = 6400.0)
{
    return {
        {"dma size",
         "dma-size",
         "pass",
         {{"pass", {{"dma_size", 33554432, "bytes", std::nullopt, std::nullopt}}}}},
        {"lines, prbs",
         "verify",
         "pass",
         {{"pass",
           {{"bad_words", 0, "words", std::nullopt, 0.0}, {"bit_error_rate", 0, "", std::nullopt, 0.0}}}}},
        {"soak",
         "send",
         verdict,
         {{verdict,
           {{"mb_per_s", rate, "MB/s", 6000.0, std::nullopt, verdict},
            {"idle_gap_p99_s", 4e-5, "s", std::nullopt, 1e-4}}}}},
    };
}

inline nlohmann::ordered_json makeRecord(const MadeRecord& r)
{
    nlohmann::ordered_json record;
    record["record"] = "kelm-bench acceptance";
    record["verdict"] = r.verdict;
    record["dut"] = {{"serial", orNullJson(r.serial)},   {"part", orNullJson(r.part)},
                     {"station", orNullJson(r.station)}, {"operator", orNullJson(r.op)},
                     {"stage", orNullJson(r.stage)},     {"board", 0}};
    record["lab"] = {
        {"program", "kelm-bench"},
        {"version", "1.0.0"},
        {"command_line", "kelm-bench accept plans/acceptance.toml"},
        {"utc_start", r.utcStart},
        {"host", r.station ? *r.station : "bench"},
        {"os", "Linux"},
        {"driver", {{"path", "libpci_kelm_sim.so"}, {"size", 1}, {"sha256", std::string(64, 'a')}}},
        {"dma_size", 33554432}};
    record["plan"] = {{"name", r.plan},
                      {"version", r.planVersion},
                      {"file", "plans/acceptance.toml"},
                      {"sha256", std::string(64, 'b')},
                      {"text", "name = \"" + r.plan + "\"\n"}};
    record["utc_start"] = r.utcStart;
    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    for (const MadeStep& s : r.steps.empty() ? usualSteps(r.verdict) : r.steps) {
        nlohmann::ordered_json attempts = nlohmann::ordered_json::array();
        for (const auto& [verdict, measurements] : s.attempts) {
            nlohmann::ordered_json m = nlohmann::ordered_json::object(),
                                   checks = nlohmann::ordered_json::array();
            for (const MadeMeasurement& x : measurements) {
                m[x.name] = {{"value", x.value}, {"unit", x.unit}};
                for (const auto& [kind, bound] : {std::pair{"min_", x.min}, std::pair{"max_", x.max}})
                    if (bound)
                        checks.push_back({{"limit", kind + x.name},
                                          {"measurement", x.name},
                                          {"verdict", x.verdict},
                                          {"value", x.value},
                                          {"bound", *bound}});
            }
            if (s.command == "verify")
                m["lines"] = nlohmann::ordered_json::array({{{"line", 0}, {"verdict", "ok"}}});
            attempts.push_back({{"attempt", attempts.size() + 1},
                                {"verdict", verdict},
                                {"error", nullptr},
                                {"measurements", m},
                                {"checks", checks}});
        }
        steps.push_back(
            {{"name", s.name}, {"command", s.command}, {"verdict", s.verdict}, {"attempts", attempts}});
    }
    record["steps"] = steps;
    return record;
}

inline std::string recordText(const MadeRecord& r)
{
    return makeRecord(r).dump(1) + "\n";
}

// "2024-05-06T00:00:00.000Z" plus `minutes` (less than 25 days).
inline std::string utcPlusMinutes(int minutes)
{
    const int day = 6 + minutes / (24 * 60);
    const int rest = minutes % (24 * 60);
    char text[64];
    std::snprintf(text, sizeof text, "2024-05-%02dT%02d:%02d:00.000Z", day, rest / 60, rest % 60);
    return text;
}

} // namespace kelm::test
