// The record of a long run, driven by a clock of the test's own: interval rows
// written as the run goes (a stall is rows of 0, never missing rows, and the
// worst interval at its time), the timing of each transfer, the files' rows.
#include "core/run_log.h"

#include "tests/support/file_contents.h"
#include "tests/support/scratch_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kelm::test::linesOf;
using Clock = kelm::RunLog::Clock;
using Json = nlohmann::ordered_json;

class RunLogTest : public ::testing::Test
{
protected:
    RunLogTest() : m_dir(kelm::test::makeScratchFolder("kelm-run-log-"))
    {
        kelm::RunLog::Settings settings;
        settings.clock = [this] { return Clock::time_point(std::chrono::round<Clock::duration>(m_now)); };
        // 2024-05-01T12:00:00Z
        settings.utcClock = [] { return kelm::RunLog::Utc::time_point(std::chrono::seconds(1714564800)); };
        m_log = std::make_unique<kelm::RunLog>(settings);
    }
    ~RunLogTest() override { std::filesystem::remove_all(m_dir); }

    void at(double seconds) { m_now = std::chrono::duration<double>(100.0 + seconds); }

    // A transfer of 1 MB sent at `t` (its send gave `result`), polled every 0.1 s
    // until it is seen done at `done`.
    void transfer(double t, double done, std::int32_t result = 1)
    {
        at(t);
        m_log->sending();
        at(t + 1e-6);
        m_log->sent(1000000, result, true);
        for (double poll = t + 0.1; poll < done - 1e-9; poll += 0.1) {
            at(poll);
            m_log->stillRunning();
        }
        at(done);
        m_log->seenDone();
        m_log->completed(1000000);
    }

    std::filesystem::path m_dir;
    std::chrono::duration<double> m_now{100.0};
    std::unique_ptr<kelm::RunLog> m_log;
};

