/*
 * Serves the listing of past runs from a records folder's index, and the remaking of that index. A
 * --since value is checked and turned into the index's UTC text while the command line is parsed,
 * so the run function gets it ready to compare. That function either rebuilds the index or reads,
 * filters and sorts its entries. Both paths return a Listing with the output text, notes and any
 * failure; nothing is printed here.
 */
#include "cli/history_command.h"

#include "core/records_index.h"
#include "core/step_table.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <set>

namespace kelmbench {

std::string checkSince(const std::string& text)
{
    return kelm::utcSince(text)
               ? std::string()
               : "a date (2024-05-06) or a UTC time (2024-05-06T12:30:00Z) is expected, not \"" + text + "\"";
}

void defineHistoryOptions(CLI::App& command, HistoryOptions& o)
{
    // The help as the command table declares it.
    const auto help = [](const char* name) {
        // Both names must stand in the command table under history, because the lookup's results
        // are dereferenced without a test.
        return std::string(kelm::findCommand("history")->option(name)->help);
    };
    // The check runs on the raw text before the callback converts it, so text that utcSince
    // rejects is never stored.
    command
        .add_option_function<std::string>(
            "--since", [&o](const std::string& text) { o.since = kelm::utcSince(text); }, help("--since"))
        ->check(CLI::Validator(checkSince, "DATE", "date"));
    // --since has to be defined before this line, since get_option throws for a name it does not
    // know.
    command.add_flag("--rebuild", o.rebuild, help("--rebuild"))->excludes(command.get_option("--since"));
}

namespace {

Listing rebuild(const std::string& records, bool json)
{
    const kelm::RebuildOutcome made = kelm::rebuildIndex(records);
    if (!made.error.empty())
        return failedListing("history", Status::Failed, made.error, json);
    Listing listing;
    // Refused files do not stop the rebuild: each becomes a note, and together they raise the
    // status to Failed below.
    for (const std::string& refused : made.refused)
        listing.notes.push_back(refused);
    Summary summary("history");
    summary.fields["records"] = records;
    summary.fields["indexed"] = made.records;
    summary.fields["not_records"] = made.refused.size();
    summary.words = "the index " + kelm::pathInFolder(records, kelm::kIndexName) + " made again from " +
                    std::to_string(made.records) + (made.records == 1 ? " record" : " records");
    if (!made.refused.empty()) {
        const std::string why =
            std::to_string(made.refused.size()) +
            (made.refused.size() == 1 ? " *.json file is not a record" : " *.json files are not records") +
            " (named above)";
        summary.raise(Status::Failed, why);
        summary.words += "; " + why;
    }
    listing.status = summary.status();
    listing.error = summary.error();
    listing.out = summary.render(json);
    return listing;
}

} // namespace

Listing runHistory(const HistoryOptions& o, const std::string& records,
                   const std::optional<std::string>& serial, const std::optional<std::string>& stage,
                   bool json)
{
    if (o.rebuild) {
        // The parser already keeps --since apart from --rebuild; --serial and --stage are not
        // defined here, so they are refused at this point.
        if (serial || stage)
            return failedListing("history", Status::Usage,
                                 "--rebuild makes the whole index again: it takes no --serial or --stage",
                                 json);
        return rebuild(records, json);
    }
    kelm::IndexRead read;
    std::string error;
    if (!kelm::readIndex(records, read, error))
        return failedListing("history", Status::Failed, error, json);

    // Newest first; a record indexed twice (a line that a crash cut before its newline) once.
    std::vector<kelm::IndexEntry> runs;
    std::set<std::string> seen;
    for (kelm::IndexEntry& e : read.entries) {
        // The insert comes last, so an id is marked as seen only once its entry passes the
        // filters. Of two matching entries with one id, the earlier in the index stays. Times
        // compare as text.
        if ((serial && e.serial != serial) || (stage && e.stage != stage) ||
            (o.since && e.utcStart < *o.since) || !seen.insert(e.id).second)
            continue;
        runs.push_back(std::move(e));
    }
    // Runs with equal start times keep their order in the index.
    std::stable_sort(runs.begin(), runs.end(), [](const kelm::IndexEntry& a, const kelm::IndexEntry& b) {
        return a.utcStart > b.utcStart;
    });

    Listing listing;
    if (read.skipped > 0)
        listing.notes.push_back(std::to_string(read.skipped) +
                                (read.skipped == 1 ? " line of the index is not a run: skipped"
                                                   : " lines of the index are not runs: skipped"));
    if (json) {
        listing.out = runsText(runs, true, true);
        return listing;
    }
    std::string words = std::to_string(runs.size()) + (runs.size() == 1 ? " run" : " runs");
    if (serial)
        words += " of " + shown(*serial);
    words += " in " + records;
    // Filters and dropped duplicates both cause a difference: 5 entries with 2 left out read "3
    // runs in ... (5 in its index)".
    if (runs.size() != read.entries.size())
        words += " (" + std::to_string(read.entries.size()) + " in its index)";
    listing.out = runsText(runs, false, true) + "history: " + words + "\n";
    return listing;
}

} // namespace kelmbench
