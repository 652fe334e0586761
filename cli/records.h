// A step's summary kept as a record in the records folder (--records DIR),
// beside the records of accept, so that history lists every run of the folder.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace kelmbench {

// Writes the summary, with the run's UTC start ("utc_start"), whole as
// SERIAL-TIME-COMMAND.json in the folder (SERIAL-TIME-COMMAND-2.json... when the
// name is taken), then its line in the folder's index. Its path; "" with `error`.
std::string keepSummary(const std::string& folder, nlohmann::ordered_json summary,
                        std::chrono::system_clock::time_point start, std::string& error);

} // namespace kelmbench
