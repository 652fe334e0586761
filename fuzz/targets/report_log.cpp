// The reader of kelm-bench report: any bytes as a log (read within the bounds
// that every reader of logs holds to, and again within small ones, so that
// short inputs reach each bound), then the page made of it. Promised: every row
// kept lies within the run, what was skipped is said, the page stays within a
// bound of its input, is UTF-8 and holds no markup from the log, and its
// banner's colour follows the status.
#include "fuzz/fuzz_target.h"

#include "app/common/shell_rules.h"
#include "cli/report.h"

#include <cmath>
#include <optional>

namespace fuzz_report_log {

using Json = nlohmann::ordered_json;

// UTF-8, by the shells' own conversion (which turns anything else into U+FFFD).
bool isUtf8(const std::string& text)
{
    return kelm::shell::toUtf8(kelm::shell::fromUtf8(text)) == text;
}

void readAndReport(const std::uint8_t* data, std::size_t size, const kelm::ReadBounds& bounds)
{
    kelmbench::LogReader reader(bounds);
    // In two pieces, split where no line would be: the reader must not care.
    reader.feed(reinterpret_cast<const char*>(data), size / 3);
    reader.feed(reinterpret_cast<const char*>(data) + size / 3, size - size / 3);
    const kelmbench::LogContents log = reader.finish();

    std::uint64_t lines = size > 0 && data[size - 1] != '\n';
    for (std::size_t i = 0; i < size; ++i)
        lines += data[i] == '\n';
    const std::uint64_t skipped =
        log.notRows.count + log.tooLong.count + log.refused.count + log.corruptRows.count;
    KELM_PROMISE(log.rows.size() + skipped <= lines, "no line counted twice");
    // What the summary says of the run bounds every row kept.
    const auto summaryNumber = [&](const char* key) -> std::optional<double> {
        if (!log.summary.is_object() || !log.summary.contains(key) || !log.summary[key].is_number())
            return std::nullopt;
        return log.summary[key].get<double>();
    };
    const std::optional<double> seconds = summaryNumber("seconds");
    const bool countedBytes =
        log.summary.is_object() && log.summary.contains("bytes") && log.summary["bytes"].is_number_unsigned();
    const kelmbench::ReportRow* previous = nullptr;
    for (const kelmbench::ReportRow& row : log.rows) {
        KELM_PROMISE(std::isfinite(row.t) && row.t >= 0.0, "a row's time within the run");
        KELM_PROMISE(std::isfinite(row.mbPerS) && row.mbPerS >= 0.0, "a row's rate is a rate");
        KELM_PROMISE(!previous || row.t >= previous->t, "rows in the order of their time");
        KELM_PROMISE(!seconds || *seconds < 0.0 || row.t <= *seconds * (1 + 1e-6) + 86400.0,
                     "no row beyond the run's span");
        KELM_PROMISE(!countedBytes || row.bytes <= log.summary["bytes"].get<std::uint64_t>(),
                     "no row with more bytes than the run");
        KELM_PROMISE(row.line >= 1 && row.line <= lines, "a row's line is one of the log's");
        previous = &row;
    }
    std::size_t said = 0;
    for (const std::string& p : log.problems)
        said += p.find("; skipped") != std::string::npos;
    const std::size_t kinds = std::size_t(log.notRows.count > 0) + (log.tooLong.count > 0) +
                              (log.refused.count > 0) + (log.corruptRows.count > 0);
    KELM_PROMISE(said == kinds, "each kind of skipped line is said once");
    KELM_PROMISE(log.problems.size() <= 7,
                 "the problems are a short list: " + std::to_string(log.problems.size()));

    const std::string page = kelmbench::reportHtml(log, "run-\xff.jsonl");
    KELM_PROMISE(page.size() <= (std::size_t{1} << 20) + 64 * size,
                 "the page is " + std::to_string(page.size()) + " bytes for " + std::to_string(size));
    KELM_PROMISE(isUtf8(page), "the page is UTF-8");
    KELM_PROMISE(page.find("<script") == std::string::npos && page.find("<img") == std::string::npos,
                 "no markup from the log");
    KELM_PROMISE(page.size() > 16 && page.compare(page.size() - 8, 8, "</html>\n") == 0, "the page is whole");
    if (log.summary.is_object()) {
        const bool ok = log.summary.contains("status") && log.summary["status"] == "ok";
        KELM_PROMISE(page.find(ok ? "class=\"banner complete ok\"" : "class=\"banner complete failed\"") !=
                             std::string::npos ||
                         (ok && !log.problems.empty()),
                     "the banner's colour follows the status");
    }
    for (const std::string& p : log.problems)
        KELM_PROMISE(page.find(kelmbench::escapeHtml(p)) != std::string::npos, "the page says: " + p);
}

} // namespace fuzz_report_log

KELM_FUZZ_TARGET(report_log)
{
    fuzz_report_log::readAndReport(data, size, kelm::ReadBounds{});
    fuzz_report_log::readAndReport(data, size, kelm::ReadBounds{256, 6, 16});
}