TEST_F(RunLogTest, AStallIsRowsOfZeroWrittenAsItGoesAndTheWorstIntervalAtItsTime)
{
    ASSERT_TRUE(m_log->open((m_dir / "run.jsonl").string(), (m_dir / "transfers.csv").string()));
    at(0);
    m_log->start({{"command", "send"}}, 1000000);
    // Whatever the sends give is recorded, never judged.
    for (int k = 0; k < 8; ++k)
        transfer(0.25 * k, 0.25 * k + 0.2, k % 2);
    // The board stands still from 2.0 to 4.5: the rows of 1 to 4 s are on disk
    // while it does, before any further event.
    transfer(2.0, 4.5, -1);
    EXPECT_EQ(linesOf(m_dir / "run.jsonl").size(), 1u + 4u);
    for (double t = 4.6; t < 6.0; t += 0.25)
        transfer(t, t + 0.2, 7);
    at(6.3);
    m_log->ended();
    const Json summary = Json(m_log->summaryFields());
    m_log->writeSummary({{"command", "send"}, {"status", "ok"}});
    ASSERT_TRUE(m_log->close());

    const std::vector<std::string> lines = linesOf(m_dir / "run.jsonl");
    ASSERT_EQ(lines.size(), 1u + 6u + 1u + 1u); // header, six whole intervals, the last part, summary
    const Json header = Json::parse(lines[0]);
    EXPECT_EQ(header["row"], "header");
    EXPECT_EQ(header["command"], "send");
    EXPECT_EQ(header["interval_s"], 1.0);
    EXPECT_EQ(header["whole_transfers_below_mb_per_s"], 1.0);

    const std::vector<std::uint64_t> bytes = {4000000, 4000000, 0, 0, 2000000, 4000000, 1000000};
    const std::vector<double> times = {1, 2, 3, 4, 5, 6, 6.3};
    const std::vector<const char*> results = {R"({"0":2,"1":2})", R"({"0":2,"1":2})", R"({"-1":1})", "{}",
                                              R"({"7":2})",       R"({"7":4})",       "{}"};
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const Json row = Json::parse(lines[1 + i]);
        SCOPED_TRACE(lines[1 + i]);
        std::vector<std::string> keys;
        for (const auto& item : row.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"row", "utc", "t", "bytes", "mb_per_s", "mean_mb_per_s",
                                                  "transfers", "errors", "send_result"}));
        EXPECT_EQ(row["send_result"].dump(), results[i]) << "the sends that returned in the interval";
        EXPECT_EQ(row["errors"], 0);
        EXPECT_EQ(row["row"], "interval");
        EXPECT_DOUBLE_EQ(row["t"].get<double>(), times[i]);
        EXPECT_EQ(row["bytes"], bytes[i]);
        total += bytes[i];
        EXPECT_EQ(row["transfers"], total / 1000000);
        EXPECT_DOUBLE_EQ(row["mean_mb_per_s"].get<double>(), std::round(total / times[i] / 1e3) / 1e3);
    }
    EXPECT_EQ(Json::parse(lines[1])["utc"], "2024-05-01T12:00:01.000Z");
    EXPECT_EQ(Json::parse(lines[3])["utc"], "2024-05-01T12:00:03.000Z");
    EXPECT_DOUBLE_EQ(Json::parse(lines[7])["mb_per_s"].get<double>(), std::round(1.0 / 0.3 * 1000) / 1000);
    const Json last = Json::parse(lines.back());
    EXPECT_EQ(last["row"], "summary");
    EXPECT_EQ(last["status"], "ok");

    EXPECT_EQ(summary["send_result"].dump(), R"({"-1":1,"0":4,"1":4,"7":6})");
    const Json& intervals = summary["intervals"];
    EXPECT_EQ(intervals["count"], 6); // the last part is a row, not an interval figure
    EXPECT_EQ(intervals["min_mb_per_s"], 0.0);
    EXPECT_EQ(intervals["max_mb_per_s"], 4.0);
    EXPECT_DOUBLE_EQ(intervals["mean_mb_per_s"].get<double>(), std::round(14000.0 / 6) / 1000);
    EXPECT_EQ(intervals["worst"]["t"], 3.0);
    EXPECT_EQ(intervals["worst"]["utc"], "2024-05-01T12:00:03.000Z");

    // Send to done: 0.2 s each, and 2.5 s for the stalled one; the idle gaps run
    // from the last poll that found a transfer running to the next send.
    const Json& timing = summary["timing"];
    const double bound = kelm::LogHistogram::kRelativeError;
    EXPECT_EQ(timing["send_to_done"]["count"], 15);
    EXPECT_NEAR(timing["send_to_done"]["p50"].get<double>(), 0.2, 0.2 * bound);
    EXPECT_NEAR(timing["send_to_done"]["max"].get<double>(), 2.5, 1e-6);
    EXPECT_NEAR(timing["send_call"]["max"].get<double>(), 1e-6, 1e-9);
    EXPECT_EQ(timing["idle_gap"]["count"], 14);
    // Each gap ends as its send call returns, 1 µs after it starts.
    EXPECT_NEAR(timing["idle_gap"]["min"].get<double>(), 0.150001, 1e-9);
    EXPECT_NEAR(timing["idle_gap"]["max"].get<double>(), 0.200001, 1e-9); // 4.4 to 4.6
    EXPECT_NEAR(timing["poll_period_s"]["max"].get<double>(), 0.1, 1e-6);
    EXPECT_EQ(timing["transfers_longer_than_interval"], true);

    const std::vector<std::string> csv = linesOf(m_dir / "transfers.csv");
    ASSERT_EQ(csv.size(), 1u + 15u);
    EXPECT_EQ(csv[0], "transfer,sent_s,send_call_s,send_to_done_s,idle_gap_s,bytes,send_result");
    EXPECT_EQ(csv[1], "0,0.000000000,0.000001000,0.200000000,,1000000,0");
    EXPECT_EQ(csv[2], "1,0.250000000,0.000001000,0.200000000,0.150001000,1000000,1");
    EXPECT_EQ(csv[9], "8,2.000000000,0.000001000,2.500000000,0.150001000,1000000,-1");
    EXPECT_EQ(csv[10], "9,4.600000000,0.000001000,0.200000000,0.200001000,1000000,7");
}

TEST_F(RunLogTest, ATransferCutShortOrRefusedHasNoDoneAndNoGapAfterIt)
{
    ASSERT_TRUE(m_log->open("", (m_dir / "transfers.csv").string()));
    at(0);
    m_log->start({}, 0);
    transfer(0.0, 0.5);
    at(0.6);
    m_log->sending();
    m_log->sent(1000000, 5, false); // refused by a declared convention: an error, no transfer
    at(0.7);
    m_log->sending();
    m_log->sent(1000000, 0, true);
    at(0.8);
    m_log->stillRunning();
    at(0.9);
    m_log->ended(); // stopped in flight
    ASSERT_TRUE(m_log->close());
    const std::vector<std::string> csv = linesOf(m_dir / "transfers.csv");
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[2], "1,0.700000000,0.000000000,,,1000000,0");
    EXPECT_EQ(m_log->timing().idleGap().count(), 0u);
    EXPECT_EQ(m_log->summaryFields()["send_result"].dump(), R"({"0":1,"1":1,"5":1})");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "run.jsonl"));
}

} // namespace

