// kelm-bench report: a log of a long run (JSON lines: header, interval rows,
// summary) turned into one self-contained HTML file, to be read offline on the
// bench PC: no script, no network, plots as inline SVG. Every text from the log
// is escaped; the plotted figures are also in data- attributes, so that a test
// can compare what a browser shows with the log.
//
// It lives with kelm-bench rather than in core/: it reads a finished file, so a
// log that the window writes is turned into a report by kelm-bench on the same
// PC, and the window's library carries no HTML.
#pragma once

#include "cli/log_rows.h"
#include "cli/options.h"
#include "cli/summary.h"
#include "core/bounded_reader.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kelmbench {

// Lines of a log that were skipped for one reason: how many, and which came first.
struct SkippedLines
{
    std::uint64_t count = 0;
    std::vector<std::uint64_t> first; // the first few line numbers
    std::string firstWhy;             // what was wrong with the first, in words
    std::uint64_t longest = 0;        // the longest of them, in bytes

    void add(std::uint64_t line, const std::string& why, std::uint64_t bytes = 0);
};

// A log as read, however it ended.
struct LogContents
{
    nlohmann::ordered_json header;     // null when the log has none
    std::vector<ReportRow> rows;       // the interval rows within the run, in order
    nlohmann::ordered_json summary;    // null when the run was cut short
    std::vector<std::string> problems; // what was wrong with it, in words
    // What was skipped: lines that are no row of a log (not JSON, another kind,
    // a second header), lines longer than the bound, JSON nested deeper than
    // the bound, and interval rows outside the run.
    SkippedLines notRows, tooLong, refused, corruptRows;
};

// Reads the log's lines one by one, each within kelm::ReadBounds: memory does
// not grow with a line's length. A last line without its end is a row half
// written; an unreadable line is skipped and named; interval rows are checked
// against the run once its header and summary are known.
class LogReader
{
public:
    explicit LogReader(const kelm::ReadBounds& bounds = {});
    void feed(const char* data, std::size_t size);
    LogContents finish();

private:
    void line(const kelm::BoundedLineReader::Line& line);

    kelm::ReadBounds m_bounds;
    kelm::BoundedLineReader m_lines;
    LogContents m_contents;
    std::vector<IntervalRow> m_rows; // as read, checked at the end
};

// The report's HTML.
std::string reportHtml(const LogContents& log, const std::string& logName);

// The report of a record of accept: the board's identity and the verdict at the
// top, a table of the steps (verdict, measurement against limit, attempts), then
// each step's attempts with their checks and plots.
std::string recordReportHtml(const nlohmann::ordered_json& record, const std::string& recordName);

// The report command: LOG (or a record of accept) and -o FILE (default: its name with .html).
void runReport(const ReportOptions& options, Summary& summary);
// The same as a command of the table: the context's fields come first.
kelm::StepResult reportStep(const kelm::StepContext& context, const ReportOptions& options);

// The time axis's ticks for a span: the step in seconds and its unit's name and
// length ("s" 1, "min" 60, "h" 3600, "d" 86400), chosen so that 3 to 10 ticks fit.
struct TimeTicks
{
    double step = 1.0;
    const char* unit = "s";
    double unitSeconds = 1.0;
};
TimeTicks timeTicks(double spanSeconds);

// Text safe in HTML content and in quoted attributes; bytes that are not UTF-8
// become U+FFFD, as in the JSON summary, and so do control bytes other than tab,
// line feed and carriage return.
std::string escapeHtml(const std::string& text);

} // namespace kelmbench
