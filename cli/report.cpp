/*
 * Turns the log of a run, or a record of accept, into one HTML page with inline SVG charts.
 * runReport reads the file in chunks and tells from its first line which it is: a log goes through
 * LogReader's feed and finish to reportHtml, a record is gathered whole for recordReportHtml. Both
 * pages draw with the same tables, charts and rateSection, and the interval rows of both pass
 * takeRows first. Words taken from the input go through escapeHtml on their way into the markup,
 * and tables, bars and output lines have a cap, with a note of what was left out.
 */
#include "cli/report.h"

#include "cli/accept_command.h"
#include "core/verdict.h"

#include "core/file_message.h"
#include "fw/file.h"
#include "fw/output_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

namespace kelmbench {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kWidth = 960, kHeight = 320;
constexpr int kLeft = 72, kRight = 20, kTop = 16, kBottom = 40;
// 960 - 72 - 20 = 868 columns, which is also the number of points above which rateChart stops
// drawing them one by one.
constexpr int kPlotWidth = kWidth - kLeft - kRight; // one column per pixel
// 320 - 16 - 40 = 264 pixels; the margins around the plot hold the labels.
constexpr int kPlotHeight = kHeight - kTop - kBottom;

// Formats a figure for the markup. Infinity and NaN become "0", because an SVG coordinate cannot
// hold the words that printf gives for them.
std::string number(double value, const char* format = "%.6g")
{
    if (!std::isfinite(value))
        return "0";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Reads a figure from input that may be damaged: a parent that is no object, a missing key or a
// value of another type gives `otherwise` instead of an exception from the JSON library.
double numberIn(const Json& object, const char* key, double otherwise = 0.0)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_number())
        return otherwise;
    return object[key].get<double>();
}

// What a page shows of one text at most: a log's tables are figures and names,
// and a value beyond these is a fault of the log, not a thing to read whole.
constexpr std::size_t kMaxKeyShown = 256, kMaxValueShown = 4096;
// Shared by flatten and checksTable; both go on counting beyond it, so that the page can say how
// many were left out.
constexpr std::size_t kMaxTableRows = 1000;
// Bars and lines drawn at most: a run has about 40 octaves of durations at 32
// buckets each, and 32 output lines.
constexpr std::size_t kMaxBars = 4096, kMaxLines = 64;

// The text cut at a character's start within `max` bytes, saying how much was left out.
std::string shortened(std::string text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    std::size_t cut = max;
    // A byte of the form 10xxxxxx continues a character, so the cut walks back to a first byte.
    // "aé" has 3 bytes; with max 2 the cut falls on the second byte of é, moves to 1 and gives "a…
    // (2 bytes more)".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    const std::size_t left = text.size() - cut;
    text.resize(cut);
    return text + "… (" + std::to_string(left) + " bytes more)";
}

// A string comes without JSON's quotes, any other value as compact JSON, so null reads "null". The
// replace handler matters: by default dump throws on a string that is not UTF-8.
std::string textOf(const Json& value)
{
    if (value.is_string())
        return shortened(value.get<std::string>(), kMaxValueShown);
    return shortened(value.dump(-1, ' ', false, Json::error_handler_t::replace), kMaxValueShown);
}

// 1, 2 or 5 times a power of ten, at or above `value`.
double niceCeiling(double value)
{
    // Written as a negation so that NaN ends here as well; the logarithm below needs a value above
    // 0.
    if (!(value > 0.0))
        return 1.0;
    // The power of ten at or below the value: 230 gives 100, then 1 and 2 times that are too small
    // and 2.5 times gives 250. The small tolerance keeps a value that rounding left just above a
    // step from jumping to the next one.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * power >= value * (1 - 1e-12))
            return m * power;
    return 10.0 * power;
}

std::string duration(double seconds)
{
    const struct
    {
        double scale;
        const char* unit;
    } units[] = {{1.0, "s"}, {1e-3, "ms"}, {1e-6, "µs"}, {1e-9, "ns"}};
    // From the largest unit down, so the first match is the one wanted. The tolerance lets a
    // millisecond that rounding left a hair short read "1 ms" and not "1000 µs".
    for (const auto& u : units)
        if (seconds >= u.scale * (1 - 1e-9))
            return number(seconds / u.scale, "%.4g") + " " + u.unit;
    return number(seconds, "%.3g") + " s";
}

// A table's rows: the values under their dotted keys, at most kMaxTableRows of
// them; `total` counts them all.
struct TableRows
{
    std::vector<std::pair<std::string, std::string>> rows;
    // Must not fall below rows.size(), since table subtracts the two without a sign: code that
    // adds a row itself has to raise this too.
    std::uint64_t total = 0;
};

// Walks objects depth first and adds a row for each value that is not an object: {"a":{"b":1}}
// gives the row a.b with 1. An array is one value, written as JSON, and an empty object leaves no
// row.
void flatten(const Json& value, const std::string& prefix, TableRows& out)
{
    if (value.is_object()) {
        // The key is cut at each level, so a deeply nested value does not carry an ever longer
        // prefix down with it.
        for (const auto& [key, item] : value.items())
            flatten(item, shortened(prefix.empty() ? key : prefix + "." + key, kMaxKeyShown), out);
        return;
    }
    // The count is compared before it is raised: values 1 to 1000 are stored, the later ones only
    // counted.
    if (out.total++ < kMaxTableRows)
        out.rows.emplace_back(prefix, value.is_null() ? "—" : textOf(value));
}

// Writes the stored rows and, if total says that there were more, a last row with the difference:
// 1200 values give 1000 rows and "200 more values not shown".
std::string table(const TableRows& rows, const std::string& id)
{
    std::string html = "<table id=\"" + id + "\">\n";
    for (const auto& [key, value] : rows.rows)
        html += "<tr data-key=\"" + escapeHtml(key) + "\"><th>" + escapeHtml(key) + "</th><td>" +
                escapeHtml(value) + "</td></tr>\n";
    if (rows.total > rows.rows.size())
        html += "<tr class=\"more\"><td colspan=\"2\">" + std::to_string(rows.total - rows.rows.size()) +
                " more values not shown</td></tr>\n";
    return html + "</table>\n";
}

// Opens the chart and draws its frame; the caller has to append the closing svg tag on each of its
// ways out. The label is escaped but the id goes in as it stands, so it has to be built from the
// program's own words and numbers.
std::string svgOpen(const std::string& id, const std::string& label)
{
    return std::string("<svg id=\"") + id + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " +
           std::to_string(kWidth) + " " + std::to_string(kHeight) + "\" role=\"img\" aria-label=\"" +
           escapeHtml(label) + "\">\n<rect class=\"frame\" x=\"" + std::to_string(kLeft) + "\" y=\"" +
           std::to_string(kTop) + "\" width=\"" + std::to_string(kPlotWidth) + "\" height=\"" +
           std::to_string(kPlotHeight) + "\"/>\n";
}

// The words are escaped, the anchor and the class are not: pass constants for those two. y is the
// baseline of the text, which is why callers add 4 to centre a label on a grid line.
std::string text(double x, double y, const std::string& words, const char* anchor = "middle",
                 const char* cls = "tick")
{
    return "<text class=\"" + std::string(cls) + "\" x=\"" + number(x, "%.1f") + "\" y=\"" +
           number(y, "%.1f") + "\" text-anchor=\"" + anchor + "\">" + escapeHtml(words) + "</text>\n";
}

// The run's minimum, mean and maximum rate, drawn as lines across the plot.
struct RateMarks
{
    double min = 0.0, mean = 0.0, max = 0.0;
};

