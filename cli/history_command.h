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

struct HistoryOptions
{
    std::string records = "."; // --records DIR
    std::optional<std::string> serial, stage;
    std::optional<std::string> since; // as the index's UTC text
    bool rebuild = false;
};

// history's own options on `command`.
void defineHistoryOptions(CLI::App& command, HistoryOptions& options);

Listing runHistory(const HistoryOptions& options, bool json);

// The check of a --since value: a date or a UTC time ("" when it is one).
std::string checkSince(const std::string& text);

} // namespace kelmbench
