// kelm-bench lab as the lab runs it, a process of its own against the tests'
// PostgreSQL server: a push killed with SIGKILL at moments drawn from a fixed
// seed, a server stopped during a push, a stop signal, a server that never
// answers, two pushes at once, the password's sources and where it must never
// appear, and the questions' answers as JSON.
//
// A moment is made, not waited for: the test holds a lock on the very row or
// table that the push's statement needs (an uncommitted row with the record's
// id, its board's serial, or a table of the record's rows), waits until the
// server says that the push waits for it, and acts then.
#include "lab/store.h"

#include "tests/cli/bench_process.h"
#include "tests/lab/test_server.h"
#include "tests/support/record_maker.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using kelm::lab::Database;
using kelm::test::BenchProcess;
using kelm::test::BenchResult;
using kelm::test::MadeRecord;

// Waits for a condition; the patience bounds only a failing run.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::seconds patience = std::chrono::seconds(120))
{
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

nlohmann::json jsonOf(const BenchResult& r)
{
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not JSON: " << r.out << r.err;
    return j;
}

class LabCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KELM_NEED_SERVER(m_server);
        useServer(m_server);
    }

    void useServer(const kelm::test::TestServer& server)
    {
        m_database = std::make_unique<kelm::test::ScratchDatabase>(server);
        m_url = m_database->url(false);
        m_password = server.password;
        m_test = std::make_unique<Database>(kelm::lab::Waits{60.0, {}});
        ASSERT_TRUE(m_test->connect(testUrl())) << m_test->error();
    }
    // The test's own sessions are named apart from kelm-bench's.
    std::string testUrl() const { return m_database->url() + "?application_name=kelm-test"; }

    // `count` records r000.json... in the folder, each of a board of its own; their ids in order.
    void makeRecords(int count)
    {
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "r%03d.json", i);
            MadeRecord r;
            r.serial = "SN-" + std::to_string(i);
            r.utcStart = kelm::test::utcPlusMinutes(i);
            const std::string bytes = kelm::test::recordText(r);
            std::ofstream(m_dir / name, std::ios::binary) << bytes;
            std::string why;
            m_ids.push_back(kelm::indexEntryOfBytes(bytes, name, why)->id);
            m_serials.push_back(*r.serial);
        }
    }

    // kelm-bench with the password in PGPASSWORD.
    void withPassword(BenchProcess& p) const
    {
        p.env["PGPASSWORD"] = m_password;
        p.env["PGPASSFILE"] = (m_dir / "no-pgpass").string();
    }
    BenchResult bench(const std::vector<std::string>& args) const
    {
        BenchProcess p;
        withPassword(p);
        return p.run(args);
    }
    std::vector<std::string> pushArgs() const
    {
        return {"lab", "push", "--db", m_url, "--from", m_dir.string(), "--json"};
    }

    std::string one(Database& db, const std::string& sql, const kelm::lab::Params& params = {})
    {
        const std::optional<kelm::lab::Rows> rows = db.run(sql, params);
        EXPECT_TRUE(rows) << sql << ": " << db.error();
        return rows && rows->count() > 0 && !rows->isNull(0, 0) ? rows->text(0, 0) : "(none)";
    }
    std::string one(const std::string& sql, const kelm::lab::Params& params = {})
    {
        return one(*m_test, sql, params);
    }

    // The sessions of kelm-bench on the test's database; with `waitingFor`, only
    // those that wait for a lock of that kind ("transactionid": a row that another
    // transaction is writing; "relation": a table).
    int pushSessions(const std::string& waitingFor = "")
    {
        return std::stoi(
            one("SELECT count(*) FROM pg_stat_activity WHERE datname = $1 AND application_name = "
                "'kelm-bench' AND ($2::text IS NULL OR (wait_event_type = 'Lock' AND wait_event = $2))",
                {m_database->name(),
                 waitingFor.empty() ? std::nullopt : std::optional<std::string>(waitingFor)}));
    }

    // Every record stored has every row of it: none is half there.
    void expectNoHalfRecord()
    {
        EXPECT_EQ(one("SELECT count(*) FROM kelm.records r WHERE NOT EXISTS "
                      "(SELECT 1 FROM kelm.runs u WHERE u.run_id = r.id)"),
                  "0");
        EXPECT_EQ(one("SELECT count(*) FROM kelm.records r WHERE jsonb_array_length(r.record->'steps') <> "
                      "(SELECT count(*) FROM kelm.steps s WHERE s.run_id = r.id)"),
                  "0");
        EXPECT_EQ(one("SELECT count(*) FROM kelm.records r WHERE "
                      "(SELECT count(*) FROM kelm.measurements m WHERE m.run_id = r.id) <> 5"),
                  "0");
        EXPECT_EQ(one("SELECT count(*) FROM kelm.boards b WHERE NOT EXISTS "
                      "(SELECT 1 FROM kelm.runs r WHERE r.board_id = b.board_id)"),
                  "0");
        EXPECT_EQ(one("SELECT count(*) FROM kelm.runs"), one("SELECT count(*) FROM kelm.records"));
    }

    // Whether the database holds exactly the first `n` records of the folder.
    void expectFirstRecords(std::size_t n)
    {
        std::string ids = "{";
        for (std::size_t i = 0; i < n; ++i)
            ids += (i ? "," : "") + m_ids[i];
        ids += "}";
        EXPECT_EQ(one("SELECT count(*) FROM kelm.records"), std::to_string(n));
        EXPECT_EQ(one("SELECT count(*) FROM kelm.records WHERE id = ANY($1::text[])", {ids}),
                  std::to_string(n));
    }

    // A moment in the push of record k: just before its statement into `table`.
    // Made before the push starts: a row of the record's own, not committed, that
    // the push's insert of its record or of its board must wait for.
    struct Hold
    {
        std::string table;
        std::vector<std::unique_ptr<Database>>
            sessions; // dropped: their locks go, their rows are rolled back
    };
    std::unique_ptr<Database> blocker()
    {
        auto db = std::make_unique<Database>(kelm::lab::Waits{60.0, {}});
        EXPECT_TRUE(db->connect(testUrl())) << db->error();
        EXPECT_TRUE(db->run("BEGIN")) << db->error();
        return db;
    }
    Hold hold(const std::string& table, std::size_t k)
    {
        Hold h{table, {}};
        h.sessions.push_back(blocker());
        Database& row = *h.sessions.back();
        if (table == "records")
            EXPECT_TRUE(row.run("INSERT INTO kelm.records (id, record, file_name) VALUES ($1, '{}', 'held')",
                                {m_ids[k]}))
                << row.error();
        else
            EXPECT_TRUE(
                row.run("INSERT INTO kelm.boards (serial, part) VALUES ($1, 'PCIe-Kelm')", {m_serials[k]}))
                << row.error();
        return h;
    }
    // Once the push started: waits until it is held there. A later table than
    // the board's is locked whole while the push waits at the board, and the
    // board is then let go.
    bool reached(Hold& h)
    {
        if (!waitUntil([&] { return pushSessions("transactionid") == 1; }))
            return false;
        if (h.table == "records" || h.table == "boards")
            return true;
        h.sessions.push_back(blocker());
        EXPECT_TRUE(h.sessions.back()->run("LOCK TABLE kelm." + h.table + " IN SHARE MODE"))
            << h.sessions.back()->error();
        h.sessions.front().reset();
        return waitUntil([&] { return pushSessions("relation") == 1; });
    }

    const kelm::test::TestServer m_server = kelm::test::testServer();
    std::unique_ptr<kelm::test::ScratchDatabase> m_database;
    std::unique_ptr<Database> m_test;
    std::string m_url, m_password;
    const kelm::test::ScratchFolder m_folder{"kelm-lab-cli-"};
    const fs::path& m_dir = m_folder.path();
    std::vector<std::string> m_ids, m_serials;
};