namespace {

// A log on a clock of the test's own, outside the fixture: its settings are the test's.
struct DrivenLog
{
    explicit DrivenLog(kelm::RunLog::Settings settings)
    {
        settings.clock = [this] { return now; };
        log = std::make_unique<kelm::RunLog>(settings);
    }
    Clock::time_point now{};
    std::unique_ptr<kelm::RunLog> log;
};

TEST(RunLogRows, AnIntervalShorterThanAMillisecondIsAMillisecond)
{
    Clock::time_point now{};
    std::unique_ptr<kelm::RunLog> log;
    kelm::RunLog::Settings settings;
    settings.interval = Clock::duration(0); // would make any span an endless loop of rows
    settings.clock = [&] { return now; };
    // Ends such a loop, so that the test fails rather than hangs.
    settings.stopAsked = [&] { return log->rows() > 100; };
    log = std::make_unique<kelm::RunLog>(settings);
    log->start({{"command", "send"}}, 0);
    now += 10ms;
    log->advance();
    EXPECT_EQ(log->rows(), 10u);
    EXPECT_EQ(log->summaryFields()["intervals"]["interval_s"], 0.001);
}

TEST(RunLogRows, AStopLeavesTheRowsStillDueToTheLastRow)
{
    const auto dir = kelm::test::makeScratchFolder("kelm-run-log-stop-");
    bool stop = false;
    kelm::RunLog::Settings settings;
    settings.interval = 1ms;
    settings.stopAsked = [&] { return stop; };
    DrivenLog d(settings);
    ASSERT_TRUE(d.log->open((dir / "run.jsonl").string(), ""));
    d.log->start({{"command", "send"}}, 0);
    d.now += 3ms;
    d.log->advance();
    ASSERT_EQ(d.log->rows(), 3u);
    // A hundred rows are due when the stop comes: none of them is written.
    d.now += 100ms;
    stop = true;
    d.log->advance();
    EXPECT_EQ(d.log->rows(), 3u);
    d.log->ended();
    EXPECT_EQ(d.log->rows(), 4u);
    ASSERT_TRUE(d.log->close());
    const std::vector<std::string> lines = linesOf(dir / "run.jsonl");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(Json::parse(lines.back())["t"], 0.103) << "the last row runs to the end";
    std::filesystem::remove_all(dir);
}

TEST(RunLogTiming, TheIdleGapEndsWhenTheNextSendCallReturns)
{
    // The board finished between the poll at 5 ms and the one at 6 ms; the next
    // send call takes 50 µs, and the board may get its transfer only as it returns.
    DrivenLog d(kelm::RunLog::Settings{});
    d.log->start({{"command", "send"}}, 0);
    d.log->sending();
    d.now += 1us;
    d.log->sent(4096, 1, true);
    d.now += 5ms - 1us;
    d.log->stillRunning();
    d.now += 1ms;
    d.log->seenDone();
    d.log->completed(4096);
    d.log->sending();
    d.now += 50us;
    d.log->sent(4096, 1, true);
    ASSERT_EQ(d.log->timing().idleGap().count(), 1u);
    EXPECT_EQ(d.log->timing().idleGap().max(), std::uint64_t(std::chrono::nanoseconds(1050us).count()));
}

TEST(RunLogTiming, TheSendCallsTimeHoldsNoRowWrittenBeforeIt)
{
    // Each row due takes a second of the run's clock to write (the hook runs
    // for every row); the send call itself takes 10 µs.
    Clock::time_point now{};
    kelm::RunLog::Settings settings;
    settings.interval = 1ms;
    settings.clock = [&] { return now; };
    settings.stopAsked = [&] {
        now += 1s;
        return false;
    };
    kelm::RunLog log(settings);
    log.start({{"command", "send"}}, 0);
    now += 1ms;
    log.sending();
    now += 10us;
    log.sent(4096, 1, true);
    EXPECT_EQ(log.timing().sendCall().max(), std::uint64_t(std::chrono::nanoseconds(10us).count()));
}

} // namespace
