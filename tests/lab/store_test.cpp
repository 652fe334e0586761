// The lab's store on a real PostgreSQL server: the schema made and migrated by
// the program, a folder of records pushed once however often it is pushed,
// names holding quotes and SQL stored as they are, the first-pass yield and a
// measurement's trend over known runs, and a server that refuses, is not
// there or never answers.
#include "lab/store.h"

#include "core/records_index.h"
#include "tests/lab/test_server.h"
#include "tests/support/record_maker.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kelm::lab::Database;
using kelm::lab::Failure;
using kelm::test::MadeMeasurement;
using kelm::test::MadeRecord;
using kelm::test::MadeStep;

class LabStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KELM_NEED_SERVER(m_server);
        m_database = std::make_unique<kelm::test::ScratchDatabase>(m_server);
        ASSERT_TRUE(m_db.connect(m_database->url())) << m_db.error();
    }

    // Writes the records into the folder (or a folder below it) with their index lines; their ids.
    std::vector<std::string> writeRecords(const std::vector<MadeRecord>& records,
                                          const std::string& below = "")
    {
        const fs::path dir = below.empty() ? m_dir : m_dir / below;
        fs::create_directories(dir);
        std::vector<std::string> ids;
        for (const MadeRecord& r : records) {
            const std::string name = "r" + std::to_string(m_written++) + ".json";
            const std::string bytes = kelm::test::recordText(r);
            std::ofstream(dir / name, std::ios::binary) << bytes;
            std::string why, error;
            const std::optional<kelm::IndexEntry> e = kelm::indexEntryOfBytes(bytes, name, why);
            EXPECT_TRUE(e) << why;
            EXPECT_TRUE(kelm::appendToIndex(dir.string(), *e, error)) << error;
            ids.push_back(e->id);
        }
        return ids;
    }

    kelm::lab::PushOutcome push() { return kelm::lab::pushFolder(m_db, m_dir.string(), {}); }

    std::string one(const std::string& sql, const kelm::lab::Params& params = {})
    {
        const std::optional<kelm::lab::Rows> rows = m_db.run(sql, params);
        EXPECT_TRUE(rows) << sql << ": " << m_db.error();
        return rows && rows->count() > 0 && !rows->isNull(0, 0) ? rows->text(0, 0) : "(none)";
    }
    long count(const std::string& table) { return std::stol(one("SELECT count(*) FROM " + table)); }

    const kelm::test::TestServer m_server = kelm::test::testServer();
    std::unique_ptr<kelm::test::ScratchDatabase> m_database;
    Database m_db{kelm::lab::Waits{60.0, {}}};
    const kelm::test::ScratchFolder m_folder{"kelm-lab-records-"};
    const fs::path& m_dir = m_folder.path();
    int m_written = 0;
};

MadeRecord boardRun(const std::string& serial, int minute, const std::string& verdict,
                    const std::string& plan = "incoming", const std::string& stage = "incoming")
{
    MadeRecord r;
    r.serial = serial;
    r.plan = plan;
    r.stage = stage;
    r.verdict = verdict;
    r.utcStart = kelm::test::utcPlusMinutes(minute);
    return r;
}

TEST_F(LabStore, TheSchemaIsMadeOnceAndMigratedKeepingWhatItHolds)
{
    std::string error;
    EXPECT_EQ(kelm::lab::schemaVersion(m_db, error), 0);
    // An older program's schema, with a record in it.
    const std::vector<kelm::lab::Migration> older = {kelm::lab::migrations().front()};
    ASSERT_TRUE(kelm::lab::prepareSchema(m_db, older, error)) << error;
    const std::vector<std::string> ids = writeRecords({boardRun("SN-1", 0, "pass")});
    ASSERT_EQ(push().counts.pushed, 1u);

    // A newer program adds a column: the database moves to its version, the record stays.
    std::vector<kelm::lab::Migration> newer = kelm::lab::migrations();
    newer.push_back({newer.back().version + 1, {"ALTER TABLE kelm.runs ADD COLUMN note text"}});
    ASSERT_TRUE(kelm::lab::prepareSchema(m_db, newer, error)) << error;
    EXPECT_EQ(kelm::lab::schemaVersion(m_db, error), newer.back().version);
    EXPECT_EQ(one("SELECT run_id FROM kelm.runs"), ids[0]);
    EXPECT_EQ(one("SELECT count(*) FROM kelm.schema_version"), std::to_string(newer.size()));
    ASSERT_TRUE(kelm::lab::prepareSchema(m_db, newer, error)) << error; // nothing more to do
    EXPECT_EQ(one("SELECT count(*) FROM kelm.schema_version"), std::to_string(newer.size()));

    // This program, against a database of that newer program: refused, and the database left as it is.
    EXPECT_FALSE(kelm::lab::prepareSchema(m_db, error));
    EXPECT_NE(error.find("newer than this kelm-bench knows"), std::string::npos) << error;
    EXPECT_EQ(push().failure, Failure::Statement);
    EXPECT_EQ(count("kelm.records"), 1);
}