TEST_F(LabCli, APushKilledAtAnyMomentLeavesWholeRecordsAndTheNextPushTheRest)
{
    makeRecords(40);
    std::string error;
    ASSERT_TRUE(kelm::lab::prepareSchema(*m_test, error)) << error;
    const char* tables[] = {"records", "boards", "runs", "steps", "measurements"};
    std::mt19937 moments(36); // a fixed seed: the same moments on every run
    std::size_t stored = 0;   // the push goes in the folder's order: the database holds its first records
    for (int round = 0; round < 8 && stored < m_ids.size(); ++round) {
        const std::size_t k = stored + moments() % std::min<std::size_t>(6, m_ids.size() - stored);
        const std::string table = tables[moments() % 5];
        SCOPED_TRACE("killed before the " + table + " of record " + std::to_string(k));
        Hold h = hold(table, k);
        BenchProcess push;
        withPassword(push);
        push.start(pushArgs());
        ASSERT_TRUE(reached(h)) << push.finish().err;
        push.signal(SIGKILL);
        EXPECT_EQ(push.finish().status, -1) << "it was not killed";
        h.sessions.clear();
        ASSERT_TRUE(waitUntil([&] { return pushSessions() == 0; }));
        expectNoHalfRecord();
        expectFirstRecords(k);
        stored = k;
    }
    const BenchResult last = bench(pushArgs());
    EXPECT_EQ(last.status, 0) << last.out << last.err;
    const nlohmann::json j = jsonOf(last);
    EXPECT_EQ(j["pushed"], m_ids.size() - stored);
    EXPECT_EQ(j["already"], stored);
    EXPECT_EQ(j["failed"], 0);
    expectNoHalfRecord();
    expectFirstRecords(m_ids.size());
}

