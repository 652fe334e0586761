// What the commands that answer a question print (history, lab): the answer
// as a table of words or as JSON, in place of a summary; or, when there is no
// answer, the summary of why, as every other command ends.
#pragma once

#include "cli/summary.h"
#include "core/records_index.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kelmbench {

struct Listing
{
    Status status = Status::Ok;
    std::string error;
    std::string out;                // standard output
    std::vector<std::string> notes; // lines for standard error, as they came
};

// A listing that failed: the summary of `command` (and its `action`, as lab has)
// with the status and error.
Listing failedListing(const std::string& command, Status status, const std::string& error, bool json);
Listing failedListing(const std::string& command, const std::string& action, Status status,
                      const std::string& error, bool json);

// Rows of words in columns, the first row the headings; a null or empty cell is "-".
class WordTable
{
public:
    explicit WordTable(std::vector<std::string> headings);
    void add(std::vector<std::string> row);
    std::string text() const;
    std::size_t rows() const { return m_rows.size() - 1; }

private:
    std::vector<std::vector<std::string>> m_rows;
};

// Runs as history lists them: a JSON array (their sizes too, `withSize`), or a
// table of words whose last column is the record's file name (or, without
// one, its id's beginning); "" for no runs in words.
std::string runsText(const std::vector<kelm::IndexEntry>& runs, bool json, bool withSize);

// The text of a JSON value as it is printed: bytes that are not UTF-8 as U+FFFD.
std::string jsonText(const nlohmann::ordered_json& value);
// A name as words show it, never obeyed: its control characters (a terminal's
// escapes among them) as '?'.
std::string shown(std::string text);
// "-" for none.
std::string orDash(const std::optional<std::string>& text);

} // namespace kelmbench
