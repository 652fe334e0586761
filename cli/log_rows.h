// The interval rows of a run's log, checked against the run before they are
// drawn: a row whose time or values lie outside the run (beyond its span,
// before the row before it, negative, not a number) is corrupt, counted and
// skipped, so that no one row can stretch the plot's axes or fill the page.
// And the rate drawn over spans of whole transfers when the rows are shorter
// than one transfer: such a row holds 0 or 1 of them, never the board's rate.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelmbench {

struct ReportRow
{
    double t = 0.0;      // seconds since the start
    double mbPerS = 0.0; // the interval's rate
    std::uint64_t bytes = 0;
    std::uint64_t line = 0; // its line in the log
};

// An interval row as read, with what is wrong with its fields, if anything.
struct IntervalRow
{
    enum class Fault : std::uint8_t
    {
        None,
        NoTime,   // "t" is not a number
        NoRate,   // "mb_per_s" is not a number
        BadBytes, // "bytes" is there but not a count
    };
    ReportRow row;
    Fault fault = Fault::None;
    // How many intervals in the row ends at most: rows come one per interval, so
    // the k-th row of a log ends at most k intervals in. A log's row on line n
    // (the header on line 1) is at most its (n - 1)-th.
    std::uint64_t reach = 0;
};
IntervalRow readIntervalRow(const nlohmann::ordered_json& row, std::uint64_t line, std::uint64_t reach);

// What the header and the summary say of the run.
struct RunBounds
{
    double interval = 0.0;              // the header's interval_s, up to a day; 0 when it gives none
    std::optional<double> seconds;      // the summary's
    std::optional<std::uint64_t> bytes; // the summary's: no interval completed more
};
RunBounds runBoundsOf(const nlohmann::ordered_json& header, const nlohmann::ordered_json& summary);

// Why the row lies outside the run, in words ("its time 1e+300 s lies beyond
// the run's 12 s"); empty when it lies within. `previous` is the last row
// taken, if any; `last` tells the log's last interval row, which may end after
// the rows due before it (a stop does not write them one by one): the summary
// alone bounds that one.
std::string outsideRun(const IntervalRow& row, const ReportRow* previous, bool last, const RunBounds& run);

// The rates to draw. When the rows are shorter than one transfer at the run's
// rate, a row holds 0 or 1 whole transfers and its rate is an artefact of them:
// then each point is a span of whole rows that ends with a row in which a
// transfer ended, one transfer and kRowsPerSpan rows long at least (less the
// row in which its transfer ended anywhere), its rate the rows' transfers over
// its length (off by at most one row's length, a ninth).
// A tail after the last such row that is shorter than a transfer is left out.
// Otherwise the points are the rows themselves.
struct PlottedRates
{
    static constexpr std::size_t kRowsPerSpan = 10;
    std::vector<ReportRow> points;
    bool spans = false;           // the points are spans of whole transfers
    double spanSeconds = 0.0;     // the shortest span that a transfer may end
    double transferSeconds = 0.0; // one transfer at the run's rate
    double runMbPerS = 0.0;
    std::uint64_t transferBytes = 0;
    bool tailLeftOut = false;
};
PlottedRates plottedRates(const std::vector<ReportRow>& rows, const nlohmann::ordered_json& header,
                          const nlohmann::ordered_json& summary);

} // namespace kelmbench
