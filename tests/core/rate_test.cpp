// Rates as the status bar and kelm-bench show them, and the pace of live figures.
#include "core/rate.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = kelm::RateClock::Clock;

TEST(Rate, MegabytesOfTenToTheSixthWithOneDecimal)
{
    // Rates are in units of 10^6 bytes: 33554432 bytes in 0.5 s is 67108864 a second, shown as
    // 67.1. One byte in a second rounds to 0.0, and zero seconds gives 0.0 instead of a division
    // by zero.
    const struct
    {
        std::uint64_t bytes;
        double seconds;
        const char* text;
    } cases[] = {
        {100000000, 1.0, "100.0 MB/s"}, {33554432, 0.5, "67.1 MB/s"},        {1, 1.0, "0.0 MB/s"},
        {123456789, 0.0, "0.0 MB/s"},   {4000000000ull, 2.0, "2000.0 MB/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kelm::formatRate(c.bytes, c.seconds), c.text) << c.bytes << " in " << c.seconds;
    EXPECT_EQ(kelm::runningRateText(33554432, 0, 0.5), "Completed 33554432 bytes, 0.50 s, 67.1 MB/s");
    // The part on bytes in flight appears here but not in the text above, where that count is 0.
    EXPECT_EQ(kelm::runningRateText(0, 33554432, 0.5),
              "Completed 0 bytes, 0.50 s, 0.0 MB/s, 33554432 bytes in flight");
    EXPECT_EQ(kelm::endedRateText(0, 2.0), "Total 0 bytes in 2.00 s, mean 0.0 MB/s");
    EXPECT_EQ(kelm::endedRateText(100000000, 1.25), "Total 100000000 bytes in 1.25 s, mean 80.0 MB/s");
}

TEST(Rate, LiveFiguresAtMostFourTimesASecond)
{
    const Clock::time_point t0{};
    kelm::RateClock clock;
    clock.start(t0);
    EXPECT_DOUBLE_EQ(clock.elapsedSeconds(t0 + 1500ms), 1.5);
    EXPECT_TRUE(clock.due(t0)) << "the first figures at once";
    EXPECT_FALSE(clock.due(t0 + 249ms));
    // A due() that says true starts the next quarter second: after 250 ms, 499 ms is still 1 ms
    // short.
    EXPECT_TRUE(clock.due(t0 + 250ms));
    EXPECT_FALSE(clock.due(t0 + 300ms));
    EXPECT_FALSE(clock.due(t0 + 499ms));
    EXPECT_TRUE(clock.due(t0 + 2s));
    int shown = 0;
    // Due at 3.00, 3.25, 3.50 and 3.75 s.
    for (auto t = t0 + 3s; t < t0 + 4s; t += 10ms)
        shown += clock.due(t);
    EXPECT_EQ(shown, 4);
    clock.start(t0 + 5s);
    EXPECT_TRUE(clock.due(t0 + 5s)) << "a new run shows at once";
}

} // namespace
