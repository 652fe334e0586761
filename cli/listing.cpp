/*
 * Builds the text that answering commands print: a failure's summary, JSON, or a table aligned by
 * characters. WordTable cleans cells as they are added and measures columns only in text(), once
 * the rows are known.
 */
#include "cli/listing.h"

#include <algorithm>

namespace kelmbench {

namespace {

// Columns as a terminal shows them: one per character, not per byte.
std::size_t widthOf(const std::string& text)
{
    // Skips UTF-8 continuation bytes (10xxxxxx): "é" is two bytes, 0xC3 0xA9, and counts as one.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

} // namespace

Listing failedListing(const std::string& command, Status status, const std::string& error, bool json)
{
    return failedListing(command, "", status, error, json);
}

Listing failedListing(const std::string& command, const std::string& action, Status status,
                      const std::string& error, bool json)
{
    Summary summary(command);
    if (!action.empty())
        summary.fields["action"] = action;
    summary.raise(status, error);
    Listing listing;
    listing.status = summary.status();
    listing.error = error;
    listing.out =
        json ? summary.render(true) : command + (action.empty() ? "" : " " + action) + ": " + error + "\n";
    return listing;
}

WordTable::WordTable(std::vector<std::string> headings)
{
    // The headings row is there from the start, so text() can use front() and rows() can subtract
    // one.
    m_rows.push_back(std::move(headings));
}

void WordTable::add(std::vector<std::string> row)
{
    // Cleaning before storing keeps a line break in a cell from splitting its row.
    for (std::string& cell : row)
        cell = cell.empty() ? std::string(1, '-') : shown(std::move(cell));
    m_rows.push_back(std::move(row));
}

std::string WordTable::text() const
{
    // The headings fix the number of columns: extra cells are dropped, and short rows are allowed.
    std::vector<std::size_t> widths(m_rows.front().size(), 0);
    for (const auto& row : m_rows)
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], widthOf(row[c]));
    std::string out;
    for (const auto& row : m_rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
            line += row[c];
            // The last cell gets no padding. Elsewhere a 2-wide cell in a 6-wide column gets 4 + 2
            // spaces; the subtraction cannot wrap, as widths holds the maximum.
            if (c + 1 < row.size())
                line += std::string(widths[c] - widthOf(row[c]) + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}

std::string runsText(const std::vector<kelm::IndexEntry>& runs, bool json, bool withSize)
{
    if (json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const kelm::IndexEntry& e : runs)
            array.push_back(kelm::entryJson(e, withSize));
        return jsonText(array);
    }
    if (runs.empty())
        return {};
    WordTable table({"UTC start", "Serial", "Part", "Stage", "Station", "Plan", "Verdict", "Record"});
    // A run without a plan shows its command in that column.
    for (const kelm::IndexEntry& e : runs)
        table.add({e.utcStart, orDash(e.serial), orDash(e.part), orDash(e.stage), orDash(e.station),
                   e.plan ? *e.plan + (e.planVersion ? " (" + *e.planVersion + ")" : "") : e.command,
                   e.verdict, e.path.empty() ? e.id.substr(0, 12) : e.path});
    return table.text();
}

std::string jsonText(const nlohmann::ordered_json& value)
{
    // The library's default handler would throw on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string shown(std::string text)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative, and UTF-8
    // letters would turn into '?'.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

std::string orDash(const std::optional<std::string>& text)
{
    return text && !text->empty() ? *text : "-";
}

} // namespace kelmbench
