// The rate chart's figures: the status bar's texts read back, the run they make
// on the chart, its rates and their minimum, mean and maximum, the ten minutes it
// keeps and the pace of its drawing.
#include "core/rate_chart.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;
using Clock = kelm::RateHistory::Clock;

TEST(RateText, ReadsBackWhatTheStatusBarShowsAndNothingElse)
{
    const struct
    {
        std::string text;
        bool ok;
        bool ended;
        std::uint64_t completed, inFlight;
        double seconds;
    } cases[] = {
        {kelm::runningRateText(0, 0, 0.0), true, false, 0, 0, 0.0},
        {kelm::runningRateText(104857600, 33554432, 1.05), true, false, 104857600, 33554432, 1.05},
        {kelm::runningRateText(18446744073709551615ull, 0, 86400.5), true, false, 18446744073709551615ull, 0,
         86400.5},
        {kelm::endedRateText(100000000, 1.25), true, true, 100000000, 0, 1.25},
        {kelm::endedRateText(0, 0.0), true, true, 0, 0, 0.0},
        {"", false, false, 0, 0, 0.0},
        {"준비", false, false, 0, 0, 0.0},
        {"Completed 12 bytes", false, false, 0, 0, 0.0},
        {"Completed -1 bytes, 0.50 s, 0.0 MB/s", false, false, 0, 0, 0.0},
        {"Completed 12 bytes, 0.50 s, 0.0 MB/s, 0 bytes in flight", false, false, 0, 0, 0.0},
        {"Completed 12 bytes, 0.50 s, 0.0 MB/s, 5 bytes in flight and more", false, false, 0, 0, 0.0},
        {"Completed 99999999999999999999 bytes, 0.50 s, 0.0 MB/s", false, false, 0, 0, 0.0},
        {"Completed 12 bytes, .50 s, 0.0 MB/s", false, false, 0, 0, 0.0},
        {"Total 12 bytes in 0.50 s, mean 0.0 MB/s ", false, false, 0, 0, 0.0},
        {"Device Not Ready.", false, false, 0, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto figures = kelm::parseRateText(c.text);
        ASSERT_EQ(figures.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(figures->ended, c.ended);
        EXPECT_EQ(figures->completed, c.completed);
        EXPECT_EQ(figures->inFlight, c.inFlight);
        EXPECT_DOUBLE_EQ(figures->seconds, c.seconds);
    }
}

// A run as the panel reports it: a live figure every quarter second, with the
// run's seconds at which its completed bytes were seen done.
class RateHistoryTest : public ::testing::Test
{
protected:
    bool live(std::uint64_t completed, Clock::duration at,
              std::optional<Clock::duration> doneAt = std::nullopt)
    {
        return history.take(kelm::runningRateText(completed, 0, seconds(at)), t0 + at, secondsOf(doneAt));
    }
    bool total(std::uint64_t completed, Clock::duration at,
               std::optional<Clock::duration> doneAt = std::nullopt)
    {
        return history.take(kelm::endedRateText(completed, seconds(at)), t0 + at, secondsOf(doneAt));
    }
    static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
    static std::optional<double> secondsOf(std::optional<Clock::duration> d)
    {
        return d ? std::optional<double>(seconds(*d)) : std::nullopt;
    }

    const Clock::time_point t0 = Clock::time_point{} + 1h;
    kelm::RateHistory history;
};

TEST_F(RateHistoryTest, AStepGoesFromOneCompletionToTheNextAndHoldsWholeTransfers)
{
    EXPECT_FALSE(history.stats());
    EXPECT_TRUE(live(0, 0ms));
    EXPECT_FALSE(history.stats()) << "one point has no rate";
    // 100 MB/s, then a transfer of 50 MB that took a second, then 300 MB/s.
    EXPECT_TRUE(live(25000000, 250ms));
    EXPECT_TRUE(live(50000000, 520ms, 500ms)) << "seen done at 0.5 s, reported at 0.52 s";
    EXPECT_FALSE(live(50000000, 750ms)) << "the time alone makes no step";
    EXPECT_FALSE(live(50000000, 1250ms, 500ms));
    EXPECT_TRUE(live(100000000, 1600ms, 1500ms));
    EXPECT_TRUE(live(175000000, 1750ms));
    ASSERT_EQ(history.points().size(), 5u);
    EXPECT_EQ(history.points()[2].time, t0 + 500ms);
    EXPECT_EQ(history.points()[3].time, t0 + 1500ms);
    EXPECT_DOUBLE_EQ(history.rate(1), 100.0);
    EXPECT_DOUBLE_EQ(history.rate(2), 100.0);
    EXPECT_DOUBLE_EQ(history.rate(3), 50.0);
    EXPECT_DOUBLE_EQ(history.rate(4), 300.0);
    const auto stats = history.stats();
    ASSERT_TRUE(stats);
    EXPECT_DOUBLE_EQ(stats->min, 50.0);
    EXPECT_DOUBLE_EQ(stats->max, 300.0);
    EXPECT_DOUBLE_EQ(stats->mean, 100.0) << "bytes over time";
    EXPECT_TRUE(history.running());

    // The total right after the last live figure, with no more bytes, ends the
    // run without a step; with more bytes it adds its point where they were done.
    EXPECT_TRUE(total(175000000, 1751ms, 1750ms));
    EXPECT_FALSE(history.running());
    ASSERT_EQ(history.points().size(), 5u);
    EXPECT_EQ(history.points().back().completed, 175000000u);

    // The chart keeps the ended run; other texts and a repeated total change nothing.
    EXPECT_FALSE(history.take("준비", t0 + 2s));
    EXPECT_FALSE(history.take("", t0 + 2s));
    EXPECT_FALSE(total(175000000, 3s));
    EXPECT_EQ(history.points().size(), 5u);

    // A total that brings bytes of its own.
    history = kelm::RateHistory();
    live(0, 0ms);
    live(10000000, 250ms, 100ms);
    EXPECT_TRUE(total(30000000, 420ms, 400ms));
    ASSERT_EQ(history.points().size(), 3u);
    EXPECT_EQ(history.points().back().time, t0 + 400ms);
    EXPECT_NEAR(history.rate(2), 200.0 / 3, 1e-9);
}

// A board of a steady rate whose transfers are longer than the pace of the
// reports: between two reports one transfer completes, or two, or none. No step
// goes above the board's rate, and none falls to 0 between transfers that
// followed each other; the minimum, mean and maximum are the board's rate.
TEST_F(RateHistoryTest, ASteadyBoardIsShownAtItsRateWhateverThePaceOfTheReports)
{
    const struct
    {
        const char* what;
        std::uint64_t transfer;
        Clock::duration pace;
    } cases[] = {
        {"32 MiB pieces, reports every quarter second", 33554432, 250ms},
        {"16 MiB transfers, reports every 50 ms", 16777216, 50ms},
        {"a transfer per 2.6 reports", 65000000, 250ms},
    };
    constexpr double kRate = 100.0; // MB/s
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        history = kelm::RateHistory();
        const auto duration = std::chrono::ceil<Clock::duration>(
            std::chrono::duration<double>(double(c.transfer) / (kRate * 1e6)));
        for (Clock::duration at = 0ms; at <= 20s; at += c.pace) {
            const auto done = at / duration; // transfers completed by now
            live(std::uint64_t(done) * c.transfer, at, done * duration);
        }
        ASSERT_GE(history.points().size(), 10u);
        for (std::size_t i = 1; i < history.points().size(); ++i) {
            EXPECT_LE(history.rate(i), kRate * (1 + 1e-6)) << "step " << i;
            EXPECT_GE(history.rate(i), kRate * (1 - 1e-6)) << "step " << i;
        }
        const auto stats = history.stats();
        ASSERT_TRUE(stats);
        EXPECT_NEAR(stats->min, kRate, 1e-6);
        EXPECT_NEAR(stats->mean, kRate, 1e-6);
        EXPECT_NEAR(stats->max, kRate, 1e-6);
    }
}

TEST_F(RateHistoryTest, ANewRunStartsTheChartAfresh)
{
    const struct
    {
        const char* why;
        bool endFirst;
        std::uint64_t completed;
        Clock::duration at;
    } cases[] = {
        {"after the total", true, 0, 0ms},
        {"fewer bytes than the last figure", false, 1000, 5s},
        {"less time than the last figure", false, 12000000, 1s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        history = kelm::RateHistory();
        live(0, 0ms);
        live(5000000, 250ms);
        live(10000000, 2s);
        if (c.endFirst)
            total(10000000, 2500ms);
        const Clock::duration start = 10s;
        history.take(kelm::runningRateText(c.completed, 0, seconds(c.at)), t0 + start);
        EXPECT_TRUE(history.running());
        ASSERT_GE(history.points().size(), 1u);
        // The new run's first point is its start, from nothing completed.
        EXPECT_EQ(history.points().front().time, t0 + start - c.at);
        EXPECT_EQ(history.points().front().completed, 0u);
        EXPECT_EQ(history.points().back().completed, c.completed);
    }

    // A run left without its total (the panel began anew) ends with the empty text.
    history = kelm::RateHistory();
    live(0, 0ms);
    live(20000000, 3s);
    EXPECT_FALSE(history.take("", t0 + 4s));
    EXPECT_FALSE(history.running());
    EXPECT_TRUE(live(30000000, 5s));
    EXPECT_EQ(history.points().size(), 2u) << "the next figure is a new run";
    EXPECT_EQ(history.points().front().completed, 0u);
}

TEST_F(RateHistoryTest, KeepsTheLastTenMinutes)
{
    // An hour at 4 reports a second, 1 MB done each quarter second, then a
    // transfer of 1 MB that takes nine minutes.
    std::uint64_t completed = 0;
    Clock::duration at = 0ms;
    for (; at <= 1h; at += 250ms, completed += 1000000)
        live(completed, at);
    const Clock::time_point last = history.points().back().time;
    EXPECT_GE(history.points().front().time, last - 10min);
    EXPECT_LE(history.points().front().time, last - 10min + 250ms);
    EXPECT_LE(history.points().size(), 2401u);
    const Clock::duration lastDone = at - 250ms;
    for (; at < lastDone + 9min; at += 250ms)
        live(completed - 1000000, at, lastDone);
    live(completed, lastDone + 9min);
    const auto stats = history.stats();
    ASSERT_TRUE(stats);
    EXPECT_NEAR(stats->min, 1.0 / (9 * 60), 1e-9);
    EXPECT_DOUBLE_EQ(stats->max, 4.0);
    EXPECT_NEAR(stats->mean, (4.0 * 60 + 1.0) / 600, 0.01) << "one minute of the ten ran";
}

TEST(RefreshPace, DrawsAtMostFourTimesASecondAndSaysWhenNext)
{
    const Clock::time_point t0{};
    kelm::RefreshPace pace;
    EXPECT_EQ(pace.wait(t0), Clock::duration::zero());
    EXPECT_TRUE(pace.due(t0));
    EXPECT_FALSE(pace.due(t0 + 100ms));
    EXPECT_EQ(pace.wait(t0 + 100ms), 150ms);
    EXPECT_TRUE(pace.due(t0 + 250ms));
    int drawn = 0;
    for (auto t = t0 + 1s; t < t0 + 2s; t += 7ms)
        drawn += pace.due(t);
    EXPECT_EQ(drawn, 4);
}

} // namespace
