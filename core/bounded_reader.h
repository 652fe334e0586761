// What every reader of logs, records, plans and indexes holds to, so that no
// file, however it was made, can make a reader take memory or time out of
// proportion to what it shows: a line longer than a bound is no row (only its
// length is kept, never its bytes), and JSON nested deeper than a bound, or with
// more members in one object than a bound, is refused before it is parsed.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelm {

struct ReadBounds
{
    // The longest row: far above the longest that a run writes (a summary with
    // every bucket of its three histograms is some tens of KiB).
    std::size_t maxLineBytes = std::size_t{1} << 20;
    // The deepest nesting: a run's rows go 5 deep, a record a few more.
    std::size_t maxDepth = 64;
    // The most members of one object: an ordered object finds a key by
    // searching its members, so its parse takes the square of their number.
    std::size_t maxMembers = 4096;
    // The largest document read whole (a plan's record, which holds its steps'
    // logs: a day's soak logged every second is some 17 MB; parsed, a document
    // takes about seven times its size).
    std::size_t maxDocumentBytes = std::size_t{32} << 20;
    // The most values in one text (every member and element counts): a parsed
    // value takes some tens of bytes, however few its text has ("{}," makes an
    // object of 64 bytes from 3), so that bytes alone do not bound memory. A
    // day's soak logged every second is under a million.
    std::size_t maxValues = 2'000'000;
};

// Splits bytes, fed in pieces of any size, into lines ended by '\n'. Holds at
// most maxLineBytes of a line: memory does not grow with a line's length.
class BoundedLineReader
{
public:
    struct Line
    {
        std::uint64_t number = 0; // from 1
        std::string_view text;    // the line without its '\n'; empty when tooLong
        std::uint64_t bytes = 0;  // its length, also when tooLong
        bool tooLong = false;     // longer than maxLineBytes: its bytes were not kept
        bool ended = true;        // false for a last line without its '\n'
    };
    using Each = std::function<void(const Line&)>;

    explicit BoundedLineReader(std::size_t maxLineBytes = ReadBounds{}.maxLineBytes);

    // Calls `each` for every line that these bytes end.
    void feed(const char* data, std::size_t size, const Each& each);
    // At the end of the input: calls `each` for a last line without its '\n'.
    void finish(const Each& each);

    std::size_t maxLineBytes() const { return m_max; }

private:
    void deliver(const Each& each, bool ended);

    const std::size_t m_max;
    std::string m_line;
    std::uint64_t m_bytes = 0; // of the line under way, kept or not
    std::uint64_t m_number = 0;
};

// Why JSON text is refused before it is parsed (nested deeper than maxDepth, an
// object of more than maxMembers, more than maxValues in all), or empty when it is within the bounds; its
// length is the caller's to bound.
std::string jsonShapeError(std::string_view text, const ReadBounds& bounds = {});

// JSON text parsed within the bounds, or why it was not.
struct BoundedJson
{
    nlohmann::ordered_json value; // null unless ok()
    std::string error;            // e.g. "nested deeper than 64 levels"; empty when parsed
    bool refused = false;         // by a bound, before any parsing (else the text is not JSON)
    bool ok() const { return error.empty(); }
};
BoundedJson parseBoundedJson(std::string_view text, const ReadBounds& bounds = {});
// The same for a whole document, up to maxDocumentBytes instead of a line's bound.
BoundedJson parseBoundedDocument(std::string_view text, const ReadBounds& bounds = {});

// A byte count in words: "1 MiB", "200 MB" is "209715200 bytes".
std::string byteSizeWords(std::uint64_t bytes);

} // namespace kelm
