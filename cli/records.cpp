/*
 * Names, stamps, writes and indexes the summary of one run. The file is written before its index
 * line, so a failed write adds no line; when the indexing fails, the file stays although "" is
 * returned.
 */
#include "cli/records.h"

#include "core/acceptance_record.h"
#include "core/records_index.h"
#include "core/run_log.h"

namespace kelmbench {

std::string keepSummary(const std::string& folder, nlohmann::ordered_json summary,
                        std::chrono::system_clock::time_point start, std::string& error)
{
    const std::string command = summary.value("command", std::string("run"));
    const nlohmann::ordered_json serial = summary.contains("dut") && summary["dut"].is_object()
                                              ? summary["dut"].value("serial", nlohmann::ordered_json())
                                              : nlohmann::ordered_json();
    std::string name = kelm::plan::recordFileName(serial, start);
    // The five characters of ".json" stay last: X.json of a verify run becomes X-verify.json.
    name.insert(name.size() - 5, "-" + command); // before ".json"
    // Stamped before the dump, since the same text goes to the file and to the index.
    summary["utc_start"] = kelm::RunLog::utcText(start);
    const std::string text =
        summary.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    const kelm::plan::WrittenFile written =
        kelm::plan::writeWhole(kelm::pathInFolder(folder, name), text, false);
    if (!written.ok) {
        error = written.error;
        return {};
    }
    if (!kelm::indexRecord(written.path, text, error))
        return {};
    return written.path;
}

} // namespace kelmbench