TEST_F(LabStore, AFolderOfRecordsIsStoredOnceHoweverOftenItIsPushed)
{
    std::vector<MadeRecord> made;
    for (int i = 0; i < 1000; ++i)
        made.push_back(boardRun("SN-" + std::to_string(i % 400), i, i % 10 == 0 ? "fail" : "pass"));
    const std::vector<std::string> ids = writeRecords(made);

    kelm::lab::PushOutcome first = push();
    EXPECT_EQ(first.failure, Failure::None) << first.error;
    EXPECT_EQ(first.records, 1000u);
    EXPECT_EQ(first.counts.pushed, 1000u);
    EXPECT_EQ(first.counts.already, 0u);
    EXPECT_EQ(first.counts.failed, 0u);
    EXPECT_EQ(count("kelm.records"), 1000);
    EXPECT_EQ(count("kelm.runs"), 1000);
    EXPECT_EQ(count("kelm.boards"), 400);
    EXPECT_EQ(count("kelm.steps"), 3000);
    EXPECT_EQ(count("kelm.measurements"),
              5000); // a verify's lines are no measurement: they stay in the record
    EXPECT_EQ(one("SELECT count(*) FROM kelm.runs WHERE verdict = 'fail'"), "100");

    // Again, with the index, then without it: nothing new.
    for (bool withIndex : {true, false}) {
        if (!withIndex)
            fs::remove(m_dir / kelm::kIndexName);
        const kelm::lab::PushOutcome again = push();
        EXPECT_EQ(again.failure, Failure::None) << again.error;
        EXPECT_EQ(again.counts.pushed, 0u);
        EXPECT_EQ(again.counts.already, 1000u);
        EXPECT_EQ(count("kelm.records"), 1000);
        EXPECT_EQ(count("kelm.measurements"), 5000);
    }
    // The raw record is kept whole beside its rows.
    EXPECT_EQ(one("SELECT record->'dut'->>'serial' FROM kelm.records WHERE id = $1", {ids[401]}), "SN-1");
    EXPECT_EQ(one("SELECT jsonb_array_length(record->'steps') FROM kelm.records WHERE id = $1", {ids[0]}),
              "3");
    EXPECT_EQ(one("SELECT value FROM kelm.measurements WHERE run_id = $1 AND name = 'mb_per_s'", {ids[0]}),
              "6400");
    EXPECT_EQ(one("SELECT limit_name || ' ' || limit_kind || ' ' || limit_value || ' ' || verdict "
                  "FROM kelm.measurements WHERE run_id = $1 AND name = 'mb_per_s'",
                  {ids[0]}),
              "min_mb_per_s min 6000 fail");
}