TEST_F(LabCli, AStopSignalEndsAPushThatWaitsAndLeavesNoHalfRecord)
{
    makeRecords(6);
    std::string error;
    ASSERT_TRUE(kelm::lab::prepareSchema(*m_test, error)) << error;
    Hold h = hold("steps", 3);
    BenchProcess push;
    withPassword(push);
    push.start(pushArgs());
    ASSERT_TRUE(reached(h));
    push.signal(SIGINT);
    ASSERT_TRUE(push.endsWithin(std::chrono::seconds(120)));
    const BenchResult r = push.finish();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const nlohmann::json j = jsonOf(r);
    EXPECT_EQ(j["status"], "stopped");
    EXPECT_EQ(j["pushed"], 3);
    EXPECT_EQ(j["failed"], 3);
    h.sessions.clear();
    ASSERT_TRUE(waitUntil([&] { return pushSessions() == 0; }));
    expectNoHalfRecord();
    expectFirstRecords(3);
}

TEST_F(LabCli, AServerThatNeverAnswersEndsThePushOnItsTimeLimit)
{
    makeRecords(2);
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    const BenchResult r =
        bench({"lab", "push", "--db",
               "postgresql://kelm@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x", "--from",
               m_dir.string(), "--timeout", "0.5", "--json"});
    ::close(silent);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const nlohmann::json j = jsonOf(r);
    EXPECT_EQ(j["status"], "timeout");
    EXPECT_EQ(j["pushed"], 0);
    EXPECT_EQ(j["failed"], 2);
}

TEST_F(LabCli, TwoPushesAtOnceIntoAnEmptyDatabaseStoreEachRecordOnce)
{
    makeRecords(60);
    BenchProcess a, b;
    withPassword(a);
    withPassword(b);
    a.start(pushArgs());
    b.start(pushArgs());
    const BenchResult ra = a.finish(), rb = b.finish();
    ASSERT_EQ(ra.status, 0) << ra.out << ra.err;
    ASSERT_EQ(rb.status, 0) << rb.out << rb.err;
    const nlohmann::json ja = jsonOf(ra), jb = jsonOf(rb);
    EXPECT_EQ(ja["pushed"].get<int>() + jb["pushed"].get<int>(), 60);
    EXPECT_EQ(ja["already"].get<int>() + jb["already"].get<int>(), 60);
    expectNoHalfRecord();
    expectFirstRecords(60);
    EXPECT_EQ(one("SELECT count(*) FROM kelm.schema_version"), "1");
}

