// The rate chart's picture, as both shells draw it: the axis, the step line in
// the plot, the mean and the texts, before a run and after one, in any size.
#include "app/common/rate_chart_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;
using kelm::shell::rateChartPicture;

// Checks the numbers behind the rate chart without drawing anything. Rate reports are fed into a
// RateHistory, rateChartPicture turns that into points, texts and an axis for a given size, and
// the tests compare these with values worked out by hand. The scale of the axis and the rules for
// a remembered window place are tested on their own, from tables of cases.
TEST(RateChartView, TheAxisEndsAtOneTwoOrFiveTimesAPowerOfTen)
{
    const struct
    {
        // Zero and negative values give 1. A value already on a step stays there, as 5.0 does,
        // while 1.01 goes up to 2.
        double value, top;
    } cases[] = {{0.0, 1.0}, {-3.0, 1.0}, {0.04, 0.05}, {0.9, 1.0},     {1.0, 1.0},      {1.01, 2.0},
                 {2.5, 5.0}, {5.0, 5.0},  {7.0, 10.0},  {199.9, 200.0}, {950.0, 1000.0}, {1001.0, 2000.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(kelm::shell::niceCeiling(c.value), c.top) << c.value;
}

TEST(RateChartView, BeforeARunOnlyTheFrameAndThatThereIsNoneYet)
{
    const kelm::RateHistory none;
    const auto picture = rateChartPicture(none, 400, 220, 13);
    EXPECT_TRUE(picture.line.empty());
    // -1 stands for no mean line, as there is no rate to average.
    EXPECT_EQ(picture.meanY, -1);
    // ASSERT rather than EXPECT, because the lines after it index the texts.
    ASSERT_EQ(picture.texts.size(), 2u);
    EXPECT_EQ(picture.texts[0].text, "아직 실행이 없습니다");
    // The label of an axis without data: its top is 1, as niceCeiling gives for 0.
    EXPECT_EQ(picture.texts[1].text, "1.0 MB/s");
}

TEST(RateChartView, ARunFillsThePlotFromItsStartToTheLatestReport)
{
    // 100 MB/s for a second, a transfer of 100 MB that took two seconds (a
    // report in its middle adds no step), 200 MB/s for half a second.
    const auto t0 = kelm::RateHistory::Clock::time_point{} + 1h;
    kelm::RateHistory history;
    // The same offset serves as the elapsed seconds and as the clock time, so the rate and its
    // place on the time axis agree.
    const auto report = [&](std::uint64_t completed, std::chrono::milliseconds at) {
        history.take(kelm::runningRateText(completed, 0, std::chrono::duration<double>(at).count()), t0 + at);
    };
    report(0, 0ms);
    report(100000000, 1000ms);
    report(100000000, 2000ms);
    report(200000000, 3000ms);
    report(300000000, 3500ms);

    // The expected points are computed from the plot's own corners, so one set of checks holds for
    // each size, down to a single pixel, where the plot must still have some extent.
    for (const auto& [width, height] : {std::pair{400, 220}, std::pair{160, 100}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto picture = rateChartPicture(history, width, height, 13);
        const auto left = picture.plotTopLeft.x, right = picture.plotBottomRight.x;
        const auto top = picture.plotTopLeft.y, bottom = picture.plotBottomRight.y;
        ASSERT_GT(right, left);
        ASSERT_GT(bottom, top);
        EXPECT_DOUBLE_EQ(picture.axisTop, 200.0);
        // Two points for each of three levels: 100 MB/s from 0 to 1 s, 50 to 3 s and 200 to 3.5 s.
        ASSERT_EQ(picture.line.size(), 6u);
        EXPECT_EQ(picture.line.front().x, left);
        EXPECT_EQ(picture.line.back().x, right);
        // 50 of 200 MB/s is a quarter of the height, taken from the bottom because y grows
        // downwards.
        EXPECT_EQ(picture.line[2].y, bottom - int(std::lround((bottom - top) * 0.25))) << "the slow transfer";
        EXPECT_EQ(picture.line[3].x, left + int(std::lround((right - left) * 3.0 / 3.5)));
        EXPECT_EQ(picture.line[4].y, top) << "the highest rate is the axis' top";
        EXPECT_EQ(picture.line[0].y, bottom - int(std::lround((bottom - top) * 0.5)));
        EXPECT_EQ(picture.line[1].x, left + int(std::lround((right - left) * 1.0 / 3.5)));
        // The mean is weighted by time: 300 MB in 3.5 s is 85.7 MB/s, not the average of the three
        // levels.
        EXPECT_EQ(picture.meanY, bottom - int(std::lround((bottom - top) * 300.0 / 3.5 / 200.0)));
        ASSERT_EQ(picture.texts.size(), 4u);
        EXPECT_EQ(picture.texts[0].text, "최소 50.0  평균 85.7  최대 200.0 MB/s");
        EXPECT_EQ(picture.texts[1].text, "200.0 MB/s");
        // The span of 3.5 s is shown in whole seconds, as 4.
        EXPECT_EQ(picture.texts[2].text, "-0:04");
        EXPECT_EQ(picture.texts[3].text, "0:00");
        EXPECT_TRUE(picture.texts[3].alignRight);
        EXPECT_EQ(picture.texts[3].x, right);
    }
}

} // namespace

namespace {

TEST(RateChartView, AKeptPlaceIsTakenOnlyWhenEachValueIsThereAndWithinItsBounds)
{
    using kelm::shell::keptRateChartPlace;
    using kelm::shell::kRateChartFarAway;
    using kelm::shell::kRateChartMaxExtent;
    using Value = std::optional<std::int64_t>;
    // The limits themselves are taken and one beyond them is refused. The values are 64 bits wide,
    // so a limit plus one cannot overflow in the table.
    const struct
    {
        Value left, top, width, height;
        bool taken;
    } cases[] = {
        {100, 200, 400, 220, true},
        {-1920, -50, 400, 220, true}, // on a screen left of and above the main one
        {kRateChartFarAway, -kRateChartFarAway, kRateChartMaxExtent, kRateChartMaxExtent, true},
        {std::nullopt, 200, 400, 220, false},
        {100, 200, 400, std::nullopt, false},
        {100, 200, 0, 220, false},
        {100, 200, 400, -1, false},
        {100, 200, kRateChartMaxExtent + 1, 220, false},
        {kRateChartFarAway + 1, 0, 400, 220, false},
        {0, -kRateChartFarAway - 1, 400, 220, false},
        {INT32_MAX, INT32_MAX, 400, 220, false}, // would overflow with its size
        {INT32_MIN, 0, 400, 220, false},
        {0, 0, INT32_MAX, INT32_MAX, false},
    };
    for (const auto& c : cases) {
        const auto place = keptRateChartPlace(c.left, c.top, c.width, c.height);
        // Stops at the first wrong verdict; a missing left or top is printed as -1.
        ASSERT_EQ(place.has_value(), c.taken) << c.left.value_or(-1) << "," << c.top.value_or(-1);
        if (place) {
            EXPECT_EQ(place->left, *c.left);
            EXPECT_EQ(place->top, *c.top);
            EXPECT_EQ(place->width, *c.width);
            EXPECT_EQ(place->height, *c.height);
        }
    }
}

} // namespace
