/*
 * Turns a rate history and a client area's size into finished pixel coordinates and texts, so that
 * a shell only has to draw them. The frame is laid out first from the text height; the axis then
 * comes from niceCeiling and the summary from rateChartFigures. Before a run the picture ends
 * there, with the frame and two texts. keptRateChartPlace stands apart: it checks settings values
 * before they become a window's place.
 */
#include "app/common/rate_chart_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelm::shell {

namespace {

constexpr int kMargin = 6;
constexpr int kGap = 3;

std::string oneDecimal(double value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// "-1:05": the span that the time axis shows, back from its right end.
std::string spanText(double seconds)
{
    // Rounded to whole seconds before the split, so that 59.6 s reads "-1:00" and never "-0:60".
    const long whole = std::lround(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "-%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

double niceCeiling(double value)
{
    // Written as a negation so that NaN leaves here too: no comparison with it holds, and the loop
    // below would never end.
    if (!(value > 0.0))
        return 1.0;
    // The power of ten at or below the value. For 98.2 it is 10: 10, 20 and 50 are too small, the
    // step becomes 100, and 100 is returned.
    double step = std::pow(10.0, std::floor(std::log10(value)));
    for (;;) {
        for (double factor : {1.0, 2.0, 5.0}) {
            if (factor * step >= value)
                return factor * step;
        }
        step *= 10.0;
    }
}

std::string rateChartFigures(const kelm::RateHistory& history)
{
    const auto stats = history.stats();
    if (!stats)
        return "아직 실행이 없습니다";
    return "최소 " + oneDecimal(stats->min) + "  평균 " + oneDecimal(stats->mean) + "  최대 " +
           oneDecimal(stats->max) + " MB/s";
}

RateChartPicture rateChartPicture(const kelm::RateHistory& history, int width, int height, int textHeight)
{
    RateChartPicture picture;
    // The figures above the plot, the time span below it.
    const int top = kMargin + textHeight + kGap;
    // The plot keeps at least one pixel each way, even in a window too small for its texts.
    const int bottom = std::max(top + 1, height - kMargin - textHeight - kGap);
    picture.plotTopLeft = {kMargin, top};
    picture.plotBottomRight = {std::max(kMargin + 1, width - kMargin - 1), bottom};
    const int plotWidth = picture.plotBottomRight.x - picture.plotTopLeft.x;
    const int plotHeight = picture.plotBottomRight.y - picture.plotTopLeft.y;

    picture.texts.push_back(ChartText{kMargin, kMargin, false, rateChartFigures(history)});
    const auto stats = history.stats();
    // Without statistics 0 gives an axis top of 1, so the label has a value and yOf's divisor is
    // above 0.
    picture.axisTop = niceCeiling(stats ? stats->max : 0.0);
    picture.texts.push_back(
        ChartText{kMargin + kGap, top + kGap, false, oneDecimal(picture.axisTop) + " MB/s"});
    if (!stats)
        return picture;

    const auto& points = history.points();
    const auto first = points.front().time;
    // The points kept fill the plot's width, the latest report at the right edge.
    const double span = std::max(std::chrono::duration<double>(points.back().time - first).count(), 1e-3);
    const auto xOf = [&](kelm::RateHistory::Clock::time_point t) {
        const double s = std::chrono::duration<double>(t - first).count();
        return picture.plotTopLeft.x + int(std::lround(s / span * plotWidth));
    };
    const auto yOf = [&](double rate) {
        // y grows downwards, hence the subtraction: on an axis up to 100, a rate of 50 in a plot
        // 150 high lies 75 pixels above the bottom.
        return picture.plotBottomRight.y -
               int(std::lround(std::min(rate / picture.axisTop, 1.0) * plotHeight));
    };
    // rate(i) holds between reports i-1 and i, so each step adds two vertices of equal height; the
    // polyline itself joins the steps. A single point gives no line.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const int y = yOf(history.rate(i));
        picture.line.push_back(ChartPoint{xOf(points[i - 1].time), y});
        picture.line.push_back(ChartPoint{xOf(points[i].time), y});
    }
    picture.meanY = yOf(stats->mean);
    const int below = picture.plotBottomRight.y + kGap;
    picture.texts.push_back(ChartText{picture.plotTopLeft.x, below, false, spanText(span)});
    picture.texts.push_back(ChartText{picture.plotBottomRight.x, below, true, "0:00"});
    return picture;
}

std::optional<RateChartPlace> keptRateChartPlace(std::optional<std::int64_t> left,
                                                 std::optional<std::int64_t> top,
                                                 std::optional<std::int64_t> width,
                                                 std::optional<std::int64_t> height)
{
    if (!left || !top || !width || !height)
        return std::nullopt;
    // Compared while still 64 bits wide, so that the narrowing to int below loses nothing.
    if (*width <= 0 || *height <= 0 || *width > kRateChartMaxExtent || *height > kRateChartMaxExtent ||
        *left < -kRateChartFarAway || *left > kRateChartFarAway || *top < -kRateChartFarAway ||
        *top > kRateChartFarAway)
        return std::nullopt;
    return RateChartPlace{int(*left), int(*top), int(*width), int(*height)};
}

} // namespace kelm::shell