TEST_F(LabCli, ThePasswordComesFromTheEnvironmentAPassFileOrTheUrlAndIsNeverShown)
{
    makeRecords(1);
    const std::string port = m_url.substr(m_url.rfind(':') + 1, m_url.rfind('/') - m_url.rfind(':') - 1);
    const fs::path passFile = m_dir / "pgpass";
    std::ofstream(passFile) << "127.0.0.1:" << port << ":*:kelm:" << m_password << "\n";
    fs::permissions(passFile, fs::perms::owner_read | fs::perms::owner_write);
    const std::string withPassword = m_database->url(true);
    const struct
    {
        const char* how;
        std::string url, environment, passFile;
        int status;
    } cases[] = {
        {"PGPASSWORD", m_url, m_password, "", 0},
        {"PGPASSFILE", m_url, "", passFile.string(), 0},
        {"the URL", withPassword, "", "", 0},
        {"nowhere", m_url, "", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        BenchProcess p;
        p.env["PGPASSWORD"] = c.environment;
        p.env["PGPASSFILE"] = c.passFile.empty() ? (m_dir / "none").string() : c.passFile;
        const BenchResult r = p.run({"lab", "history", "--db", c.url, "--serial", "SN-0", "--json"});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find(m_password), std::string::npos) << r.out << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find("no password supplied"), std::string::npos) << r.err;
        }
    }

    // A push, held at its first record: the process list shows the password as stars.
    std::string error;
    ASSERT_TRUE(kelm::lab::prepareSchema(*m_test, error)) << error;
    Hold h = hold("records", 0);
    BenchProcess push;
    push.env["PGPASSWORD"] = "";
    push.start({"lab", "push", "--db", withPassword, "--from", m_dir.string(), "--json"});
    ASSERT_TRUE(reached(h));
    std::string listed = kelm::test::readWhole("/proc/" + std::to_string(push.pid()) + "/cmdline");
    EXPECT_EQ(listed.find(m_password), std::string::npos) << listed;
    EXPECT_NE(listed.find("kelm:" + std::string(m_password.size(), '*') + "@"), std::string::npos) << listed;
    h.sessions.clear();
    const BenchResult r = push.finish();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find(m_password), std::string::npos) << r.out << r.err;
    EXPECT_EQ(jsonOf(r)["db"], m_url.substr(0, m_url.find('@')) + ":***" + m_url.substr(m_url.find('@')));
}

TEST(LabRecordMasking, APasswordOnAnyCommandLineIsMaskedInTheLabRecordAndTheLog)
{
    BenchProcess p;
    const std::string url = "postgresql://kim:s3cret@lab-db/kelm";
    const BenchResult r = p.run({"--json", "--station", "bench-1", "send", "--pattern", "ff", "--bytes", "10",
                                 "--endless", "0.05", "--log", p.file("run.jsonl"), "--part", url});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const nlohmann::json summary = jsonOf(r);
    const std::string line = summary["lab"]["command_line"];
    EXPECT_NE(line.find("postgresql://kim:***@lab-db/kelm"), std::string::npos) << line;
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    const std::vector<std::string> log = kelm::test::linesOf(kelm::test::readWhole(p.file("run.jsonl")));
    ASSERT_FALSE(log.empty());
    const nlohmann::json header = nlohmann::json::parse(log.front());
    EXPECT_EQ(header["lab"]["command_line"], line);
}

TEST_F(LabCli, TheQuestionsAnswerAsJson)
{
    const std::string tricky = "SN-1' OR '1'='1";
    std::vector<MadeRecord> made;
    const auto add = [&](const std::string& serial, int minute, const char* verdict) {
        MadeRecord r;
        r.serial = serial;
        r.utcStart = kelm::test::utcPlusMinutes(minute);
        r.verdict = verdict;
        made.push_back(r);
    };
    add("SN-1", 0, "fail");
    add(tricky, 1, "pass");
    add("SN-1", 2, "pass");
    add("SN-2", 3, "marginal");
    add("SN-3", 4, "fail");
    for (std::size_t i = 0; i < made.size(); ++i)
        std::ofstream(m_dir / ("r" + std::to_string(i) + ".json"), std::ios::binary)
            << kelm::test::recordText(made[i]);
    const BenchResult pushed = bench(pushArgs());
    ASSERT_EQ(pushed.status, 0) << pushed.out << pushed.err;

    const BenchResult history = bench({"lab", "history", "--db", m_url, "--serial", tricky, "--json"});
    ASSERT_EQ(history.status, 0) << history.err;
    const nlohmann::json runs = jsonOf(history);
    ASSERT_EQ(runs.size(), 1u) << history.out;
    EXPECT_EQ(runs[0]["serial"], tricky);
    for (const char* key : {"id", "serial", "plan", "stage", "station", "verdict", "utc_start"})
        EXPECT_TRUE(runs[0].contains(key)) << key;
    EXPECT_EQ(runs[0]["utc_start"], "2024-05-06T00:01:00.000Z");
    const nlohmann::json sn1 = jsonOf(bench({"lab", "history", "--db", m_url, "--serial", "SN-1", "--json"}));
    ASSERT_EQ(sn1.size(), 2u);
    EXPECT_EQ(sn1[0]["verdict"], "pass"); // newest first
    EXPECT_EQ(sn1[1]["verdict"], "fail");

    const nlohmann::json yield =
        jsonOf(bench({"lab", "yield", "--db", m_url, "--plan", "incoming", "--stage", "incoming", "--json"}));
    ASSERT_EQ(yield.size(), 1u);
    EXPECT_EQ(
        yield[0],
        nlohmann::json::parse(
            R"({"plan": "incoming", "stage": "incoming", "boards": 4, "first_pass": 2, "yield": 0.5})"));

    const nlohmann::json trend =
        jsonOf(bench({"lab", "trend", "--db", m_url, "--measurement", "mb_per_s", "--json"}));
    EXPECT_EQ(trend["unit"], "MB/s");
    EXPECT_EQ(trend["better"], "higher");
    ASSERT_EQ(trend["weeks"].size(), 1u);
    EXPECT_EQ(trend["weeks"][0]["values"], 5);

    // Usage: no action, no measurement, a date that is none.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"lab"},
                                                 {"lab", "trend", "--db", m_url},
                                                 {"lab", "yield", "--db", m_url, "--since", "last week"}}) {
        const BenchResult r = bench(args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
    }
}

