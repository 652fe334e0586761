// kelm-bench history: the runs that a records folder's index lists, newest
// first, or (--rebuild) the index made again from the folder's records.
#pragma once

#include "cli/listing.h"

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace kelmbench {

// Its own options; the folder (--records) and the board and stage it lists
// (--serial, --stage) are the options that every command takes.
struct HistoryOptions
{
    std::optional<std::string> since; // as the index's UTC text
    bool rebuild = false;
};

// history's own options on `command`.
void defineHistoryOptions(CLI::App& command, HistoryOptions& options);

// The runs of `records` (only those of `serial`, of `stage`, where given).
Listing runHistory(const HistoryOptions& options, const std::string& records,
                   const std::optional<std::string>& serial, const std::optional<std::string>& stage,
                   bool json);

// The check of a --since value: a date or a UTC time ("" when it is one).
std::string checkSince(const std::string& text);

} // namespace kelmbench
