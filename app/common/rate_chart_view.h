// The rate chart's picture, for both shells to draw: the plot's frame, the rate
// as a step line (one step per report), the mean, and the texts with their
// places, worked out for a window of a given size. Where the chart's window is
// kept in the settings. No window system here.
#pragma once

#include "core/rate_chart.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelm::shell {

// The chart's settings: under the program's key, beside the recent-file list.
inline constexpr const char16_t* kRateChartSection = u"Rate Chart";
inline constexpr const char16_t* kRateChartShownEntry = u"Shown";
inline constexpr const char16_t* kRateChartLeftEntry = u"Left";
inline constexpr const char16_t* kRateChartTopEntry = u"Top";
inline constexpr const char16_t* kRateChartWidthEntry = u"Width";
inline constexpr const char16_t* kRateChartHeightEntry = u"Height";
// Its size the first time it is shown; it then stands at the frame's right edge.
inline constexpr int kRateChartWidth = 400;
inline constexpr int kRateChartHeight = 220;
// A kept size beyond this on either side is not taken (nor summed with a place).
inline constexpr int kRateChartMaxExtent = 16384;
// A kept corner farther than this from the origin lies beyond any screen, and
// far from overflowing when its size is added.
inline constexpr std::int64_t kRateChartFarAway = std::int64_t{1} << 24;

// The chart's place as kept in the settings (a DWORD of the registry stands
// for the 32-bit signed number it was written from).
struct RateChartPlace
{
    int left = 0, top = 0, width = 0, height = 0;
};
// The kept values as a place to take, if the window lies on a screen there:
// each of them read as a number (nullopt: absent, or not a number), its size
// above 0 and at most kRateChartMaxExtent, its corner within kRateChartFarAway
// of the origin. nullopt for any other values.
std::optional<RateChartPlace> keptRateChartPlace(std::optional<std::int64_t> left,
                                                 std::optional<std::int64_t> top,
                                                 std::optional<std::int64_t> width,
                                                 std::optional<std::int64_t> height);

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t kChartBackground = 0xFFFFFF;
inline constexpr std::uint32_t kChartGrid = 0xC8C8C8;
inline constexpr std::uint32_t kChartLine = 0x0040C0;
inline constexpr std::uint32_t kChartMean = 0xE07000;
inline constexpr std::uint32_t kChartText = 0x000000;
inline constexpr int kChartLineWidth = 2;

struct ChartPoint
{
    int x = 0;
    int y = 0;
};

struct ChartText
{
    int x = 0; // the left edge, or the right edge when alignRight
    int y = 0; // the top edge
    bool alignRight = false;
    std::string text; // UTF-8
};

struct RateChartPicture
{
    ChartPoint plotTopLeft;
    ChartPoint plotBottomRight;
    std::vector<ChartPoint> line; // the rate, a polyline; empty before a run
    int meanY = -1;               // -1: no mean to draw
    double axisTop = 0.0;         // MB/s at the plot's top edge
    std::vector<ChartText> texts; // the figures (the first one), the axis' top, the time span
};

// The picture of the history in a client area of width x height pixels, for a
// font whose lines are textHeight pixels high.
RateChartPicture rateChartPicture(const kelm::RateHistory& history, int width, int height, int textHeight);

// "최소 95.1  평균 97.0  최대 98.2 MB/s"; before a run, that there is none yet.
std::string rateChartFigures(const kelm::RateHistory& history);

// The smallest of 1, 2 or 5 times a power of ten that is at least value (1 for 0).
double niceCeiling(double value);

} // namespace kelm::shell
