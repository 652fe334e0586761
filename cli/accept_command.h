// kelm-bench accept PLAN and compare A B: the acceptance plan run on the board,
// its record and JUnit XML; two records (or logs) side by side. Each prints its
// own summary and gives the exit status (see the README's table of statuses).
#pragma once

#include "cli/options.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kelmbench {

// The commands of the table that give their own summary and exit status.
int runAccept(const kelm::StepContext& context, const CommandLine& line);
int runCompare(const kelm::StepContext& context, const CommandLine& line);

// A record of `accept` (one JSON document), or a log of --log read as
// {"header", "summary"}; null, with `error`, when the file cannot be read or is neither.
nlohmann::ordered_json readRecordOrLog(const std::string& path, std::string& error);

// Whether a document read by readRecordOrLog is a record of `accept`.
bool isPlanRecord(const nlohmann::ordered_json& document);

} // namespace kelmbench
