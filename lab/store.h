// The lab's store in PostgreSQL: the records of every bench PC, each kept whole
// (jsonb) beside the tables that the lab's questions read: boards, runs, steps
// and measurements. All of it in the schema "kelm", which the program makes
// and migrates itself (kelm.schema_version).
//
// A record goes in in one transaction, keyed by its id (the SHA-256 of its
// bytes): pushed twice it is stored once, and a push cut off at any moment
// leaves either the whole record or none of it.
#pragma once

#include "core/records_index.h"
#include "core/verdict.h"
#include "lab/database.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelm::lab {

// One step of the schema: the statements that take it from the version before.
struct Migration
{
    int version;
    std::vector<std::string> statements;
};
const std::vector<Migration>& migrations();
inline constexpr const char* kSchema = "kelm";

// Makes the schema, or migrates it to the newest of `steps`, in one
// transaction that holds the schema's lock (two pushes at once migrate it
// once). A database whose schema is newer than the program knows is refused.
bool prepareSchema(Database& db, std::string& error);
bool prepareSchema(Database& db, const std::vector<Migration>& steps, std::string& error);
// The schema's version; 0 where there is none. nullopt on an error.
std::optional<int> schemaVersion(Database& db, std::string& error);

// A record as the tables hold it.
struct StoredRecord
{
    IndexEntry entry;
    std::optional<std::string> op; // the operator
    std::optional<std::int64_t> boardIndex;
    std::optional<std::string> planSha256, host, programVersion, driverSha256, commandLine;
    nlohmann::json steps = nlohmann::json::array();        // {position, name, command, verdict, attempts}
    nlohmann::json measurements = nlohmann::json::array(); // {position, attempt, name, value, unit, ...}
};
// A record's rows; nullopt, with `why`, when it is not a record. A command's
// summary is one step, named by its command, whose numeric figures are its
// measurements.
std::optional<StoredRecord> storedRecord(const nlohmann::json& record, IndexEntry entry, std::string& why);

struct PushCounts
{
    std::size_t pushed = 0;  // stored by this push
    std::size_t already = 0; // the database held them before
    std::size_t failed = 0;  // not in the database after it: the rest
};

struct PushOutcome
{
    PushCounts counts;
    std::size_t records = 0;           // *.json files found
    std::vector<std::string> problems; // "name: why" for each record that could not be pushed
    Failure failure = Failure::None;   // what ended the push early, if anything
    std::string error;                 // its words
};

// The records a push of `folder` would look at (its *.json files and those of the folders below it).
std::size_t recordCount(const std::string& folder);

// Pushes every record of `folder`, and of the folders below it, that the
// database does not hold yet. The folders' indexes spare reading the records
// already pushed. `note` gets a line for each record that cannot be pushed.
PushOutcome pushFolder(Database& db, const std::string& folder,
                       const std::function<void(const std::string&)>& note);

// The board's runs across stations and stages, newest first, as a records
// folder's index gives them (the path: the record's name in its folder).
bool boardHistory(Database& db, const std::string& serial, std::vector<IndexEntry>& runs, std::string& error);

struct YieldQuery
{
    std::optional<std::string> plan, stage;
    std::optional<std::string> since; // UTC text: boards whose first run is at or after it
};
struct YieldRow
{
    std::optional<std::string> plan, stage;
    std::uint64_t boards = 0;    // boards with a run of that plan and stage
    std::uint64_t firstPass = 0; // of them, those whose first such run passed (pass or marginal)
    double share() const
    {
        return boards ? static_cast<double>(firstPass) / static_cast<double>(boards) : 0.0;
    }
};
// First-pass yield, one row for each plan and stage that the query leaves.
bool firstPassYield(Database& db, const YieldQuery& query, std::vector<YieldRow>& rows, std::string& error);

struct TrendWeek
{
    std::string week; // its Monday, "YYYY-MM-DD" (UTC)
    std::uint64_t values = 0;
    double median = 0;
    std::optional<double> worst; // none for a measurement that is neither better higher nor lower
};
struct Trend
{
    std::optional<std::string> unit;
    // From the measurement's limits (a min_ limit: higher), else as compare judges it.
    plan::Better better = plan::Better::Lower;
    std::vector<TrendWeek> weeks;
};
// A measurement's median and worst per week, over the attempt that decided
// each step (its last).
bool measurementTrend(Database& db, const std::string& name, const std::optional<std::string>& plan,
                      Trend& trend, std::string& error);

} // namespace kelm::lab
