// What the rate chart holds and draws once an endless run has ended, against the
// total the status bar shows: the same checks for both shells' charts.
#pragma once

#include "app/common/rate_chart_view.h"
#include "core/rate.h"
#include "core/rate_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <tuple>

namespace kelm::test {

// The seconds from the chart's first point to its last.
inline double chartSpan(const kelm::RateHistory& history)
{
    const auto& points = history.points();
    return std::chrono::duration<double>(points.back().time - points.front().time).count();
}

// While a run goes on: the chart's last point is what the status bar shows, a
// whole number of transfers of this many bytes.
inline void expectTheChartHoldsThePanesFigures(const kelm::RateHistory& history, const std::string& pane,
                                               std::uint64_t transfer)
{
    const auto shown = kelm::parseRateText(pane);
    ASSERT_TRUE(shown) << pane;
    EXPECT_EQ(history.points().back().completed, shown->completed);
    EXPECT_EQ(shown->completed % transfer, 0u);
}

// The history has ended at the total. Its time is the run's up to its last
// transfer seen done: the panel's time of the total's bytes (`completedSeconds`),
// within the rounding of the first report's seconds. Each step holds whole
// transfers: none above the board's rate, none at 0.
inline void expectTheHistoryEndsAtTheTotal(const kelm::RateHistory& history, const kelm::RateText& total,
                                           double completedSeconds, double boardMBps)
{
    ASSERT_TRUE(total.ended);
    ASSERT_GT(total.completed, 0u);
    EXPECT_FALSE(history.running());
    EXPECT_EQ(history.points().back().completed, total.completed);
    const double span = chartSpan(history);
    EXPECT_NEAR(span, completedSeconds, 0.0051);
    EXPECT_LE(span, total.seconds + 0.0051);
    for (std::size_t i = 1; i < history.points().size(); ++i) {
        EXPECT_LE(history.rate(i), boardMBps * (1 + 1e-6)) << "step " << i;
        EXPECT_GT(history.rate(i), 0.0) << "step " << i;
    }
}

// The picture of that history: its figures (the least, the mean and the most
// MB/s, the mean the total over the span) and its step line, one step per report
// whose area, read back by the axis and the span, is the total but for the
// rounding of every step's ends and height to whole pixels.
inline void expectThePictureShowsTheTotal(const kelm::RateHistory& history,
                                          const kelm::shell::RateChartPicture& picture,
                                          const kelm::RateText& total)
{
    ASSERT_FALSE(picture.texts.empty());
    std::smatch m;
    const std::string figures = picture.texts[0].text;
    ASSERT_TRUE(
        std::regex_match(figures, m, std::regex(R"(^최소 (\d+\.\d)  평균 (\d+\.\d)  최대 (\d+\.\d) MB/s$)")))
        << figures;
    const double min = std::stod(m[1]), mean = std::stod(m[2]), max = std::stod(m[3]);
    const double span = chartSpan(history);
    EXPECT_NEAR(mean, total.completed / span / 1e6, 0.051);
    EXPECT_LE(min, mean);
    EXPECT_GE(max, mean);
    EXPECT_LE(max, picture.axisTop);

    const std::size_t points = history.points().size();
    ASSERT_EQ(picture.line.size(), 2 * (points - 1));
    const double width = picture.plotBottomRight.x - picture.plotTopLeft.x;
    const double height = picture.plotBottomRight.y - picture.plotTopLeft.y;
    double drawn = 0.0;
    for (std::size_t i = 0; i + 1 < picture.line.size(); i += 2) {
        const auto& from = picture.line[i];
        const auto& to = picture.line[i + 1];
        ASSERT_EQ(from.y, to.y) << "a step is level";
        drawn += (picture.plotBottomRight.y - from.y) / height * picture.axisTop * 1e6 * (to.x - from.x) /
                 width * span;
    }
    const double rounding = (points * 0.5 / width + 0.5 / height) * span * picture.axisTop * 1e6;
    EXPECT_NEAR(drawn, double(total.completed), rounding);
}

// The mean's dashed row on the screen, read through pixelAt(x, y) as 0xRRGGBB.
// It is drawn under the rate line: on a steady board the line lies on the mean's
// row and hides it. So either the mean's colour shows along the row, or the line
// lies on the row over most of the plot and its colour shows there.
template <typename PixelAt>
void expectTheMeanIsShown(const kelm::shell::RateChartPicture& picture, PixelAt pixelAt)
{
    int meanPixels = 0;
    for (int x = picture.plotTopLeft.x; x < picture.plotBottomRight.x; ++x)
        meanPixels += pixelAt(x, picture.meanY) == kelm::shell::kChartMean;
    int onTheRow = 0;
    int longestFrom = 0, longestTo = 0;
    for (std::size_t i = 0; i + 1 < picture.line.size(); ++i) {
        const auto& a = picture.line[i];
        const auto& b = picture.line[i + 1];
        if (a.y != picture.meanY || b.y != picture.meanY)
            continue;
        onTheRow += std::abs(b.x - a.x);
        if (std::abs(b.x - a.x) > longestTo - longestFrom)
            std::tie(longestFrom, longestTo) = std::minmax(a.x, b.x);
    }
    const int width = picture.plotBottomRight.x - picture.plotTopLeft.x;
    if (meanPixels > 10)
        return;
    ASSERT_GT(onTheRow, width / 2) << "the mean's row shows " << meanPixels
                                   << " pixels of its colour, and the line lies on it over " << onTheRow
                                   << " of " << width << " columns";
    EXPECT_EQ(pixelAt((longestFrom + longestTo) / 2, picture.meanY), kelm::shell::kChartLine)
        << "the line on the mean's row";
}

} // namespace kelm::test
