// A bench PC's records folder: every record kelm-bench keeps (an acceptance
// plan's record, or a command's summary) is one *.json file in it, and
// index.jsonl holds one JSON line per record, so that a board's history is
// read without opening every record.
//
// The index is only ever appended to, one whole line in one write: a crash or a
// full disk can leave at most a last line without its newline, which no reader
// counts, and the next append starts on a line of its own. `history --rebuild`
// makes it again from the records.
#pragma once

#include "core/bounded_reader.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm {

inline constexpr const char* kIndexName = "index.jsonl";
// Longer lines are not index lines: one is a few hundred bytes.
inline constexpr std::size_t kIndexLineMax = 64 * 1024;
// Larger files are not read as records: the largest document that any reader
// reads whole (core/bounded_reader.h).
inline constexpr std::uint64_t kRecordMaxBytes = ReadBounds{}.maxDocumentBytes;

// One run, as its index line holds it. Null identity fields stay null.
struct IndexEntry
{
    std::string id; // the SHA-256 of the record's bytes, lowercase hexadecimal
    std::optional<std::string> serial, part, stage, station, plan, planVersion;
    std::string command;  // "accept" for a plan's record, else the command whose summary it is
    std::string verdict;  // pass, marginal, fail, error, aborted
    std::string utcStart; // "YYYY-MM-DDTHH:MM:SS.mmmZ"
    std::string path;     // the record's file name in the folder
    std::uint64_t size = 0;

    bool operator==(const IndexEntry&) const = default;
};

// The verdict that a command's summary status stands for: ok is pass;
// below-limit and mismatch fail; stopped is aborted; the others are errors.
std::string verdictOfStatus(std::string_view status);

// The index entry of a record: its identity ("dut"), plan ("plan": name,
// version), verdict (or a summary's status), command and UTC start (a plan's
// top-level "utc_start", else the lab record's "lab"."utc_start"). nullopt, with `why`, when it
// is not a record.
std::optional<IndexEntry> indexEntryOf(const nlohmann::json& record, std::string id, std::string path,
                                       std::uint64_t size, std::string& why);
// A record's bytes as JSON: nullopt, with `why`, when they are not JSON or nest
// deeper than a record does.
std::optional<nlohmann::json> parseRecord(std::string_view bytes, std::string& why);
// The SHA-256 of a record's bytes: its id.
std::string recordId(std::string_view bytes);
// The same from the record's bytes (its id is their SHA-256).
std::optional<IndexEntry> indexEntryOfBytes(std::string_view bytes, std::string path, std::string& why);

// The entry as one index line, newline included.
std::string indexLine(const IndexEntry& entry);
// The entry as JSON: {"id", "serial", "part", "stage", "station", "plan",
// "plan_version", "command", "verdict", "utc_start", "path"} and, `withSize`, "size".
nlohmann::ordered_json entryJson(const IndexEntry& entry, bool withSize = true);

struct IndexRead
{
    std::vector<IndexEntry> entries; // in the index's order
    std::size_t skipped = 0;         // lines that are not index lines (a cut last line not among them)
    bool cutLastLine = false;        // the index ends in a line without its newline
};
// Reads an index's bytes; never fails, whatever they hold.
IndexRead parseIndex(std::string_view bytes);

// The folder's index; a folder without one has an empty index. false, with
// `error`, when the folder or its index cannot be read.
bool readIndex(const std::string& folder, IndexRead& out, std::string& error);

// Appends the entry's line to the folder's index (made when missing), and puts
// it on the disk. false, with `error`, when it could not be written whole; a
// part line written then is never counted.
bool appendToIndex(const std::string& folder, const IndexEntry& entry, std::string& error);

// Puts a record just written whole at `path` (these bytes) into the index of
// the folder it is in. false, with `error`, when it is not a record or its line
// could not be appended.
bool indexRecord(const std::string& path, std::string_view bytes, std::string& error);

// The folder's records: the regular *.json files in it (not below it), by name.
std::vector<std::string> recordNames(const std::string& folder, std::string& error);

// Reads a record file (a regular file of at most kRecordMaxBytes); false, with `error`.
bool readRecordFile(const std::string& path, std::string& bytes, std::string& error);

struct RebuildOutcome
{
    std::size_t records = 0;          // indexed
    std::vector<std::string> refused; // "name: why", for each *.json that is not a record
    std::string error;                // the index could not be written
};
// Makes the index again from the folder's records, in the order of their UTC
// start, and puts it in place of the old one whole (a new file renamed over it).
RebuildOutcome rebuildIndex(const std::string& folder);

// "2024-05-01" (UTC midnight) or "2024-05-01T12:30[:00[.000]][Z]" as the index's
// UTC text; nullopt when it is neither.
std::optional<std::string> utcSince(std::string_view text);

// A JSON object's text member; none when it is missing or not text.
std::optional<std::string> textMember(const nlohmann::json& object, const char* key);

// Whether a folder is at the path (UTF-8 on every system).
bool isFolder(const std::string& path);

// The folder's path joined with a name in it, with the system's separator.
std::string pathInFolder(const std::string& folder, const std::string& name);

} // namespace kelm