// A server of this test's own, which it stops in the middle of a push and starts again.
class LabCliOwnServer : public LabCli
{
protected:
    void SetUp() override
    {
        KELM_NEED_SERVER(m_server);
        const char* script = std::getenv("KELM_PG_CLUSTER_SCRIPT");
        ASSERT_TRUE(script);
        m_script = script;
        m_state = kelm::test::makeScratchFolder("kelm-lab-own-server-");
        ASSERT_EQ(cluster("start"), 0);
        setenv("KELM_TEST_OWN_POSTGRES", m_state.c_str(), 1);
        m_own = kelm::test::testServer("KELM_TEST_OWN_POSTGRES");
        ASSERT_EQ(m_own.absent, "");
        useServer(m_own);
    }
    void TearDown() override
    {
        m_test.reset();
        m_database.reset();
        if (!m_state.empty()) {
            cluster("stop");
            fs::remove_all(m_state);
        }
    }
    int cluster(const std::string& action)
    {
        return std::system(
            ("bash '" + m_script + "' " + action + " '" + m_state.string() + "' > /dev/null").c_str());
    }

    std::string m_script;
    fs::path m_state;
    kelm::test::TestServer m_own;
};

TEST_F(LabCliOwnServer, AServerStoppedDuringAPushFailsItAndNothingHalfIsLeft)
{
    makeRecords(10);
    std::string error;
    ASSERT_TRUE(kelm::lab::prepareSchema(*m_test, error)) << error;
    Hold h = hold("records", 4);
    BenchProcess push;
    withPassword(push);
    push.start(pushArgs());
    ASSERT_TRUE(reached(h));
    ASSERT_EQ(cluster("halt"), 0); // a fast shutdown: the server ends every session
    const BenchResult r = push.finish();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    nlohmann::json j = jsonOf(r);
    EXPECT_EQ(j["status"], "failed");
    EXPECT_EQ(j["pushed"], 4);
    EXPECT_EQ(j["failed"], 6);
    EXPECT_NE(j.value("error", "").find("terminat"), std::string::npos) << j.dump();

    // While it is down: nothing is pushed, the reason is given.
    const BenchResult down = bench(pushArgs());
    EXPECT_EQ(down.status, 1);
    j = jsonOf(down);
    EXPECT_EQ(j["status"], "failed");
    EXPECT_EQ(j["pushed"], 0);
    EXPECT_EQ(j["failed"], 10);
    EXPECT_NE(j.value("error", "").find("Connection refused"), std::string::npos) << j.dump();

    ASSERT_EQ(cluster("resume"), 0);
    h.sessions.clear();
    m_test = std::make_unique<Database>(kelm::lab::Waits{60.0, {}});
    ASSERT_TRUE(m_test->connect(testUrl())) << m_test->error();
    expectNoHalfRecord();
    expectFirstRecords(4);
    const BenchResult again = bench(pushArgs());
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(jsonOf(again)["pushed"], 6);
    expectFirstRecords(10);
}

} // namespace
