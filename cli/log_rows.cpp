#include "cli/log_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kelmbench {

namespace {

using Json = nlohmann::ordered_json;

std::string figure(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::optional<double> numberOf(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_number())
        return std::nullopt;
    const double value = object[key].get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

} // namespace

IntervalRow readIntervalRow(const Json& row, std::uint64_t line, std::uint64_t reach)
{
    IntervalRow out;
    out.row.line = line;
    out.reach = reach;
    if (const auto t = numberOf(row, "t"))
        out.row.t = *t;
    else
        out.fault = IntervalRow::Fault::NoTime;
    if (const auto rate = numberOf(row, "mb_per_s"))
        out.row.mbPerS = *rate;
    else if (out.fault == IntervalRow::Fault::None)
        out.fault = IntervalRow::Fault::NoRate;
    if (row.contains("bytes")) {
        if (row["bytes"].is_number_unsigned())
            out.row.bytes = row["bytes"].get<std::uint64_t>();
        else if (out.fault == IntervalRow::Fault::None)
            out.fault = IntervalRow::Fault::BadBytes;
    }
    return out;
}

RunBounds runBoundsOf(const Json& header, const Json& summary)
{
    RunBounds run;
    // An interval that no run can have says nothing of the rows.
    if (const auto interval = numberOf(header, "interval_s");
        interval && *interval > 0.0 && *interval <= 86400.0)
        run.interval = *interval;
    if (const auto seconds = numberOf(summary, "seconds"); seconds && *seconds >= 0.0)
        run.seconds = seconds;
    if (summary.is_object() && summary.contains("bytes") && summary["bytes"].is_number_unsigned())
        run.bytes = summary["bytes"].get<std::uint64_t>();
    return run;
}

std::string outsideRun(const IntervalRow& interval, const ReportRow* previous, bool last,
                       const RunBounds& run)
{
    switch (interval.fault) {
    case IntervalRow::Fault::NoTime:
        return "its time is not a number";
    case IntervalRow::Fault::NoRate:
        return "its rate is not a number";
    case IntervalRow::Fault::BadBytes:
        return "its bytes are not a count";
    case IntervalRow::Fault::None:
        break;
    }
    const ReportRow& row = interval.row;
    if (!std::isfinite(row.t) || row.t < 0.0)
        return "its time " + figure(row.t) + " s is negative";
    if (!std::isfinite(row.mbPerS) || row.mbPerS < 0.0)
        return "its rate " + figure(row.mbPerS) + " MB/s is negative";

    // Rows are written one per interval, in order, each timed at its end: the
    // k-th row ends at most k intervals in. Only the last may end later, when a
    // stop left the rows due to it; the summary bounds that one. Times are
    // written to the microsecond.
    const double infinity = std::numeric_limits<double>::infinity();
    const double reach = run.interval > 0.0 && interval.reach > 0
                             ? double(interval.reach) * run.interval * (1 + 1e-9) + 1e-6
                             : infinity;
    const double runEnd = run.seconds ? *run.seconds * (1 + 1e-6) + std::max(run.interval, 1e-3) : infinity;
    if (row.t > runEnd)
        return "its time " + figure(row.t) + " s lies beyond the run's " + figure(*run.seconds) + " s";
    if (!(last && run.seconds) && row.t > reach)
        return "its time " + figure(row.t) + " s lies beyond the " +
               figure(double(interval.reach) * run.interval) + " s that " + std::to_string(interval.reach) +
               " rows of " + figure(run.interval) + " s reach";
    if (previous && row.t < previous->t)
        return "its time " + figure(row.t) + " s is before the row before it (" + figure(previous->t) + " s)";
    if (run.bytes && row.bytes > *run.bytes)
        return "its " + std::to_string(row.bytes) + " bytes are more than the run's " +
               std::to_string(*run.bytes);
    return {};
}

PlottedRates plottedRates(const std::vector<ReportRow>& rows, const Json& header, const Json& summary)
{
    PlottedRates out;
    out.points = rows;
    const double interval = numberOf(header, "interval_s").value_or(0.0);
    if (header.is_object() && header.contains("transfer_bytes") &&
        header["transfer_bytes"].is_number_unsigned())
        out.transferBytes = header["transfer_bytes"].get<std::uint64_t>();
    if (!(interval > 0.0) || out.transferBytes == 0 || rows.size() < 2)
        return out;

    // Each row's length: the time since the row before, at most one interval.
    std::vector<double> lengths(rows.size());
    double previousT = std::max(rows.front().t - interval, 0.0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        lengths[i] = std::clamp(rows[i].t - previousT, 0.0, interval);
        previousT = rows[i].t;
    }
    // Megabytes each row completed: its rate over its length.
    double megabytes = 0.0, seconds = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        megabytes += rows[i].mbPerS * lengths[i];
        seconds += lengths[i];
    }
    out.runMbPerS = numberOf(summary, "mb_per_s").value_or(0.0);
    if (!(out.runMbPerS > 0.0) && seconds > 0.0)
        out.runMbPerS = megabytes / seconds;
    if (!(out.runMbPerS > 0.0))
        return out;
    out.transferSeconds = double(out.transferBytes) / (out.runMbPerS * 1e6);
    if (out.transferSeconds <= interval * (1 + 1e-9))
        return out; // a row holds one transfer or more

    out.spans = true;
    // A transfer ends anywhere in its row: a span of one transfer can be a row shorter than one.
    out.spanSeconds = std::max(out.transferSeconds, interval * double(PlottedRates::kRowsPerSpan)) - interval;
    out.points.clear();
    double begin = std::max(rows.front().t - lengths.front(), 0.0), done = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double completed = rows[i].mbPerS * lengths[i];
        done += completed;
        const double length = rows[i].t - begin;
        if (completed > 0.0 && length >= out.spanSeconds * (1 - 1e-9)) {
            ReportRow span;
            span.t = rows[i].t;
            span.mbPerS = done / length;
            span.line = rows[i].line;
            out.points.push_back(span);
            begin = rows[i].t;
            done = 0.0;
        }
    }
    // After the last transfer: a stall when longer than a transfer, else the
    // transfer that the end cut short.
    if (rows.back().t - begin >= out.spanSeconds * (1 - 1e-9)) {
        ReportRow tail;
        tail.t = rows.back().t;
        tail.mbPerS = done / (rows.back().t - begin);
        tail.line = rows.back().line;
        out.points.push_back(tail);
    } else if (rows.back().t > begin) {
        out.tailLeftOut = true;
    }
    return out;
}

} // namespace kelmbench