// The rate over time: every point when they fit, else each pixel column's
// minimum, mean and maximum; the run's minimum, mean and maximum as lines. A
// point is a row, or a span of whole transfers (spans).
std::string rateChart(const std::vector<ReportRow>& rows, const RateMarks& runMarks, bool spans,
                      const std::string& prefix = {})
{
    // The time axis runs from 0 to the last row's time, which relies on the rows being in order of
    // time. Without rows, or with a last time of 0, it is 1 s long, so that x does not divide by
    // 0.
    double span = rows.empty() ? 1.0 : rows.back().t;
    if (!(span > 0.0))
        span = 1.0;
    double top = 0.0;
    for (const ReportRow& r : rows)
        top = std::max(top, r.mbPerS);
    const double minRate = runMarks.min, maxRate = runMarks.max, meanRate = runMarks.mean;
    // Leaves 5% above the highest rate before rounding up: a top of 100 MB/s asks for 105 and gets
    // an axis to 200. The run's maximum counts too, as its mark may lie above the points drawn.
    const double yMax = niceCeiling(std::max({top, maxRate, 1e-9}) * 1.05);
    const auto x = [&](double t) { return kLeft + t / span * kPlotWidth; };
    // SVG's y grows downwards, so a height is taken off the bottom edge: a rate of 0 lies at 16 +
    // 264 = 280 and yMax at 16.
    const auto y = [&](double rate) { return kTop + kPlotHeight - rate / yMax * kPlotHeight; };

    std::string svg = svgOpen(prefix + "rate", "rate over time");
    for (int i = 0; i <= 5; ++i) {
        const double rate = yMax * i / 5;
        svg += "<line class=\"grid\" x1=\"" + std::to_string(kLeft) + "\" x2=\"" +
               std::to_string(kLeft + kPlotWidth) + "\" y1=\"" + number(y(rate), "%.1f") + "\" y2=\"" +
               number(y(rate), "%.1f") + "\"/>\n";
        svg += text(kLeft - 6, y(rate) + 4, number(rate, "%.4g"), "end");
    }
    const TimeTicks ticks = timeTicks(span);
    // The last whole step within the span, with a tolerance so that a tick at the very end
    // survives rounding: 60 s in steps of 10 s give 6, hence seven lines from 0 to 60. The limit
    // of 20 is applied while the number is still a double, which keeps the conversion to int in
    // range.
    const auto tickCount = static_cast<int>(std::min(std::floor(span * (1 + 1e-9) / ticks.step), 20.0));
    for (int i = 0; i <= tickCount; ++i) {
        const double t = ticks.step * i;
        svg += "<line class=\"grid\" x1=\"" + number(x(t), "%.1f") + "\" x2=\"" + number(x(t), "%.1f") +
               "\" y1=\"" + std::to_string(kTop) + "\" y2=\"" + std::to_string(kTop + kPlotHeight) + "\"/>\n";
        svg += text(x(t), kTop + kPlotHeight + 16, number(t / ticks.unitSeconds, "%.4g") + " " + ticks.unit);
    }
    svg +=
        text(kLeft + kPlotWidth / 2.0, kHeight - 4, std::string("time since the start (") + ticks.unit + ")");
    svg += text(14, kTop + kPlotHeight / 2.0, "MB/s", "middle", "axis");

    // The points of the line through the rates, gathered by whichever branch below runs and
    // written once after both.
    std::string line;
    // Up to 868 points get a circle each. Beyond that they are gathered by pixel column, so the
    // chart's size no longer grows with the length of the run.
    if (rows.size() <= static_cast<std::size_t>(kPlotWidth)) {
        svg += "<g id=\"" + prefix + "rate-points\" data-mode=\"rows\" data-points=\"" +
               (spans ? "spans" : "rows") + "\">\n";
        for (const ReportRow& r : rows) {
            svg += "<circle class=\"pt\" cx=\"" + number(x(r.t), "%.2f") + "\" cy=\"" +
                   number(y(r.mbPerS), "%.2f") + "\" r=\"1.8\" data-t=\"" + number(r.t, "%.9g") +
                   "\" data-mb-per-s=\"" + number(r.mbPerS, "%.9g") + "\"/>\n";
            line += number(x(r.t), "%.2f") + "," + number(y(r.mbPerS), "%.2f") + " ";
        }
    } else {
        struct Column
        {
            // Starting values that the first row replaces: a rate is below infinity, and one that
            // is not negative is above -1.
            double min = std::numeric_limits<double>::infinity(), max = -1.0, sum = 0.0;
            std::uint64_t count = 0;
        };
        std::vector<Column> columns(kPlotWidth);
        for (const ReportRow& r : rows) {
            // The last row's time equals the span and would give column 868, one past the end; the
            // clamp puts it in 867. In a span of 100 s, a row at 50 s falls in column 434.
            const int j = std::clamp(static_cast<int>(r.t / span * kPlotWidth), 0, kPlotWidth - 1);
            Column& c = columns[static_cast<std::size_t>(j)];
            c.min = std::min(c.min, r.mbPerS);
            c.max = std::max(c.max, r.mbPerS);
            c.sum += r.mbPerS;
            ++c.count;
        }
        svg += "<g id=\"" + prefix + "rate-points\" data-mode=\"columns\" data-points=\"" +
               (spans ? "spans" : "rows") + "\">\n";
        for (int j = 0; j < kPlotWidth; ++j) {
            const Column& c = columns[static_cast<std::size_t>(j)];
            // A column without rows has no mean to divide out. It gets no band, and the line runs
            // straight across it.
            if (c.count == 0)
                continue;
            const double mean = c.sum / double(c.count);
            // The higher rate has the smaller y, so the band reaches from top down to bottom. It
            // is drawn at least half a pixel high, or a column whose rows are equal would not
            // show.
            const double top = y(c.max), bottom = y(c.min);
            svg += "<rect class=\"band\" x=\"" + std::to_string(kLeft + j) + "\" width=\"1\" y=\"" +
                   number(top, "%.2f") + "\" height=\"" + number(std::max(bottom - top, 0.5), "%.2f") +
                   "\" data-column=\"" + std::to_string(j) + "\" data-rows=\"" + std::to_string(c.count) +
                   "\" data-min=\"" + number(c.min, "%.9g") + "\" data-mean=\"" + number(mean, "%.9g") +
                   "\" data-max=\"" + number(c.max, "%.9g") + "\"/>\n";
            // The half puts the point in the middle of the one-pixel column.
            line += number(kLeft + j + 0.5, "%.1f") + "," + number(y(mean), "%.2f") + " ";
        }
    }
    svg += "</g>\n<polyline class=\"rate\" points=\"" + line + "\"/>\n";
    const struct
    {
        const char* name;
        double value;
    } marks[] = {{"min", minRate}, {"mean", meanRate}, {"max", maxRate}};
    for (const auto& m : marks) {
        // The name serves as class, as part of the attribute (data-min-mb-per-s) and as label; the
        // colours in kStyle hang on it (line.min, line.mean, line.max).
        svg += "<line class=\"mark " + std::string(m.name) + "\" data-" + m.name + "-mb-per-s=\"" +
               number(m.value, "%.9g") + "\" x1=\"" + std::to_string(kLeft) + "\" x2=\"" +
               std::to_string(kLeft + kPlotWidth) + "\" y1=\"" + number(y(m.value), "%.2f") + "\" y2=\"" +
               number(y(m.value), "%.2f") + "\"/>\n";
        // The mean's label below its line, clear of a maximum close above it.
        const double labelY = std::string(m.name) == "mean" ? y(m.value) + 11 : y(m.value) - 3;
        svg += text(kLeft + kPlotWidth - 4, labelY, std::string(m.name) + " " + number(m.value, "%.1f"),
                    "end", "mark-label");
    }
    return svg + "</svg>\n";
}

