/*
 * Turns a run's status into the process exit code and its result into the printed line.
 */
#include "cli/summary.h"

namespace kelmbench {

int exitCode(Status status)
{
    switch (status) {
    case Status::Ok:
        return 0;
    case Status::Usage:
        return 2;
    case Status::NoBoard:
        return 3;
    default:
        return 1;
    }
}

std::string Summary::render(bool asJson) const
{
    if (!asJson) {
        const std::string& shown = words.empty() ? error() : words;
        return m_command + ": " + shown + "\n";
    }
    // The replace handler keeps dump from throwing on invalid UTF-8.
    return json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace kelmbench