TEST_F(LabStore, RecordsInTheFoldersOfEachBenchPcAndOneThatIsNoRecord)
{
    const std::vector<std::string> a = writeRecords({boardRun("SN-1", 0, "pass")}, "bench-1");
    writeRecords({boardRun("SN-2", 1, "pass")}, "bench-2");
    // The same record copied to a second folder is the same record.
    fs::copy_file(m_dir / "bench-1" / "r0.json", m_dir / "bench-2" / "copy.json");
    std::ofstream(m_dir / "bench-2" / "cut.json") << "{\"verdict\": \"pa";
    const kelm::lab::PushOutcome out = push();
    EXPECT_EQ(out.failure, Failure::None) << out.error;
    EXPECT_EQ(out.records, 4u);
    EXPECT_EQ(out.counts.pushed, 2u);
    EXPECT_EQ(out.counts.already, 1u);
    EXPECT_EQ(out.counts.failed, 1u);
    ASSERT_EQ(out.problems.size(), 1u);
    EXPECT_EQ(out.problems[0].rfind("bench-2/cut.json: not a record: not JSON", 0), 0u) << out.problems[0];
    EXPECT_EQ(one("SELECT file_name FROM kelm.records WHERE id = $1", {a[0]}), "bench-1/r0.json");
}

TEST_F(LabStore, NamesHoldingQuotesAndSqlAreStoredAsTheyAre)
{
    const std::string tricky = "SN-1' OR '1'='1";
    MadeRecord plain = boardRun("SN-1", 0, "pass");
    MadeRecord quoted = boardRun(tricky, 1, "fail", "incoming'); DROP TABLE kelm.runs; --", "burn-in\\\"");
    quoted.part = "a\"b";
    quoted.station = "벤치-1";
    MadeRecord other = boardRun("SN-2", 2, "pass");
    const std::vector<std::string> ids = writeRecords({plain, quoted, other});
    ASSERT_EQ(push().counts.pushed, 3u);

    std::vector<kelm::IndexEntry> runs;
    std::string error;
    ASSERT_TRUE(kelm::lab::boardHistory(m_db, tricky, runs, error)) << error;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, ids[1]);
    EXPECT_EQ(runs[0].serial, tricky);
    EXPECT_EQ(runs[0].part, "a\"b");
    EXPECT_EQ(runs[0].plan, "incoming'); DROP TABLE kelm.runs; --");
    EXPECT_EQ(runs[0].stage, "burn-in\\\"");
    EXPECT_EQ(runs[0].station, "벤치-1");
    runs.clear();
    ASSERT_TRUE(kelm::lab::boardHistory(m_db, "SN-1", runs, error)) << error;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, ids[0]);
    EXPECT_EQ(count("kelm.runs"), 3);
}

TEST_F(LabStore, TheHistoryOfABoardAcrossStationsAndStagesNewestFirst)
{
    MadeRecord incoming = boardRun("SN-7", 0, "fail");
    MadeRecord again = boardRun("SN-7", 30, "pass");
    again.station = "bench-2";
    MadeRecord burnIn = boardRun("SN-7", 600, "marginal", "burn-in", "burn-in");
    const std::vector<std::string> ids =
        writeRecords({incoming, burnIn, again, boardRun("SN-8", 5, "pass"), boardRun("SN-77", 6, "pass")});
    ASSERT_EQ(push().counts.pushed, 5u);
    std::vector<kelm::IndexEntry> runs;
    std::string error;
    ASSERT_TRUE(kelm::lab::boardHistory(m_db, "SN-7", runs, error)) << error;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].id, ids[1]);
    EXPECT_EQ(runs[0].stage, "burn-in");
    EXPECT_EQ(runs[0].verdict, "marginal");
    EXPECT_EQ(runs[0].utcStart, "2024-05-06T10:00:00.000Z");
    EXPECT_EQ(runs[1].id, ids[2]);
    EXPECT_EQ(runs[1].station, "bench-2");
    EXPECT_EQ(runs[2].id, ids[0]);
    EXPECT_EQ(runs[2].verdict, "fail");
    runs.clear();
    ASSERT_TRUE(kelm::lab::boardHistory(m_db, "SN-9", runs, error)) << error;
    EXPECT_TRUE(runs.empty());
}