// A histogram of durations from the summary's buckets [low, high, count] in
// seconds: bars on a logarithmic time axis, heights on a logarithmic count.
std::string histogramChart(const Json& figures, const std::string& id, const std::string& label)
{
    std::string svg = svgOpen(id, label);
    // [low, high, count], the first kMaxBars of them.
    std::vector<std::array<double, 3>> buckets;
    // Counts well-formed buckets beyond kMaxBars, for the note in the chart. Entries that are not
    // three numbers are passed over and not counted.
    std::size_t notDrawn = 0;
    if (figures.is_object() && figures.contains("buckets") && figures["buckets"].is_array())
        for (const Json& b : figures["buckets"]) {
            if (!b.is_array() || b.size() != 3 || !b[0].is_number() || !b[1].is_number() || !b[2].is_number())
                continue;
            if (buckets.size() == kMaxBars)
                ++notDrawn;
            else
                buckets.push_back({b[0].get<double>(), b[1].get<double>(), b[2].get<double>()});
        }
    double lowest = std::numeric_limits<double>::infinity(), highest = 0.0, most = 0.0;
    for (const auto& [low, high, count] : buckets) {
        // The axis is logarithmic, so a low edge of 0 is taken as 1 ns. The 1 ns added to the high
        // edge gives a width to a bucket whose two edges are equal.
        lowest = std::min(lowest, std::max(low, 1e-9));
        highest = std::max(highest, high + 1e-9);
        most = std::max(most, count);
    }
    // Without a usable bucket highest is still 0 and lowest still infinite, and the logarithms
    // below would not be finite.
    if (!(highest > 0.0)) {
        svg += text(kLeft + kPlotWidth / 2.0, kTop + kPlotHeight / 2.0, "no transfers measured");
        return svg + "</svg>\n";
    }
    // The axis covers whole decades: durations from 0.0003 s to 0.02 s give first = -4 and last =
    // -1, three decades of about 289 pixels each. There is at least one decade, since x divides by
    // last - first.
    const double first = std::floor(std::log10(lowest)),
                 last = std::max(std::ceil(std::log10(highest)), first + 1);
    const auto x = [&](double s) {
        return kLeft + (std::log10(std::max(s, 1e-9)) - first) / (last - first) * kPlotWidth;
    };
    // Adding 1 gives a count of 0 no height and a count of 1 a visible one. With most = 999, a
    // count of 9 reaches log 10 / log 1000, a third of the plot or 88 pixels.
    const auto height = [&](double count) {
        return std::log10(count + 1) / std::log10(most + 1) * kPlotHeight;
    };
    // The decades are whole numbers held in doubles, so adding 1 is exact and the line at `last`
    // is reached.
    for (double decade = first; decade <= last; ++decade) {
        const double s = std::pow(10.0, decade);
        svg += "<line class=\"grid\" x1=\"" + number(x(s), "%.1f") + "\" x2=\"" + number(x(s), "%.1f") +
               "\" y1=\"" + std::to_string(kTop) + "\" y2=\"" + std::to_string(kTop + kPlotHeight) + "\"/>\n";
        svg += text(x(s), kTop + kPlotHeight + 16, duration(s));
    }
    // Labels at the powers of ten up to the largest count: with most = 999 they are 1, 10 and 100.
    for (double c = 1; c <= most; c *= 10)
        svg += text(kLeft - 6, kTop + kPlotHeight - height(c) + 4, number(c, "%.0f"), "end");
    svg += text(kLeft + kPlotWidth / 2.0, kHeight - 4, "duration (logarithmic)");
    svg += text(14, kTop + kPlotHeight / 2.0, "count", "middle", "axis");
    svg += "<g class=\"bars\">\n";
    for (const auto& [low, high, count] : buckets) {
        // At least one pixel wide and high, so that a narrow bucket on a long axis does not
        // vanish. The data attributes keep the bucket's own figures, not these adjusted ones.
        const double x0 = x(low), x1 = std::max(x(high + 1e-9), x0 + 1.0), h = std::max(height(count), 1.0);
        svg += "<rect class=\"bar\" x=\"" + number(x0, "%.2f") + "\" width=\"" + number(x1 - x0, "%.2f") +
               "\" y=\"" + number(kTop + kPlotHeight - h, "%.2f") + "\" height=\"" + number(h, "%.2f") +
               "\" data-low=\"" + number(low, "%.9g") + "\" data-high=\"" + number(high, "%.9g") +
               "\" data-count=\"" + number(count, "%.0f") + "\"><title>" +
               escapeHtml(duration(low) + " to " + duration(high) + ": " + number(count, "%.0f")) +
               "</title></rect>\n";
    }
    svg += "</g>\n";
    if (notDrawn > 0)
        svg +=
            text(kLeft + kPlotWidth / 2.0, kTop + 12, std::to_string(notDrawn) + " more buckets not drawn");
    // No test for an object is needed before contains: the buckets were read out of figures, and
    // without them the function has already returned.
    for (const char* p : {"p50", "p99", "p999"})
        if (figures.contains(p) && figures[p].is_number()) {
            const double at = x(figures[p].get<double>());
            svg += "<line class=\"mark\" x1=\"" + number(at, "%.1f") + "\" x2=\"" + number(at, "%.1f") +
                   "\" y1=\"" + std::to_string(kTop) + "\" y2=\"" + std::to_string(kTop + kPlotHeight) +
                   "\"/>\n";
            svg += text(at + 3, kTop + 12, p, "start", "mark-label");
        }
    return svg + "</svg>\n";
}

// The figures in a fixed order, leaving out those that are missing or no numbers. The count is
// written as it is; the others are seconds and go through duration to get a unit.
std::string percentileTable(const Json& figures, const std::string& id)
{
    TableRows rows;
    // The ++rows.total at the end of the condition runs only for a figure that has passed the
    // tests before it, and its result is above 0, so the total grows together with the rows.
    for (const char* key : {"count", "min", "p50", "p99", "p999", "max", "resolution_s"})
        if (figures.is_object() && figures.contains(key) && figures[key].is_number() && ++rows.total)
            rows.rows.emplace_back(key, std::string(key) == "count" ? textOf(figures[key])
                                                                    : duration(figures[key].get<double>()));
    return table(rows, id);
}

// verify: the bad bits of each output line, with its verdict.
std::string linesChart(const Json& lines, const std::string& prefix = {})
{
    std::string svg = svgOpen(prefix + "lines", "bit errors per output line");
    // Both loops below stop at this number, so the scale is that of the lines drawn and a larger
    // count further on does not flatten them.
    const std::size_t count = std::min(lines.size(), kMaxLines);
    if (lines.size() > count)
        svg += text(kLeft + kPlotWidth / 2.0, kTop + 12,
                    std::to_string(lines.size() - count) + " more lines not drawn");
    double most = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        most = std::max(most, numberIn(lines[i], "bit_errors"));
    // The width for one line: 868 / 32 is about 27 pixels. The 1 stands in for an empty list,
    // which would divide by 0.
    const double slot = double(kPlotWidth) / double(std::max<std::size_t>(count, 1));
    svg += text(kLeft + kPlotWidth / 2.0, kHeight - 4, "output line");
    svg += text(14, kTop + kPlotHeight / 2.0, "bit errors", "middle", "axis");
    for (std::size_t i = 0; i < count; ++i) {
        const Json& l = lines[i];
        const double errors = numberIn(l, "bit_errors");
        const std::string verdict = l.is_object() && l.contains("verdict") ? textOf(l["verdict"]) : "";
        // Whatever is neither "ok" nor "not exercised", a missing verdict included, takes the
        // colour of a fault, so an unknown word does not pass for a good line.
        std::string cls = "bar";
        if (verdict == "ok")
            cls += " ok";
        else if (verdict == "not exercised")
            cls += " idle";
        else
            cls += " fault";
        // Logarithmic like the histogram: with most = 99, a line with 9 errors reaches log 10 /
        // log 100, half the plot or 132 pixels. A line with errors shows at least 2 pixels, one
        // without shows none, and when no line has errors the division by log 1 = 0 is not
        // reached.
        const double h = most > 0 ? std::max(std::log10(errors + 1) / std::log10(most + 1) * kPlotHeight,
                                             errors > 0 ? 2.0 : 0.0)
                                  : 0.0;
        // A pixel is left free on either side of the bar, hence slot - 2 for its width, and x0 +
        // slot / 2 - 1 further down is the middle of the slot.
        const double x0 = kLeft + slot * double(i) + 1;
        svg += "<rect class=\"" + cls + "\" x=\"" + number(x0, "%.2f") + "\" width=\"" +
               number(slot - 2, "%.2f") + "\" y=\"" + number(kTop + kPlotHeight - h, "%.2f") +
               "\" height=\"" + number(h, "%.2f") + "\" data-line=\"" +
               number(numberIn(l, "line", double(i)), "%.0f") + "\" data-bit-errors=\"" +
               number(errors, "%.0f") + "\" data-verdict=\"" + escapeHtml(verdict) + "\"><title>" +
               escapeHtml("line " + std::to_string(i) + ": " + verdict) + "</title></rect>\n";
        // The tick and the title give the position in the list; data-line gives the entry's own
        // number where it has one.
        svg += text(x0 + slot / 2 - 1, kTop + kPlotHeight + 16, std::to_string(i));
        if (errors > 0)
            svg += text(x0 + slot / 2 - 1, kTop + kPlotHeight - h - 3, number(errors, "%.0f"), "middle",
                        "mark-label");
    }
    return svg + "</svg>\n";
}

