// kelm-bench lab: the lab's PostgreSQL database. push loads a records folder's
// records that the database does not hold yet; history, yield and trend ask it
// the lab's questions. Linux only: the Windows build says so and does nothing.
#pragma once

#include "cli/listing.h"

#include <functional>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace kelmbench {

struct LabOptions
{
    std::string action; // "push", "history", "yield" or "trend"
    std::string db;     // a URL or connection string (libpq's)
    std::string from = ".";
    std::string serial;
    std::optional<std::string> plan, stage;
    std::optional<std::string> since; // as UTC text
    std::string measurement;
};

// lab's own options and its four actions on `command`.
void defineLabOptions(CLI::App& command, LabOptions& options);

// `timeout`: each wait for the server; `stop`: tested while waiting; `note`:
// a line for standard error, as it comes.
Listing runLab(const LabOptions& options, bool json, double timeout, const std::function<bool()>& stop,
               const std::function<void(const std::string&)>& note);

} // namespace kelmbench