TEST_F(LabStore, TheFirstPassYieldOverAKnownSetOfRuns)
{
    // incoming: 10 boards; first runs pass for 6 (one of them marginal), fail for 3, error for 1.
    // A board that failed first and passed on its second run is not a first pass.
    std::vector<MadeRecord> runs;
    const char* first[] = {"pass", "pass", "marginal", "pass", "pass",
                           "pass", "fail", "fail",     "fail", "error"};
    for (int b = 0; b < 10; ++b) {
        runs.push_back(boardRun("B-" + std::to_string(b), 100 + b, first[b]));
        if (std::string(first[b]) != "pass")
            runs.push_back(boardRun("B-" + std::to_string(b), 200 + b, "pass")); // the retest
    }
    // An earlier fail of B-0 on another plan does not count for this plan.
    runs.push_back(boardRun("B-0", 0, "fail", "other"));
    // burn-in: 4 boards, 1 passes at once; B-1's first burn-in is after the --since below.
    const char* burn[] = {"pass", "fail", "fail", "aborted"};
    for (int b = 0; b < 4; ++b)
        runs.push_back(
            boardRun("B-" + std::to_string(b), b == 1 ? 5000 : 1000 + b, burn[b], "incoming", "burn-in"));
    // A run without a serial is no board's.
    MadeRecord anonymous = boardRun("", 300, "fail");
    anonymous.serial = std::nullopt;
    runs.push_back(anonymous);
    writeRecords(runs);
    ASSERT_EQ(push().counts.failed, 0u);

    const auto yieldOf = [&](kelm::lab::YieldQuery q) {
        std::vector<kelm::lab::YieldRow> rows;
        std::string error;
        EXPECT_TRUE(kelm::lab::firstPassYield(m_db, q, rows, error)) << error;
        return rows;
    };
    std::vector<kelm::lab::YieldRow> rows = yieldOf({"incoming", "incoming", std::nullopt});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].boards, 10u);
    EXPECT_EQ(rows[0].firstPass, 6u);
    EXPECT_DOUBLE_EQ(rows[0].share(), 0.6);

    rows = yieldOf({"incoming", std::nullopt, std::nullopt}); // each stage of the plan
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].stage, "burn-in");
    EXPECT_EQ(rows[0].boards, 4u);
    EXPECT_EQ(rows[0].firstPass, 1u);
    EXPECT_EQ(rows[1].stage, "incoming");
    EXPECT_EQ(rows[1].firstPass, 6u);

    rows = yieldOf({std::nullopt, std::nullopt, std::nullopt}); // every plan
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].plan, "other");
    EXPECT_EQ(rows[2].boards, 1u);
    EXPECT_EQ(rows[2].firstPass, 0u);

    // Since a time: only the boards whose first run of the plan and stage came at or after it.
    rows = yieldOf({"incoming", "burn-in", kelm::test::utcPlusMinutes(4000)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].boards, 1u);
    EXPECT_EQ(rows[0].firstPass, 0u);
    EXPECT_TRUE(yieldOf({"nothing", std::nullopt, std::nullopt}).empty());
}

