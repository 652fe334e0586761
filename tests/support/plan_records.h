// What the window's acceptance tests read of a plan's files: the records
// folder's three files (the record, its JUnit file, its report) and the record's
// line in the folder's index, and records
// and JUnit files compared apart from what the clock decides (times, rates,
// gaps, the lab record of the program that ran the plan).
#pragma once

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kelm::test {

// The example plan's steps, in order.
inline const std::vector<std::string> kExamplePlanSteps = {"DMA size, least",
                                                           "DMA size, greatest",
                                                           "lines, prbs, 32-bit",
                                                           "lines, prbs, 16-bit",
                                                           "lines, walk1",
                                                           "lines, walk0",
                                                           "soak",
                                                           "stream"};

struct PlanFiles
{
    std::string record, junit, report; // empty where none is
    std::string listing;               // every name in the folder, for a failure's message
    bool onlyThese = false;            // nothing else is in the folder but its index
    bool indexed = false;              // the index has one line, the record's

    // The three files of one run, named alike, its line in the folder's index, and nothing else.
    bool whole() const { return onlyThese && indexed && !record.empty() && !junit.empty() && !report.empty(); }
};

inline PlanFiles planFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    PlanFiles files;
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(pathFromUtf8(folder), error))
        names.push_back(utf8Path(entry.path().filename()));
    std::string stem;
    for (const std::string& name : names) {
        files.listing += name + " ";
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
            stem = name.substr(0, name.size() - 5);
    }
    if (stem.empty())
        return files;
    const std::set<std::string> expected = {stem + ".json", stem + ".junit.xml", stem + ".html", "index.jsonl"};
    files.onlyThese = std::set<std::string>(names.begin(), names.end()) == expected;
    const fs::path base = pathFromUtf8(folder);
    // kelm-bench's index of the folder: one line, which names the record.
    std::ifstream index(base / "index.jsonl", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(index, line);)
        lines.push_back(line);
    if (lines.size() == 1) {
        const auto entry = nlohmann::json::parse(lines[0], nullptr, false);
        files.indexed = entry.is_object() && entry.value("path", "") == stem + ".json";
    }
    files.record = utf8Path(base / pathFromUtf8(stem + ".json"));
    if (fs::exists(base / pathFromUtf8(stem + ".junit.xml")))
        files.junit = utf8Path(base / pathFromUtf8(stem + ".junit.xml"));
    if (fs::exists(base / pathFromUtf8(stem + ".html")))
        files.report = utf8Path(base / pathFromUtf8(stem + ".html"));
    return files;
}

inline std::vector<std::string> stepVerdicts(const nlohmann::ordered_json& record)
{
    std::vector<std::string> verdicts;
    for (const auto& step : record.value("steps", nlohmann::ordered_json::array()))
        verdicts.push_back(step.value("verdict", ""));
    return verdicts;
}

// A figure with its unit in words ("512.3 MB/s", "0.0004 s") as "# MB/s": the
// clock decides it.
inline std::string withoutTimedFigures(const std::string& text)
{
    static const std::regex timed("[-+]?[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)? (MB/s|s)\\b");
    return std::regex_replace(text, timed, "# $3");
}

// A record with what the clock and chance decide taken out: the lab record (the
// program, its command line, its start), the steps' timing, intervals and log
// rows, their seeds and words, and every figure as "#" (times, rates, gaps, the
// transfers of a timed soak); the words' timed figures as "#". What stays is
// what the plan and the board decide: the keys, the steps, their verdicts,
// statuses, attempts, checks and texts. expectSameRecords holds the figures that
// the board decides to be equal besides.
inline nlohmann::ordered_json comparableRecord(const nlohmann::ordered_json& value)
{
    using Json = nlohmann::ordered_json;
    if (value.is_object()) {
        static const std::set<std::string> clocked = {"lab",         "timing", "intervals", "rows",
                                                      "seed",        "words",  "utc_start", "utc_end",
                                                      "local_start", "utc"};
        Json out = Json::object();
        for (const auto& [k, v] : value.items()) {
            // The worst whole interval is measured only once a step has lasted
            // one: a verify does on a busy machine, not on a quiet one.
            if (k == "interval_min_mb_per_s")
                continue;
            out[k] = clocked.count(k) ? Json("#") : comparableRecord(v);
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& v : value)
            out.push_back(comparableRecord(v));
        return out;
    }
    if (value.is_number())
        return "#";
    if (value.is_string())
        return withoutTimedFigures(value.get<std::string>());
    return value;
}

inline void expectSameRecords(const nlohmann::ordered_json& window, const nlohmann::ordered_json& bench)
{
    EXPECT_EQ(comparableRecord(window).dump(1), comparableRecord(bench).dump(1));
    // What both runs must have measured alike, beside the verdicts.
    ASSERT_EQ(window["steps"].size(), bench["steps"].size());
    for (std::size_t i = 0; i < window["steps"].size(); ++i) {
        const auto& w = window["steps"][i];
        const auto& b = bench["steps"][i];
        SCOPED_TRACE(w.value("name", ""));
        EXPECT_EQ(w["verdict"], b["verdict"]);
        EXPECT_EQ(w["attempts"].size(), b["attempts"].size());
        EXPECT_EQ(w["arguments"], b["arguments"]);
        EXPECT_EQ(w["limits"], b["limits"]);
        EXPECT_EQ(w["marginal"], b["marginal"]);
        if (!w["attempts"].empty() && !b["attempts"].empty()) {
            const auto& wm = w["attempts"].back()["measurements"];
            const auto& bm = b["attempts"].back()["measurements"];
            EXPECT_EQ(wm.value("lines", nlohmann::ordered_json()),
                      bm.value("lines", nlohmann::ordered_json()));
            // A stream's bytes are its file's, however fast they went.
            if (w.value("command", "") == "stream") {
                EXPECT_EQ(w["attempts"].back()["summary"]["completed"],
                          b["attempts"].back()["summary"]["completed"]);
            }
            for (const char* exact : {"bad_words", "bit_error_rate", "lines_not_exercised", "dma_size"}) {
                if (wm.contains(exact) || bm.contains(exact)) {
                    EXPECT_EQ(wm.value(exact, nlohmann::ordered_json())["value"],
                              bm.value(exact, nlohmann::ordered_json())["value"])
                        << exact;
                }
            }
        }
    }
    EXPECT_EQ(window["plan"], bench["plan"]);
    EXPECT_EQ(window["files"], bench["files"]) << "the plan's files, made alike";
    EXPECT_EQ(window["dut"], bench["dut"]);
    EXPECT_EQ(window["verdict"], bench["verdict"]);
    EXPECT_EQ(window["text"], bench["text"]);
}

// A JUnit file with its times, its time stamp and the timed figures of its words as "#".
inline std::string comparableJunit(const std::string& xml)
{
    static const std::regex times("(time|timestamp)=\"[^\"]*\"");
    return withoutTimedFigures(std::regex_replace(xml, times, "$1=\"#\""));
}

} // namespace kelm::test