// Styles for the classes that the tables, the charts and the banner write, so a class renamed in
// one place has to be renamed in the other. They are inline because the policy in the page's head
// lets nothing be loaded.
const char kStyle[] = R"(body{font-family:sans-serif;margin:1.5em;color:#222;max-width:1000px}
h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}
table{border-collapse:collapse;margin:.5em 0}th,td{border:1px solid #ccc;padding:.2em .6em;text-align:left;vertical-align:top}
th{background:#f3f3f3;font-weight:normal;font-family:monospace}td{font-family:monospace;word-break:break-all}
.banner{padding:.6em 1em;border:1px solid #c60;background:#fff3e0;margin:1em 0}
.complete.ok{border-color:#393;background:#eef8ee}.complete.failed{border-color:#c33;background:#fdecea}
svg{display:block;margin:.5em 0;font-size:11px}
svg .frame{fill:#fff;stroke:#999}svg .grid{stroke:#e4e4e4}svg .tick{fill:#444}svg .axis{fill:#444;writing-mode:vertical-rl}
svg .rate{fill:none;stroke:#1f5fb4;stroke-width:1.2}svg .pt{fill:#1f5fb4}svg .band{fill:#9bbce6}
svg .mark{stroke:#c33;stroke-dasharray:4 3}svg line.min{stroke:#c33}svg line.mean{stroke:#393}svg line.max{stroke:#777}
svg .mark-label{fill:#333;font-size:10px}svg .bar{fill:#4a7fc1}svg .bar.ok{fill:#6a6}svg .bar.idle{fill:#bbb}svg .bar.fault{fill:#c33}
)";

// A record's verdicts, each in its colour.
const char kRecordStyle[] = R"(td.verdict{font-weight:bold}td.pass{color:#262}td.marginal{color:#a60}
td.fail,td.error,td.aborted{color:#b22}td.not-run{color:#777}
.verdict-pass{border-color:#393;background:#eef8ee}.verdict-marginal{border-color:#c90;background:#fff8e0}
.verdict-fail,.verdict-error,.verdict-aborted{border-color:#c33;background:#fdecec}
pre{background:#f6f6f6;padding:.5em;overflow:auto}
)";

// Whether the text is UTF-8: shortest forms, no surrogates, nothing beyond U+10FFFF.
bool isUtf8(const std::string& text)
{
    // Unsigned, since a plain char may be signed and a byte such as 0xE2 would then compare as
    // below 0x80.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        std::size_t n = 0;
        char32_t code = 0, least = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // In these branches n is the number of bytes that must follow, code starts with the
            // bits that the first byte carries, and least is the smallest character that needs
            // this length.
            n = 1, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // Asks for n more bytes after this one, so that a text cut inside a character is refused
        // before the loop reads past its end.
        if (std::size_t(end - p) <= n)
            return false;
        for (std::size_t i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (p[i] & 0x3F);
        }
        // C0 AF decodes to 0x2F, which one byte can hold, and is refused as it is below 0x80. E2
        // 82 AC decodes to 0x20AC, lies above 0x800 and passes.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}

// The text with U+FFFD for what is not UTF-8, as the JSON summary writes it.
std::string utf8Text(const std::string& text)
{
    // Text that is already UTF-8 is spared the round trip below, in which dump puts U+FFFD for the
    // bad bytes and parse takes off the quotes and escapes that dump added.
    if (isUtf8(text))
        return text;
    return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

} // namespace

// Makes text fit for an element's content and for an attribute in either kind of quote. The text
// is made UTF-8 first, so the loop can go byte by byte and copy the bytes of longer characters
// unchanged.
std::string escapeHtml(const std::string& raw)
{
    const std::string text = utf8Text(raw);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        // Kept as they are, although control characters, so that a plan's text keeps its lines in
        // the pre element.
        case '\t':
        case '\n':
        case '\r':
            out += c;
            break;
        default:
            // A control byte (a serial typed with one, a NUL) is no character of
            // HTML's: the replacement character, as the JUnit file gives it.
            if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F')
                out += "\xEF\xBF\xBD";
            else
                out += c;
        }
    }
    return out;
}

// Chooses the distance between the marks of the time axis, and the unit to label them in, so that
// at most 10 steps fit in the span: 45 s takes steps of 5 s, an hour takes steps of 600 s labelled
// in minutes.
TimeTicks timeTicks(double span)
{
    static const double steps[] = {1e-3,  2e-3,  5e-3,  0.01,   0.02,   0.05,   0.1,     0.2,
                                   0.5,   1,     2,     5,      10,     15,     30,      60,
                                   120,   300,   600,   900,    1800,   3600,   7200,    10800,
                                   21600, 43200, 86400, 172800, 432000, 864000, 1728000, 8640000};
    TimeTicks ticks;
    // Beyond the table, 1, 2 or 5 times a power of ten of days: never more than 10 ticks.
    ticks.step = span / steps[std::size(steps) - 1] <= 10.0 ? steps[std::size(steps) - 1]
                                                            : 86400 * niceCeiling(span / 86400 / 10);
    // The table ascends, so the first step that fits is the smallest. Its last, 8640000 s or 100
    // days, serves up to 1000 days; a span of 3000 days finds none here and keeps the step set
    // above, niceCeiling(300) = 500 days.
    for (double step : steps)
        if (span / step <= 10.0) {
            ticks.step = step;
            break;
        }
    // The unit follows the step and not the span: a run of two hours has steps of 900 s and is
    // labelled in minutes.
    if (ticks.step >= 86400) {
        ticks.unit = "d";
        ticks.unitSeconds = 86400;
    } else if (ticks.step >= 3600) {
        ticks.unit = "h";
        ticks.unitSeconds = 3600;
    } else if (ticks.step >= 60) {
        ticks.unit = "min";
        ticks.unitSeconds = 60;
    }
    return ticks;
}

// Notes a line that was not taken. Only the first reason and the first five numbers are kept, so a
// log full of bad lines costs no more memory than one with five.
void SkippedLines::add(std::uint64_t line, const std::string& why, std::uint64_t bytes)
{
    if (count++ == 0)
        firstWhy = why;
    if (first.size() < 5)
        first.push_back(line);
    longest = std::max(longest, bytes);
}

namespace {

// "line 5 is not a row of a log (not JSON at byte 3); skipped", or for several
// "3 lines are not rows of a log (lines 5, 9 and 12; line 5: ...); skipped".
std::string skippedWords(const SkippedLines& lines, const std::string& isOne, const std::string& areMany,
                         const std::string& noun = "line")
{
    if (lines.count == 1)
        return noun + " " + std::to_string(lines.first.front()) + " " + isOne +
               (lines.firstWhy.empty() ? std::string() : " (" + lines.firstWhy + ")") + "; skipped";
    std::string numbers;
    for (std::size_t i = 0; i < lines.first.size(); ++i) {
        // "and" joins the last number only when the list is complete. With 8 lines, of which five
        // numbers are held, commas join them and "…" follows.
        if (i > 0)
            numbers += i + 1 == lines.first.size() && lines.count == lines.first.size() ? " and " : ", ";
        numbers += std::to_string(lines.first[i]);
    }
    if (lines.count > lines.first.size())
        numbers += ", …";
    return std::to_string(lines.count) + " " + noun + "s " + areMany + " (" + noun + "s " + numbers +
           (lines.firstWhy.empty()
                ? std::string()
                : "; " + noun + " " + std::to_string(lines.first.front()) + ": " + lines.firstWhy) +
           "); skipped";
}

// The interval rows as read, checked against the run once its header and
// summary are known: those within it taken, the others counted as corrupt.
void takeRows(LogContents& contents, const std::vector<IntervalRow>& rows)
{
    const RunBounds run = runBoundsOf(contents.header, contents.summary);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each row is compared with the last one accepted, not the last one read, so a corrupt row
        // does not become the measure for those after it. The pointer is taken anew in each round,
        // because push_back may move the rows.
        const ReportRow* previous = contents.rows.empty() ? nullptr : &contents.rows.back();
        const std::string why = outsideRun(rows[i], previous, i + 1 == rows.size(), run);
        if (why.empty())
            contents.rows.push_back(rows[i].row);
        else
            contents.corruptRows.add(rows[i].row.line, why);
    }
}

} // namespace

LogReader::LogReader(const kelm::ReadBounds& bounds) : m_bounds(bounds), m_lines(bounds.maxLineBytes) {}

void LogReader::feed(const char* data, std::size_t size)
{
    // A chunk may end inside a line: the line reader puts the pieces together and calls line for
    // each whole one.
    m_lines.feed(data, size, [this](const kelm::BoundedLineReader::Line& l) { line(l); });
}

// Sorts one line into the contents. The order of the tests counts: empty, too long, cut off at the
// end of the file, refused, not JSON, and then by the word under "row". Lines that are not taken
// are noted with their number, so that finish can name them.
void LogReader::line(const kelm::BoundedLineReader::Line& l)
{
    if (l.bytes == 0)
        return;
    if (l.tooLong) {
        m_contents.tooLong.add(l.number, {}, l.bytes);
        return;
    }
    const kelm::BoundedJson parsed = kelm::parseBoundedJson(l.text, m_bounds);
    // A last line without its line end is dropped only if it does not parse: a row that lacks
    // nothing but the line end is still taken. The test comes before the one for refused lines, so
    // a row cut short is reported as such.
    if (!l.ended && !parsed.ok()) {
        m_contents.problems.push_back("the last line (" + std::to_string(l.bytes) +
                                      " bytes) was written only in part; ignored");
        return;
    }
    if (parsed.refused) {
        m_contents.refused.add(l.number, parsed.error);
        return;
    }
    const Json& row = parsed.value;
    // Empty when the line is no object or has no text under "row", so the tests below need no
    // further checks.
    const std::string kind = row.is_object() && row.contains("row") && row["row"].is_string()
                                 ? row["row"].get<std::string>()
                                 : std::string();
    if (!parsed.ok()) {
        m_contents.notRows.add(l.number, parsed.error);
    } else if (kind == "header" && m_contents.header.is_null()) {
        // The first header stays; a second one fails this branch's condition and ends among the
        // lines that are no rows.
        m_contents.header = row;
    } else if (kind == "interval") {
        m_rows.push_back(readIntervalRow(row, l.number, l.number - 1));
    } else if (kind == "summary") {
        // A later summary replaces an earlier one, unlike the header.
        m_contents.summary = row;
    } else {
        m_contents.notRows.add(l.number, kind == "header"   ? "a second header"
                                         : !row.is_object() ? "not an object"
                                         : kind.empty()     ? "no \"row\" kind"
                                                            : "a row of no kind of a log");
    }
}

// To be called once, after the last feed, since it gives the contents away. It takes in the last
// line first, because that is often the summary that takeRows needs, and puts the problems into
// words at the end, when the counts are final.
LogContents LogReader::finish()
{
    m_lines.finish([this](const kelm::BoundedLineReader::Line& l) { line(l); });
    // Each interval row against the run, now that its header and summary are known.
    takeRows(m_contents, m_rows);
    m_rows.clear();

    std::vector<std::string> skipped;
    if (m_contents.notRows.count > 0)
        skipped.push_back(skippedWords(m_contents.notRows, "is not a row of a log", "are not rows of a log"));
    if (m_contents.tooLong.count > 0) {
        const std::string bound = kelm::byteSizeWords(m_bounds.maxLineBytes);
        skipped.push_back(skippedWords(m_contents.tooLong,
                                       "is longer than " + bound + " (" +
                                           std::to_string(m_contents.tooLong.longest) + " bytes): not a row",
                                       "are longer than " + bound + " (the longest " +
                                           std::to_string(m_contents.tooLong.longest) + " bytes): not rows"));
    }
    if (m_contents.refused.count > 0)
        skipped.push_back(skippedWords(m_contents.refused, "was refused unread", "were refused unread"));
    if (m_contents.corruptRows.count > 0)
        skipped.push_back(skippedWords(m_contents.corruptRows, "is an interval row outside the run",
                                       "are interval rows outside the run"));
    // Put in front of what line has already noted, such as a last line written in part; a missing
    // header or summary is added after both.
    m_contents.problems.insert(m_contents.problems.begin(), skipped.begin(), skipped.end());
    if (m_contents.header.is_null())
        m_contents.problems.push_back("the log has no header row");
    if (m_contents.summary.is_null())
        m_contents.problems.push_back(
            "the log has no summary row: the run was cut short (or is still going)");
    // A member is not moved by a plain return; without this the rows would be copied.
    return std::move(m_contents);
}

namespace {

// The rate over time of a log, with the words that say how it is drawn; ids
// begin with `prefix`, the heading is a `heading` element.
std::string rateSection(const LogContents& log, const std::string& prefix, const std::string& heading)
{
    const Json& header = log.header;
    const Json& summary = log.summary;
    // The end of the run is a row of its own length: a few milliseconds would
    // plot as a plunge (or a leap) that the run never had.
    std::vector<ReportRow> kept = log.rows;
    // Stays 0 when the header gives no interval, which turns off the test for a short last row
    // below.
    const double interval = numberIn(header, "interval_s", 0.0);
    // With an interval of 1 s and the last rows at 9 s and 9.3 s, the last one covers 0.3 s, less
    // than half, and is not drawn. Its length is the distance to the row before, so a single row
    // is kept.
    if (kept.size() >= 2 && interval > 0.0 && kept.back().t - kept[kept.size() - 2].t < interval / 2)
        kept.pop_back();
    // Rows shorter than one transfer hold 0 or 1 whole transfers, never the
    // board's rate: then the rate is drawn over spans of whole rows, each at
    // least one transfer long, and the minimum and maximum are the spans'.
    const PlottedRates plotted = plottedRates(kept, header, summary);
    const Json intervals =
        summary.is_object() && summary.contains("intervals") && summary["intervals"].is_object()
            ? summary["intervals"]
            : Json::object();
    RateMarks marks;
    {
        double low = std::numeric_limits<double>::infinity(), top = 0.0, sum = 0.0;
        for (const ReportRow& r : plotted.points) {
            low = std::min(low, r.mbPerS);
            top = std::max(top, r.mbPerS);
            sum += r.mbPerS;
        }
        const bool none = plotted.points.empty();
        // Each point has the same weight here; this mean serves only when the summary gives none.
        const double mean = none ? 0.0 : sum / double(plotted.points.size());
        marks.mean = numberIn(intervals, "mean_mb_per_s", mean);
        // The summary's minimum and maximum belong to the rows, so they are not used when spans
        // are drawn: the marks then come from the points themselves.
        if (plotted.spans) {
            marks.min = low;
            marks.max = top;
        } else {
            // low is still infinite when there are no points, hence the 0.
            marks.min = numberIn(intervals, "min_mb_per_s", none ? 0.0 : low);
            marks.max = numberIn(intervals, "max_mb_per_s", top);
        }
    }
    std::string words = std::to_string(log.rows.size()) + " interval rows";
    if (log.corruptRows.count > 0)
        words += " (and " + std::to_string(log.corruptRows.count) + " outside the run, skipped)";
    // From here on the words hold markup (the sup element) and go into the page unescaped, so
    // whatever is appended has to be markup already or go through escapeHtml.
    words += "; MB/s is 10<sup>6</sup> bytes a second.";
    if (plotted.spans)
        words += escapeHtml(
            " Each row covers " + duration(interval) + ", less than one transfer of " +
            std::to_string(plotted.transferBytes) + " bytes takes at the run's " +
            number(plotted.runMbPerS, "%.1f") + " MB/s (" + duration(plotted.transferSeconds) +
            "): a row holds 0 or 1 whole transfers, not the board's rate. So the rate is drawn over " +
            std::to_string(plotted.points.size()) +
            " spans of whole rows, each ending with a row in which a "
            "transfer ended, at least " +
            duration(plotted.spanSeconds) + " long (one transfer and " +
            std::to_string(PlottedRates::kRowsPerSpan) +
            " rows, less the row in which it ended): a span's rate is the transfers that ended in it over "
            "its length, off by at most one row's length; the minimum and maximum are those of the spans.");
    if (plotted.tailLeftOut)
        words += " The rows after the last span, shorter than one, are not plotted.";
    // The same comparison as in rateChart. The two have to change together, or the words would
    // describe another drawing than the one below them.
    if (plotted.points.size() > static_cast<std::size_t>(kPlotWidth))
        words += std::string(" More ") + (plotted.spans ? "spans" : "rows") +
                 " than pixel columns: each column shows the minimum and maximum of its " +
                 (plotted.spans ? "spans" : "rows") + " (band) and their mean (line).";
    if (kept.size() < log.rows.size())
        words += " The last row, the end of an interval shorter than half of one, is not plotted.";
    return "<" + heading + ">Rate over time</" + heading + ">\n<p id=\"" + prefix + "rate-words\">" + words +
           "</p>\n" + rateChart(plotted.points, marks, plotted.spans, prefix);
}

} // namespace

std::string reportHtml(const LogContents& log, const std::string& logName)
{
    const Json& header = log.header;
    const Json& summary = log.summary;
    // The summary's lab record is preferred; a run that was cut short still shows the one in its
    // header.
    const Json lab = summary.is_object() && summary.contains("lab") ? summary["lab"]
                     : header.is_object() && header.contains("lab") ? header["lab"]
                                                                    : Json();
    const std::string command = header.is_object() && header.contains("command")
                                    ? shortened(textOf(header["command"]), kMaxKeyShown)
                                    : "";
    // The program that wrote the log: the window's logs name it in the header.
    const std::string program =
        shortened(header.is_object() && header.contains("program") ? textOf(header["program"])
                  : lab.is_object() && lab.contains("program")     ? textOf(lab["program"])
                                                                   : "kelm-bench",
                  kMaxKeyShown);

    // The policy lets the page load nothing and run no script. Inline styles are the one
    // exception, which is why kStyle is written into the head.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                       "'unsafe-inline'\">\n<title>" +
                       escapeHtml(program + " " + command + " run: " + logName) + "</title>\n<style>" +
                       kStyle + "</style>\n</head>\n<body>\n";
    html += "<h1>" + escapeHtml(program + " " + command + " run") + "</h1>\n<p>Log: <code>" +
            escapeHtml(logName) + "</code></p>\n";
    // The run's status, coloured by it (green only for ok), and what the log lacked or held wrongly.
    const bool complete = !summary.is_null();
    // value needs an object. A summary that LogReader has set is one, because line takes the kind
    // of a row from objects only.
    const std::string status = complete ? textOf(summary.value("status", Json("?"))) : std::string();
    // Four cases: no summary gives the plain banner, a status other than "ok" the failed one, "ok"
    // without problems the green one. "ok" with problems gets "complete" alone, which has no
    // colours of its own and so leaves the plain banner's.
    html += "<div class=\"banner" +
            std::string(!complete              ? ""
                        : status != "ok"       ? " complete failed"
                        : log.problems.empty() ? " complete ok"
                                               : " complete") +
            "\" id=\"problems\" data-complete=\"" + (complete ? "true" : "false") + "\"" +
            (complete ? " data-status=\"" + escapeHtml(status) + "\"" : std::string()) + ">";
    if (complete)
        html += "Complete: status <strong>" + escapeHtml(status) + "</strong>" +
                (summary.contains("error") ? escapeHtml(": " + textOf(summary["error"])) : std::string());
    if (!log.problems.empty()) {
        html += std::string(complete ? "<br>" : "") + "<strong>" +
                (complete ? "This log has faults." : "This log was cut short.") + "</strong><ul>\n";
        for (const std::string& p : log.problems)
            html += "<li>" + escapeHtml(p) + "</li>\n";
        html += "</ul>";
    }
    html += "</div>\n";

    html += "<h2>Lab record</h2>\n";
    TableRows rows;
    if (!lab.is_null())
        flatten(lab, "", rows);
    html += rows.rows.empty() ? "<p>No lab record in this log.</p>\n" : table(rows, "lab");

    html += "<h2>Run</h2>\n";
    // A fresh value rather than a cleared list, because the total has to go back to 0 as well.
    rows = {};
    if (header.is_object())
        for (const auto& [key, value] : header.items())
            if (key != "row" && key != "lab")
                flatten(value, shortened(key, kMaxKeyShown), rows);
    html += table(rows, "settings");

    html += rateSection(log, "", "h2");

    if (summary.is_object()) {
        html += "<h2>Summary</h2>\n";
        rows = {};
        // "lab" has its table above, "timing" and "lines" get their charts below, and "row" says
        // only what kind of line it was.
        for (const auto& [key, value] : summary.items())
            if (key != "row" && key != "lab" && key != "timing" && key != "lines")
                flatten(value, shortened(key, kMaxKeyShown), rows);
        html += table(rows, "summary");

        const Json timing = summary.contains("timing") ? summary["timing"] : Json::object();
        const struct
        {
            const char* key;
            const char* id;
            const char* title;
        } charts[] = {{"send_to_done", "send-to-done", "Send to done"},
                      {"idle_gap", "idle-gap",
                       "Idle gap (from the last poll that found a transfer running to the "
                       "next send: an upper bound of the board's idle time)"},
                      {"send_call", "send-call", "Send call"}};
        // A timing that the summary lacks is passed over without a heading. The histogram takes
        // the id as it stands and its table the id with "-figures", so that the two differ within
        // the page.
        for (const auto& c : charts) {
            if (!timing.is_object() || !timing.contains(c.key))
                continue;
            html += std::string("<h2>") + escapeHtml(c.title) + "</h2>\n" +
                    percentileTable(timing[c.key], std::string(c.id) + "-figures") +
                    histogramChart(timing[c.key], c.id, c.title);
        }
        if (summary.contains("lines") && summary["lines"].is_array()) {
            html += "<h2>Bit errors per output line (logarithmic)</h2>\n" + linesChart(summary["lines"]);
        }
    } else {
        html += "<p>No summary: the percentiles and histograms are in the summary row, which this log "
                "lacks.</p>\n";
    }
    return html + "</body>\n</html>\n";
}

namespace {

// The log of a step as the record holds it ({header, rows, summary}), read as a log file is.
// Its rows are checked against its run as a log file's are, row k (from 1)
// ending at most k intervals in; those outside it are said in `problems`.
LogContents logOfStep(const Json& log)
{
    LogContents contents;
    contents.header = log.is_object() && log.contains("header") ? log["header"] : Json();
    contents.summary = log.is_object() && log.contains("summary") ? log["summary"] : Json();
    std::vector<IntervalRow> rows;
    // Rows are numbered from 1 by their place in the array. The number names the row in messages
    // and is also the most intervals it may end after. Each one is added even if it is not well
    // formed, which keeps the numbers in step with the array.
    if (log.is_object() && log.contains("rows") && log["rows"].is_array())
        for (const Json& row : log["rows"])
            rows.push_back(readIntervalRow(row, rows.size() + 1, rows.size() + 1));
    takeRows(contents, rows);
    if (contents.corruptRows.count > 0)
        contents.problems.push_back(skippedWords(contents.corruptRows,
                                                 "of the step's log lies outside the run",
                                                 "of the step's log lie outside the run", "row"));
    return contents;
}

// Makes lookups in nested objects possible without a test at each level: what is missing is a
// null, and a member of null is null again, as in member(member(summary, "timing"), "idle_gap").
// The result may refer into the object, so the object must outlive it.
const Json& member(const Json& object, const char* key)
{
    // Static, because a reference to it is returned.
    static const Json none;
    return object.is_object() && object.contains(key) ? object[key] : none;
}

// A check's figure as the verdict's words give it: 4194304, 0.0156228.
std::string figureOf(const Json& value)
{
    // A figure missing from the check arrives as member's null and shows as a dash.
    if (value.is_null())
        return "—";
    return value.is_number() ? kelm::plan::figure(value.get<double>()) : textOf(value);
}

// The verdict's own word is used as class, as attribute and as content, so the selectors in
// kRecordStyle (td.pass, td.not-run) have to match the words in the record.
std::string verdictCell(const Json& verdict)
{
    const std::string v = textOf(verdict);
    return "<td class=\"verdict " + escapeHtml(v) + "\" data-verdict=\"" + escapeHtml(v) + "\">" +
           escapeHtml(v) + "</td>";
}

// Each check of an attempt: the measurement, the limit, the verdict. At most
// kMaxTableRows of them, as every table of a page (a plan's attempt has a few),
// and how many more there are, and how many of those did not pass.
std::string checksTable(const Json& attempt, const std::string& id)
{
    const Json& checks = member(attempt, "checks");
    // An attempt without checks gets no table at all, not an empty one.
    if (!checks.is_array() || checks.empty())
        return "";
    std::string html = "<table id=\"" + id +
                       "\" class=\"checks\">\n<tr><th>limit</th><th>measurement</th><th>value</th>"
                       "<th>limit value</th><th>marginal</th><th>verdict</th></tr>\n";
    std::size_t shown = 0, notShown = 0, notShownNotPass = 0;
    for (const Json& c : checks) {
        // Past the limit the loop goes on without writing, so that the note below can say how many
        // of the checks left out did not pass.
        if (shown == kMaxTableRows) {
            ++notShown;
            notShownNotPass += textOf(member(c, "verdict")) != "pass";
            continue;
        }
        ++shown;
        html += "<tr data-limit=\"" + escapeHtml(textOf(member(c, "limit"))) + "\"><td>" +
                escapeHtml(textOf(member(c, "limit"))) + "</td><td>" +
                escapeHtml(textOf(member(c, "measurement"))) + "</td><td>" +
                escapeHtml(figureOf(member(c, "value"))) + "</td><td>" +
                escapeHtml(figureOf(member(c, "bound"))) + "</td><td>" +
                escapeHtml(figureOf(member(c, "marginal"))) + "</td>" + verdictCell(member(c, "verdict")) +
                "</tr>\n";
    }
    html += "</table>\n";
    if (notShown > 0)
        html += "<p class=\"skipped\">" + std::to_string(notShown) + " more checks not shown (" +
                std::to_string(notShownNotPass) + " of them not pass); the record holds them all.</p>\n";
    return html;
}

} // namespace

// Builds the page for a record of accept: the verdict, the board, a table of the steps, a section
// for each step with its attempts, then the lab record and the plan. Fields are mostly read
// through member, so one that is missing shows as "null" or a dash instead of ending the report.
std::string recordReportHtml(const Json& record, const std::string& recordName)
{
    const Json& plan = member(record, "plan");
    const std::string title =
        "kelm-bench acceptance: " + textOf(member(plan, "name")) + " " + textOf(member(plan, "version"));
    const std::string verdict = textOf(member(record, "verdict"));
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                       "'unsafe-inline'\">\n<title>" +
                       escapeHtml(title + ": " + recordName) + "</title>\n<style>" + kStyle + kRecordStyle +
                       "</style>\n</head>\n<body>\n";
    html +=
        "<h1>" + escapeHtml(title) + "</h1>\n<p>Record: <code>" + escapeHtml(recordName) + "</code></p>\n";
    const Json& dut = member(record, "dut");
    html += "<div class=\"banner verdict-" + escapeHtml(verdict) + "\" id=\"verdict\" data-verdict=\"" +
            escapeHtml(verdict) + "\">Board <strong>" +
            escapeHtml(member(dut, "serial").is_null() ? "without a serial" : textOf(member(dut, "serial"))) +
            "</strong>: <strong>" + escapeHtml(verdict) + "</strong>, " +
            escapeHtml(textOf(member(record, "text"))) + "</div>\n";

    html += "<h2>The board</h2>\n";
    TableRows rows;
    flatten(dut, "", rows);
    html += table(rows, "dut");

    html +=
        "<h2>Steps</h2>\n<table id=\"steps\">\n<tr><th>#</th><th>step</th><th>command</th><th>verdict</th>"
        "<th>measurement against limit</th><th>attempts</th></tr>\n";
    const Json& steps = member(record, "steps");
    const std::size_t count = steps.is_array() ? steps.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Json& s = steps[i];
        const Json& attempts = member(s, "attempts");
        // Shown against the most that were allowed, which is one more than the retries: with 2
        // retries and a single attempt the cell reads "1 of 3".
        const std::size_t tried = attempts.is_array() ? attempts.size() : 0;
        // A count as the record writes it; any other number would not convert.
        const std::string most = member(s, "retries").is_number_unsigned()
                                     ? std::to_string(member(s, "retries").get<std::uint64_t>() + 1)
                                     : std::string("?");
        // A step that was not run has its reason under another key than the words of a step that
        // was.
        const std::string words = textOf(member(s, "verdict")) == "not-run"
                                      ? "not run: " + textOf(member(s, "not_run_because"))
                                      : textOf(member(s, "text"));
        // The link leads to the section with the same number that the loop below writes, so both
        // have to count from 1.
        html += "<tr data-step=\"" + std::to_string(i + 1) + "\"><td>" + std::to_string(i + 1) +
                "</td><td><a href=\"#step-" + std::to_string(i + 1) + "\">" +
                escapeHtml(textOf(member(s, "name"))) + "</a></td><td>" +
                escapeHtml(textOf(member(s, "command"))) + "</td>" + verdictCell(member(s, "verdict")) +
                "<td>" + escapeHtml(words) + "</td><td data-attempts=\"" + std::to_string(tried) + "\">" +
                std::to_string(tried) + " of " + most + "</td></tr>\n";
    }
    html += "</table>\n";

    for (std::size_t i = 0; i < count; ++i) {
        const Json& s = steps[i];
        const std::string n = std::to_string(i + 1);
        html += "<section id=\"step-" + n + "\">\n<h2>" + escapeHtml(n + ". " + textOf(member(s, "name"))) +
                ": " + escapeHtml(textOf(member(s, "verdict"))) + "</h2>\n<p><code>kelm-bench";
        // Looping over null makes no round, so a step without arguments shows the bare command.
        for (const Json& a : member(s, "arguments"))
            html += " " + escapeHtml(textOf(a));
        html += "</code></p>\n";
        const Json& attempts = member(s, "attempts");
        if (!attempts.is_array() || attempts.empty()) {
            html += "<p>Not run: " + escapeHtml(textOf(member(s, "not_run_because"))) + ".</p>\n</section>\n";
            continue;
        }
        for (std::size_t k = 0; k < attempts.size(); ++k) {
            const Json& a = attempts[k];
            // For example "step-2-1-" for the first attempt of step 2. The attempts repeat the
            // same tables and charts, and this prefix keeps their ids apart.
            const std::string id = "step-" + n + "-" + std::to_string(k + 1) + "-";
            html += "<h3>Attempt " + std::to_string(k + 1) + ": " + escapeHtml(textOf(member(a, "verdict"))) +
                    "</h3>\n<p>" + escapeHtml(textOf(member(a, "text"))) + "</p>\n" +
                    checksTable(a, id + "checks");
            const Json& log = member(a, "log");
            const LogContents contents = logOfStep(log);
            // The rate of transfers that follow each other; verify's rounds do not.
            for (const std::string& p : contents.problems)
                html += "<p class=\"skipped\">" + escapeHtml(p) + "</p>\n";
            if (!contents.rows.empty() && textOf(member(s, "command")) != "verify")
                html += rateSection(contents, id, "h4");
            const Json& summary = member(a, "summary");
            const Json& gap = member(member(summary, "timing"), "idle_gap");
            // A gap that was never measured has a count of 0 and is left out, instead of a heading
            // over an empty chart.
            if (gap.is_object() && member(gap, "count").is_number() && member(gap, "count").get<double>() > 0)
                html += "<h4>Idle gap</h4>\n" + percentileTable(gap, id + "idle-gap-figures") +
                        histogramChart(gap, id + "idle-gap", "idle gap");
            const Json& lines = member(summary, "lines");
            if (lines.is_array() && !lines.empty())
                html += "<h4>Bit errors per output line (logarithmic)</h4>\n" + linesChart(lines, id);
        }
        html += "</section>\n";
    }

    html += "<h2>Lab record</h2>\n";
    rows = {};
    flatten(member(record, "lab"), "", rows);
    html += rows.rows.empty() ? "<p>No lab record.</p>\n" : table(rows, "lab");
    html += "<h2>Plan</h2>\n";
    rows = {};
    // The total is raised by hand because these rows do not come from flatten. The plan's text is
    // kept out of the table: it goes whole into the pre element, where a table would fold its
    // lines.
    for (const char* key : {"name", "version", "file", "sha256"}) {
        rows.rows.emplace_back(key, textOf(member(plan, key)));
        ++rows.total;
    }
    html += table(rows, "plan") + "<pre id=\"plan-text\">" + escapeHtml(textOf(member(plan, "text"))) +
            "</pre>\n";
    return html + "</body>\n</html>\n";
}

// Settles the name of the report, refuses one that is the log itself, opens both files, reads the
// log to its end and writes the page last. Each failure is raised in the summary and ends the step
// there, so the fields about the content are set only for a report that was written and closed.
void runReport(const ReportOptions& o, Summary& summary)
{
    std::string out = o.out;
    if (out.empty()) {
        // A dot counts only behind the last slash. "runs/a.jsonl" gives "runs/a.html", while in
        // "runs.d/log" the dot belongs to the folder and the name becomes "runs.d/log.html".
        const std::size_t slash = o.log.find_last_of("/\\");
        const std::size_t dot = o.log.rfind('.');
        out = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? o.log.substr(0, dot)
                                                                                       : o.log) +
              ".html";
    }
    summary.fields["log"] = o.log;
    summary.fields["out"] = out;
    // Also under another name of the same file: the report is written after the
    // log is read whole, and would replace it.
    const auto pathOf = [](const std::string& p) {
        // The u8string says that the bytes are UTF-8; from a plain string Windows would read them
        // in the system's code page.
        return std::filesystem::path(std::u8string(p.begin(), p.end()));
    };
    // Taken so that equivalent does not throw. When the report does not exist yet, which is the
    // usual case, it returns false and the run goes on.
    std::error_code same;
    if (out == o.log || std::filesystem::equivalent(pathOf(out), pathOf(o.log), same)) {
        summary.raise(Status::Usage, "the report would replace its log " + o.log);
        return;
    }

    fw::CFile file;
    std::string failure;
    if (!kelm::openToRead(file, o.log, failure)) {
        summary.raise(Status::Failed, failure);
        return;
    }
    fw::OutputFile html;
    // Asks for the step and the reason when it is called, so it serves the open here and the close
    // after the page is written.
    const auto htmlFailed = [&] {
        summary.raise(Status::Failed, std::string("Could not ") + html.failedStep() + " the report " + out +
                                          ": " + html.reason() + ".");
    };
    if (!html.open(out, fw::OutputFile::Create::OnFirstWrite)) {
        htmlFailed();
        return;
    }
    // A record of accept is one JSON document; a log, JSON lines. The first line
    // tells. Neither is held beyond the bounds: a log's lines as its reader
    // holds them, a record up to the largest document that is read whole.
    const kelm::ReadBounds bounds;
    LogReader reader(bounds);
    std::string head;  // the file up to its first line's end, while it is not known which
    std::string whole; // a record's text
    bool tooLarge = false;
    // Stays Unknown until decide has seen enough, and is then settled for the rest of the file.
    enum class Kind
    {
        Unknown,
        Log,
        Record,
    } kind = Kind::Unknown;
    // Waits for a line end, for the end of the file, or for more bytes than a document may have;
    // until then the bytes stay in head.
    const auto decide = [&](bool atEnd) {
        const std::size_t end = head.find('\n');
        // A first line longer than any document is no record.
        if (end == std::string::npos && !atEnd && head.size() <= bounds.maxDocumentBytes)
            return;
        // A view into head, so the test has to be finished before head is moved or cleared.
        // Without a line end, end is npos and the view covers the whole of head.
        const std::string_view first = std::string_view(head).substr(0, end);
        // A first line of nothing but blanks and braces, such as "{", is the start of an indented
        // record. Any other has to be a whole record on one line, which a log's header row is not.
        const bool record = first.size() <= bounds.maxDocumentBytes &&
                            (first.find_first_not_of(" \t\r{") == std::string::npos
                                 ? first.find('{') != std::string::npos
                                 : isPlanRecord(kelm::parseBoundedDocument(first, bounds).value));
        // head may reach beyond the first line, so the whole of it is handed to the branch chosen
        // and not just the line.
        kind = record ? Kind::Record : Kind::Log;
        if (record)
            whole = std::move(head);
        else
            reader.feed(head.data(), head.size());
        // Gives the string a known state after the move and, in the case of a log, lets go of its
        // memory before the rest is read.
        head.clear();
        head.shrink_to_fit();
    };
    // 65536 bytes, on the heap because that is a lot for a stack.
    const std::unique_ptr<char[]> chunk(new char[1 << 16]);
    for (;;) {
        const std::int64_t got = file.Read(chunk.get(), 1 << 16);
        if (got < 0) {
            summary.raise(Status::Failed, "reading " + o.log + " failed");
            return;
        }
        if (got == 0)
            break;
        const std::size_t size = static_cast<std::size_t>(got);
        if (kind == Kind::Unknown) {
            head.append(chunk.get(), size);
            decide(false);
        } else if (kind == Kind::Record) {
            // Stays set once it is set: a smaller chunk that would fit again must not be appended
            // behind a gap.
            tooLarge = tooLarge || whole.size() + size > bounds.maxDocumentBytes;
            if (!tooLarge)
                whole.append(chunk.get(), size);
        } else {
            reader.feed(chunk.get(), size);
        }
    }
    // A file without a line end is decided here. An empty one has no brace and so counts as a log,
    // which then reports that its header and its summary are missing.
    if (kind == Kind::Unknown)
        decide(true);
    if (kind == Kind::Record) {
        if (tooLarge) {
            summary.raise(Status::Failed, o.log + " is larger than " +
                                              kelm::byteSizeWords(bounds.maxDocumentBytes) +
                                              ", more than any record of accept is read whole; not read");
            return;
        }
        const kelm::BoundedJson parsed = kelm::parseBoundedDocument(whole, bounds);
        // Not needed once it is parsed; freeing it lowers what is held while the page is built.
        whole.clear();
        whole.shrink_to_fit();
        const Json& record = parsed.value;
        // Tested now on the whole document, because a first line of "{" was only a sign of a
        // record. An unfinished record ends here, with the parser's reason in brackets.
        if (!isPlanRecord(record)) {
            summary.raise(Status::Failed, o.log + " is neither a log nor a whole record of accept" +
                                              (parsed.ok() ? std::string() : " (" + parsed.error + ")"));
            return;
        }
        const std::string text = recordReportHtml(record, o.log);
        html.write(text.data(), text.size());
        if (!html.close()) {
            htmlFailed();
            return;
        }
        summary.fields["record"] = true;
        // Reading a const object by key needs the key to be there, so this relies on the
        // isPlanRecord test above.
        summary.fields["verdict"] = record["verdict"];
        summary.fields["steps"] = record["steps"].size();
        summary.words = out + ", the record of " + std::to_string(record["steps"].size()) + " steps, " +
                        textOf(record["verdict"]);
        return;
    }
    const LogContents log = reader.finish();
    const std::string text = reportHtml(log, o.log);
    html.write(text.data(), text.size());
    if (!html.close()) {
        htmlFailed();
        return;
    }
    // The rows accepted as lying within the run; those refused are counted under "skipped", by
    // reason.
    summary.fields["rows"] = log.rows.size();
    summary.fields["complete"] = !log.summary.is_null();
    summary.fields["skipped"] = {{"not_rows", log.notRows.count},
                                 {"too_long", log.tooLong.count},
                                 {"refused", log.refused.count},
                                 {"outside_run", log.corruptRows.count}};
    summary.words = out + ", " + std::to_string(log.rows.size()) + " interval rows" +
                    (log.summary.is_null() ? ", cut short" : "");
    // One indented line for each problem, in the order in which the page lists them.
    for (const std::string& p : log.problems)
        summary.words += "\n  " + p;
}

// Starts from the fields that the context brings along; runReport adds its own and replaces one of
// the same name.
kelm::StepResult reportStep(const kelm::StepContext& context, const ReportOptions& options)
{
    Summary summary(context.command);
    summary.fields = context.fields;
    runReport(options, summary);
    return summary;
}

} // namespace kelmbench
