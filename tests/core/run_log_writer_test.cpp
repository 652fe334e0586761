// The record of a long run written by a thread of its own: the loop's events
// never wait for a write or a sync, and a disk that falls behind by more than
// the queue's bound fails the record from a named row while the run goes on.
// The disk is a test double: every write and sync of the writer waits for a gate.
#include "core/run_log.h"

#include "core/scheduling.h"
#include "tests/support/file_contents.h"
#include "tests/support/realtime_permission.h"
#include "tests/support/scratch_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kelm::test::linesOf;
using Clock = kelm::RunLog::Clock;

// A disk that takes no write until the test opens it; a write asked on the
// test's own thread is noted instead of waited for.
class SlowDisk
{
public:
    void beforeWrite()
    {
        if (std::this_thread::get_id() == m_loop) {
            m_onTheLoop = true;
            return;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    bool writtenOnTheLoop() const { return m_onTheLoop; }

private:
    const std::thread::id m_loop = std::this_thread::get_id();
    std::atomic<bool> m_onTheLoop{false};
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

class RunLogWriterTest : public ::testing::Test
{
protected:
    RunLogWriterTest() : m_dir(kelm::test::makeScratchFolder("kelm-run-log-writer-")) {}
    ~RunLogWriterTest() override
    {
        m_disk.open(); // never leave the writer waiting
        m_log.reset();
        std::filesystem::remove_all(m_dir);
    }

    void makeLog(std::size_t bound)
    {
        kelm::RunLog::Settings settings;
        settings.stopAsked = [this] { return m_stop.load(); };
        settings.interval = 1ms;
        settings.clock = [this] { return m_now; };
        settings.writerThread = true;
        settings.queueBound = bound;
        settings.beforeWrite = [this] { m_disk.beforeWrite(); };
        m_log = std::make_unique<kelm::RunLog>(settings);
    }

    // A transfer of 4096 bytes in each millisecond: a row for each.
    void transfers(int count)
    {
        for (int k = 0; k < count; ++k) {
            m_log->sending();
            m_now += 10us;
            m_log->sent(4096, 1, true);
            m_now += 500us;
            m_log->stillRunning();
            m_now += 490us;
            m_log->seenDone();
            m_log->completed(4096);
        }
        m_log->advance();
    }

    std::filesystem::path m_dir;
    std::atomic<bool> m_stop{false};
    SlowDisk m_disk;
    Clock::time_point m_now{};
    std::unique_ptr<kelm::RunLog> m_log;
};

TEST_F(RunLogWriterTest, TheLoopNeverWaitsForAWriteOrASync)
{
    makeLog(std::size_t{8} << 20);
    ASSERT_TRUE(m_log->open((m_dir / "run.jsonl").string(), (m_dir / "transfers.csv").string()));
    m_log->start({{"command", "send"}}, 4096);
    // A hundred rows, each to be made durable, while the disk takes nothing.
    transfers(100);
    EXPECT_EQ(m_log->rows(), 100u);
    EXPECT_FALSE(m_disk.writtenOnTheLoop());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "run.jsonl")) << "nothing written while the disk stood";
    EXPECT_FALSE(m_log->failed());

    m_disk.open();
    m_log->ended();
    m_log->writeSummary({{"command", "send"}, {"status", "ok"}});
    ASSERT_TRUE(m_log->close()) << m_log->failureText();
    // Every row, in order, as a synchronous log would have them.
    const std::vector<std::string> lines = linesOf(m_dir / "run.jsonl");
    ASSERT_EQ(lines.size(), 1u + 100u + 1u);
    for (std::size_t i = 1; i <= 100; ++i)
        EXPECT_NEAR(nlohmann::json::parse(lines[i])["t"].get<double>(), 0.001 * double(i), 1e-9) << lines[i];
    EXPECT_EQ(linesOf(m_dir / "transfers.csv").size(), 1u + 100u);
}

TEST_F(RunLogWriterTest, PastTheBoundTheLogFailsFromANamedRowAndTheRunGoesOn)
{
    makeLog(4096);
    ASSERT_TRUE(m_log->open((m_dir / "run.jsonl").string(), ""));
    m_log->start({{"command", "send"}}, 4096);
    transfers(100);
    EXPECT_EQ(m_log->rows(), 100u) << "the run went on";
    EXPECT_FALSE(m_disk.writtenOnTheLoop());
    ASSERT_TRUE(m_log->failed());
    const std::string text = m_log->failureText();
    std::smatch row;
    ASSERT_TRUE(std::regex_search(text, row,
                                  std::regex("fell behind by more than 4096 bytes of rows; nothing "
                                             "from interval row ([0-9]+) on was written")))
        << text;
    const std::size_t firstMissing = std::stoul(row[1]);
    EXPECT_GT(firstMissing, 1u);
    EXPECT_LT(firstMissing, 100u);

    m_disk.open();
    m_log->ended();
    EXPECT_FALSE(m_log->close());
    // The header and the rows queued before the bound was passed; none after.
    EXPECT_EQ(linesOf(m_dir / "run.jsonl").size(), 1u + (firstMissing - 1));
}

TEST_F(RunLogWriterTest, AStopDropsWhatTheSlowDiskHasNotTakenYet)
{
    makeLog(std::size_t{8} << 20);
    ASSERT_TRUE(m_log->open((m_dir / "run.jsonl").string(), ""));
    m_log->start({{"command", "send"}}, 4096);
    transfers(100);
    // The stop comes while the disk still holds the first write.
    m_stop = true;
    m_disk.open();
    EXPECT_FALSE(m_log->close());
    EXPECT_NE(m_log->failureText().find("A stop came"), std::string::npos) << m_log->failureText();
    EXPECT_LT(linesOf(m_dir / "run.jsonl").size(), 1u + 100u);
}

#if defined(__linux__)
// A loop at real-time priority starts the writer: the writer, which waits for
// the disk, runs at normal priority all the same.
TEST_F(RunLogWriterTest, StartedAtRealTimePriorityTheWriterRunsAtNormalPriority)
{
    if (!kelm::test::realtimeAllowed())
        GTEST_SKIP() << "no permission for real-time priority here";
    std::atomic<int> writerPolicy{-1};
    kelm::RunLog::Settings settings;
    settings.writerThread = true;
    settings.beforeWrite = [&] { writerPolicy = ::sched_getscheduler(0); };
    m_log = std::make_unique<kelm::RunLog>(settings);
    ASSERT_TRUE(m_log->open((m_dir / "run.jsonl").string(), ""));
    {
        const kelm::RealtimeScope realtime;
        ASSERT_TRUE(realtime.granted()) << realtime.refusal();
        m_log->start({{"command", "send"}}, 4096);
        m_log->ended();
        m_log->writeSummary({{"command", "send"}, {"status", "ok"}});
        ASSERT_TRUE(m_log->close()) << m_log->failureText();
    }
    EXPECT_EQ(writerPolicy.load(), SCHED_OTHER);
    EXPECT_GE(linesOf(m_dir / "run.jsonl").size(), 2u); // the header and the summary at least
}
#endif

} // namespace
