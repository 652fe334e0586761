// kelm-bench history on a records folder, on Linux and under Wine: a board's
// runs from the folder's index, newest first, in words and as JSON; the
// filters; the index made again from the records; and what it does with an
// index cut by a crash, a folder that is not there and a name that holds a
// terminal's escape.
#include "core/records_index.h"
#include "tests/cli/bench_process.h"
#include "tests/support/record_maker.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;
using kelm::test::BenchProcess;
using kelm::test::BenchResult;
using kelm::test::MadeRecord;

std::string pathText(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class BenchHistory : public ::testing::Test
{
protected:
    // A record in the folder, with its index line; its id.
    std::string add(const std::string& serial, int minute, const std::string& stage = "incoming",
                    const std::string& verdict = "pass")
    {
        MadeRecord r;
        r.serial = serial;
        r.stage = stage;
        r.verdict = verdict;
        r.utcStart = kelm::test::utcPlusMinutes(minute);
        const std::string name = "r" + std::to_string(m_records++) + ".json";
        const std::string bytes = kelm::test::recordText(r);
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        std::string why, error;
        const std::optional<kelm::IndexEntry> e = kelm::indexEntryOfBytes(bytes, name, why);
        EXPECT_TRUE(e) << why;
        EXPECT_TRUE(kelm::appendToIndex(folder(), *e, error)) << error;
        return e->id;
    }
    std::string folder() const { return pathText(m_dir); }

    BenchResult history(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"history", "--records", folder()});
        BenchProcess p;
        return p.run(args);
    }
    nlohmann::json historyJson(std::vector<std::string> args)
    {
        args.push_back("--json");
        const BenchResult r = history(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
        EXPECT_TRUE(j.is_array()) << r.out;
        return j;
    }

    const kelm::test::ScratchFolder m_folder{"kelm-history-"};
    const fs::path& m_dir = m_folder.path();
    int m_records = 0;
};