TEST_F(LabStore, AMeasurementsMedianAndWorstPerWeekFromTheAttemptThatDecided)
{
    // Week of 2024-05-06: rates 6100, 6300, 6500; week of 2024-05-13: 5900, 6400.
    const std::pair<int, double> soaks[] = {
        {0, 6300}, {60, 6100}, {120, 6500}, {7 * 1440, 6400}, {7 * 1440 + 1, 5900}};
    std::vector<MadeRecord> runs;
    for (const auto& [minute, rate] : soaks) {
        MadeRecord r = boardRun("SN-1", minute, "pass");
        r.steps = kelm::test::usualSteps("pass", rate);
        runs.push_back(r);
    }
    // A soak that failed at first and passed on its retry: only the retry's rate counts.
    MadeRecord retried = boardRun("SN-2", 10, "pass");
    retried.steps = {{"soak",
                      "send",
                      "pass",
                      {{"fail", {{"mb_per_s", 100.0, "MB/s", 6000.0, std::nullopt, "fail"}}},
                       {"pass", {{"mb_per_s", 6200.0, "MB/s", 6000.0, std::nullopt, "pass"}}}}}};
    runs.push_back(retried);
    MadeRecord otherPlan = boardRun("SN-3", 20, "pass", "final");
    otherPlan.steps = kelm::test::usualSteps("pass", 1.0);
    runs.push_back(otherPlan);
    writeRecords(runs);
    ASSERT_EQ(push().counts.pushed, runs.size());

    kelm::lab::Trend trend;
    std::string error;
    ASSERT_TRUE(kelm::lab::measurementTrend(m_db, "mb_per_s", std::string("incoming"), trend, error))
        << error;
    EXPECT_EQ(trend.unit, "MB/s");
    EXPECT_EQ(trend.better, kelm::plan::Better::Higher);
    ASSERT_EQ(trend.weeks.size(), 2u);
    EXPECT_EQ(trend.weeks[0].week, "2024-05-06");
    EXPECT_EQ(trend.weeks[0].values, 4u);
    EXPECT_DOUBLE_EQ(trend.weeks[0].median, 6250.0);
    EXPECT_EQ(trend.weeks[0].worst, 6100.0);
    EXPECT_EQ(trend.weeks[1].week, "2024-05-13");
    EXPECT_DOUBLE_EQ(trend.weeks[1].median, 6150.0);
    EXPECT_EQ(trend.weeks[1].worst, 5900.0);

    // A gap: lower is better, so its worst is the longest.
    trend = {};
    ASSERT_TRUE(kelm::lab::measurementTrend(m_db, "idle_gap_p99_s", std::nullopt, trend, error)) << error;
    EXPECT_EQ(trend.better, kelm::plan::Better::Lower);
    ASSERT_EQ(trend.weeks.size(), 2u);
    EXPECT_EQ(trend.weeks[0].values, 4u); // three of incoming, one of final
    EXPECT_EQ(trend.weeks[0].worst, 4e-5);

    // The DMA size is neither better higher nor lower: it has no worst.
    trend = {};
    ASSERT_TRUE(kelm::lab::measurementTrend(m_db, "dma_size", std::nullopt, trend, error)) << error;
    EXPECT_EQ(trend.better, kelm::plan::Better::Neither);
    ASSERT_EQ(trend.weeks.size(), 2u);
    EXPECT_EQ(trend.weeks[0].median, 33554432.0);
    EXPECT_EQ(trend.weeks[0].worst, std::nullopt);
}

TEST(LabConnection, AServerThatRefusesIsNotThereOrNeverAnswersIsAnErrorNotAHang)
{
    const kelm::test::TestServer server = kelm::test::testServer();
    KELM_NEED_SERVER(server);
    {
        Database db(kelm::lab::Waits{60.0, {}});
        std::string url = server.urlOf("postgres");
        url.replace(url.find(server.password), server.password.size(), "wrong");
        EXPECT_FALSE(db.connect(url));
        EXPECT_EQ(db.failure(), Failure::Connection);
        EXPECT_NE(db.error().find("password authentication failed"), std::string::npos) << db.error();
        EXPECT_EQ(db.error().find("wrong"), std::string::npos) << db.error();
    }
    {
        Database db(kelm::lab::Waits{60.0, {}});
        EXPECT_FALSE(db.connect(server.urlOf("no_such_database")));
        EXPECT_EQ(db.failure(), Failure::Connection);
        EXPECT_NE(db.error().find("does not exist"), std::string::npos) << db.error();
    }
    // A port where nothing listens, and one that takes the connection but never answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    {
        Database db(kelm::lab::Waits{60.0, {}});
        EXPECT_FALSE(db.connect("postgresql://kelm:x@127.0.0.1:" + port + "/postgres"));
        EXPECT_EQ(db.failure(), Failure::Connection);
        EXPECT_NE(db.error().find("Connection refused"), std::string::npos) << db.error();
        EXPECT_FALSE(db.run("SELECT 1"));
    }
    ASSERT_EQ(::listen(silent, 4), 0);
    {
        Database db(kelm::lab::Waits{0.2, {}});
        EXPECT_FALSE(db.connect("postgresql://kelm:x@127.0.0.1:" + port + "/postgres"));
        EXPECT_EQ(db.failure(), Failure::Timeout);
        EXPECT_NE(db.error().find("did not answer within 0.2 s"), std::string::npos) << db.error();
    }
    {
        // A stop asked for while it waits.
        Database db(kelm::lab::Waits{60.0, [] { return true; }});
        EXPECT_FALSE(db.connect("postgresql://kelm:x@127.0.0.1:" + port + "/postgres"));
        EXPECT_EQ(db.failure(), Failure::Stopped);
    }
    ::close(silent);
}

} // namespace
