// The reader of acceptance records, as kelm-bench report and compare read them:
// any bytes as a file given to report (which tells a record from a log), and as
// a record (a whole JSON document, within the bounds): its page, and the record
// compared with itself. Promised: report makes a page or fails saying why; the
// page stays within a bound of its input, is UTF-8, whole and holds no markup
// from the record; a record can always be compared with itself, and nothing of
// it is worse than itself.
#include "fuzz/fuzz_target.h"

#include "app/common/shell_rules.h"
#include "cli/accept_command.h"
#include "cli/report.h"
#include "core/bounded_reader.h"
#include "core/record_compare.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzz_record {

// A folder of the target's own for the file that report reads and the page it writes.
const std::filesystem::path& folder()
{
    static const std::filesystem::path made = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelm-fuzz-record-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return std::filesystem::path(pattern);
    }();
    return made;
}

void reportOfFile(std::string_view bytes)
{
    const std::filesystem::path in = folder() / "input.json", out = folder() / "input.html";
    std::filesystem::remove(out);
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), std::streamsize(bytes.size()));
    }
    kelmbench::Summary summary("report");
    kelmbench::runReport({in.string(), out.string()}, summary);
    if (summary.status() == kelmbench::Status::Ok) {
        KELM_PROMISE(std::filesystem::exists(out), "report made a page");
        KELM_PROMISE(std::filesystem::file_size(out) <= (std::uintmax_t{1} << 20) + 64 * bytes.size(),
                     "the page is bounded by its input");
        KELM_PROMISE(!summary.words.empty(), "report says what it made");
    } else {
        KELM_PROMISE(summary.status() == kelmbench::Status::Failed && !summary.error().empty(),
                     "a report that made no page fails saying why");
    }
}

} // namespace fuzz_record

KELM_FUZZ_TARGET(record)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzz_record::reportOfFile(bytes);
    const kelm::BoundedJson parsed = kelm::parseBoundedDocument(bytes);
    if (!kelmbench::isPlanRecord(parsed.value))
        return;
    const nlohmann::ordered_json& record = parsed.value;

    const std::string page = kelmbench::recordReportHtml(record, "record-\xff.json");
    KELM_PROMISE(page.size() <= (std::size_t{1} << 20) + 64 * size,
                 "the page is " + std::to_string(page.size()) + " bytes for " + std::to_string(size));
    KELM_PROMISE(kelm::shell::toUtf8(kelm::shell::fromUtf8(page)) == page, "the page is UTF-8");
    KELM_PROMISE(page.find("<script") == std::string::npos && page.find("<img") == std::string::npos,
                 "no markup from the record");
    KELM_PROMISE(page.size() > 16 && page.compare(page.size() - 8, 8, "</html>\n") == 0, "the page is whole");

    const kelm::plan::Comparison self = kelm::plan::compareRuns(record, record);
    KELM_PROMISE(self.comparable(), "a record can be compared with itself");
    for (const kelm::plan::ComparedMeasurement& m : self.rows)
        KELM_PROMISE(!m.worsePercent || !(*m.worsePercent > 0.0),
                     "no measurement worse than itself: " + m.measurement);
    (void)self.regressions(0.0);
}