TEST_F(BenchHistory, ABoardsRunsNewestFirstInWordsAndAsJson)
{
    const std::string first = add("SN-1", 0);
    add("SN-10", 5); // another board, whose serial begins with SN-1's
    const std::string burnIn = add("SN-1", 600, "burn-in", "marginal");
    const std::string again = add("SN-1", 60, "incoming", "fail");

    const BenchResult words = history({"--serial", "SN-1"});
    ASSERT_EQ(words.status, 0) << words.out << words.err;
    const std::vector<std::string> lines = kelm::test::linesOf(words.out);
    ASSERT_EQ(lines.size(), 5u) << words.out; // the headings, three runs, the summary
    EXPECT_EQ(lines[0].rfind("UTC start", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("2024-05-06T10:00:00.000Z  SN-1"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("marginal"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("2024-05-06T01:00:00.000Z"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("2024-05-06T00:00:00.000Z"), std::string::npos) << lines[3];
    EXPECT_EQ(words.out.find("SN-10"), std::string::npos) << words.out;
    EXPECT_EQ(lines[4], "history: 3 runs of SN-1 in " + folder() + " (4 in its index)");

    const nlohmann::json runs = historyJson({"--serial", "SN-1"});
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0]["id"], burnIn);
    EXPECT_EQ(runs[1]["id"], again);
    EXPECT_EQ(runs[2]["id"], first);
    EXPECT_EQ(runs[2],
              nlohmann::json::parse(R"({"id": ")" + first + R"(", "serial": "SN-1", "part": "PCIe-Kelm",
        "stage": "incoming", "station": "bench-1", "plan": "incoming", "plan_version": "3", "command": "accept",
        "verdict": "pass", "utc_start": "2024-05-06T00:00:00.000Z", "path": "r0.json", "size": )" +
                                    std::to_string(fs::file_size(m_dir / "r0.json")) + "}"));

    // By stage, since a time, and all of them.
    EXPECT_EQ(historyJson({"--stage", "burn-in"}).size(), 1u);
    const nlohmann::json since = historyJson({"--since", "2024-05-06T00:05Z"});
    ASSERT_EQ(since.size(), 3u);
    EXPECT_EQ(since[2]["serial"], "SN-10");
    EXPECT_EQ(historyJson({}).size(), 4u);
    EXPECT_EQ(historyJson({"--serial", "SN-2"}).size(), 0u);
}

TEST_F(BenchHistory, TheIndexIsMadeAgainFromTheRecords)
{
    add("SN-1", 0);
    add("SN-2", 1);
    fs::remove(m_dir / kelm::kIndexName);
    EXPECT_EQ(historyJson({}).size(), 0u);

    BenchResult r = history({"--rebuild", "--json"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const nlohmann::json summary = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_EQ(summary["status"], "ok") << r.out;
    EXPECT_EQ(summary["indexed"], 2);
    EXPECT_EQ(historyJson({"--serial", "SN-2"}).size(), 1u);

    // A *.json that is no record: named, the index made of the others, and the run failed.
    std::ofstream(m_dir / "notes.json") << "[]";
    r = history({"--rebuild"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("notes.json: not a JSON object"), std::string::npos) << r.err;
    EXPECT_EQ(historyJson({}).size(), 2u);

    // The filters are not for a rebuild.
    EXPECT_EQ(history({"--rebuild", "--serial", "SN-1"}).status, 2);
}

TEST_F(BenchHistory, AnIndexCutByACrashAFolderThatIsNotThereAndANameWithAnEscape)
{
    add("SN-1", 0);
    {
        std::ofstream index(m_dir / kelm::kIndexName, std::ios::binary | std::ios::app);
        index << "{\"id\": \"" << std::string(64, 'a') << "\", \"serial\": \"SN-1\", \"pa"; // no newline
    }
    const BenchResult cut = history({"--serial", "SN-1", "--json"});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(nlohmann::json::parse(cut.out, nullptr, false).size(), 1u) << cut.out;

    add("\x1b]0;owned\x07SN-9", 1); // a terminal's title escape in a serial
    const BenchResult escape = history({});
    EXPECT_EQ(escape.status, 0) << escape.err;
    EXPECT_EQ(escape.out.find('\x1b'), std::string::npos) << escape.out;
    EXPECT_NE(escape.out.find("?]0;owned?SN-9"), std::string::npos) << escape.out;
    EXPECT_NE(escape.err.find("1 line of the index is not a run"), std::string::npos) << escape.err;

    BenchProcess p;
    const BenchResult missing = p.run({"history", "--records", folder() + "-missing", "--json"});
    EXPECT_EQ(missing.status, 1);
    const nlohmann::json j = nlohmann::json::parse(missing.out, nullptr, false);
    EXPECT_EQ(j["status"], "failed") << missing.out;
    EXPECT_NE(j.value("error", "").find("is not a folder"), std::string::npos) << missing.out;
    EXPECT_EQ(history({"--since", "last week"}).status, 2);
}

// Every record of accept, and with --records every other command's summary, is
// kept in the records folder and gets its line in the folder's index.
TEST_F(BenchHistory, AcceptsRecordsAndTheSummariesOfOtherCommandsAreKeptAndIndexed)
{
    BenchProcess bench;
    const std::string plan = bench.file("soak.toml");
    std::ofstream(plan) << "name = \"soak\"\nversion = \"2\"\n"
                           "[[step]]\nname = \"soak\"\ncommand = \"send\"\n"
                           "options = { pattern = \"prbs\", bytes = \"100000\", endless = 0.05 }\n";
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--json", "--records", folder()});
        const BenchResult r = bench.run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return nlohmann::json::parse(r.out, nullptr, false);
    };
    const nlohmann::json accepted = run({"--serial", "SN-1", "--stage", "incoming", "accept", plan});
    const nlohmann::json verified =
        run({"--serial", "SN-1", "--stage", "burn-in", "verify", "--pattern", "prbs", "--bytes", "1000"});
    const nlohmann::json sized = run({"dma-size"});

    // The records, and nothing else but the index: a step's log is inside its record.
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(m_dir))
        names.insert(pathText(e.path().filename()));
    const std::string acceptName = pathText(fs::path(accepted["record"].get<std::string>()).filename());
    const std::string verifyName = pathText(fs::path(verified["record"].get<std::string>()).filename());
    const std::string sizeName = pathText(fs::path(sized["record"].get<std::string>()).filename());
    EXPECT_EQ(names, (std::set<std::string>{acceptName, verifyName, sizeName, kelm::kIndexName}));
    EXPECT_TRUE(
        std::regex_match(verifyName, std::regex("SN-1-20[0-9]{6}T[0-9]{6}\\.[0-9]{3}Z-verify\\.json")))
        << verifyName;
    EXPECT_TRUE(
        std::regex_match(sizeName, std::regex("unknown-20[0-9]{6}T[0-9]{6}\\.[0-9]{3}Z-dma-size\\.json")))
        << sizeName;

    // A kept summary is the summary, with the run's start.
    nlohmann::json kept = nlohmann::json::parse(kelm::test::readWhole(pathText(m_dir / verifyName)));
    EXPECT_TRUE(kept.contains("utc_start"));
    kept.erase("utc_start");
    nlohmann::json printed = verified;
    printed.erase("record");
    EXPECT_EQ(kept, printed);

    // The index has each, under the SHA-256 of its bytes, newest first in history.
    const nlohmann::json runs = historyJson({});
    ASSERT_EQ(runs.size(), 3u);
    std::map<std::string, nlohmann::json> byPath;
    for (const nlohmann::json& r : runs) {
        byPath[r["path"]] = r;
        std::string why;
        const std::optional<kelm::IndexEntry> e = kelm::indexEntryOfBytes(
            kelm::test::readWhole(pathText(m_dir / r["path"].get<std::string>())), r["path"], why);
        ASSERT_TRUE(e) << why;
        EXPECT_EQ(r["id"], e->id);
    }
    EXPECT_EQ(byPath[acceptName]["command"], "accept");
    EXPECT_EQ(byPath[acceptName]["plan"], "soak");
    EXPECT_EQ(byPath[acceptName]["plan_version"], "2");
    EXPECT_EQ(byPath[acceptName]["verdict"], "pass");
    EXPECT_EQ(byPath[verifyName]["command"], "verify");
    EXPECT_EQ(byPath[verifyName]["stage"], "burn-in");
    EXPECT_EQ(byPath[verifyName]["plan"], nullptr);
    EXPECT_EQ(byPath[sizeName]["serial"], nullptr);
    EXPECT_EQ(historyJson({"--serial", "SN-1"}).size(), 2u);
    EXPECT_EQ(historyJson({"--serial", "SN-1", "--stage", "incoming"}).size(), 1u);

    // In words too the summary names its record.
    const BenchResult words = bench.run({"--records", folder(), "dma-size"});
    EXPECT_EQ(words.status, 0) << words.err;
    EXPECT_TRUE(
        std::regex_search(words.out, std::regex("^dma-size: 0x[0-9a-f]+; record .*-dma-size\\.json\n$")))
        << words.out;
    EXPECT_EQ(historyJson({}).size(), 4u);

    // Without --records a summary is kept nowhere; a folder that is not one runs nothing.
    EXPECT_EQ(bench.run({"dma-size"}).status, 0);
    EXPECT_EQ(historyJson({}).size(), 4u);
    const std::size_t calls = bench.trace().size();
    const BenchResult missing = bench.run({"--records", folder() + "-missing", "dma-size"});
    EXPECT_EQ(missing.status, 2) << missing.out << missing.err;
    EXPECT_NE(missing.err.find("not a folder"), std::string::npos) << missing.err;
    EXPECT_EQ(bench.trace().size(), calls) << "the board was asked for something";
}

#if defined(_WIN32)
TEST(BenchLab, TheWindowsBuildSaysThatTheLabIsReachedFromLinux)
{
    BenchProcess p;
    const BenchResult r =
        p.run({"lab", "push", "--db", "postgresql://kim:s3cret@lab-db/kelm", "--from", ".", "--json"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_EQ(j["status"], "failed") << r.out;
    EXPECT_EQ(j["pushed"], 0) << r.out;
    EXPECT_NE(j.value("error", "").find("from Linux only"), std::string::npos) << r.out;
    EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos);
}
#endif

} // namespace
