// kelm-bench's patterns, by their names in the table of patterns (core/patterns.h):
// the panel's list (ramp32 .. aa55, file:PATH) and the ones that only kelm-bench
// has, made to find faults on the output lines (prbs, walk1, walk0).
#pragma once

#include "core/patterns.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kelm {

struct Pattern
{
    enum Kind
    {
        Row,  // a row of the panel's list (kelm::PatternRow)
        File, // the list's file row
        Prbs,
        Walk1,
        Walk0,
    };
    Kind kind = Row;
    int row = -1;     // Row: the list's row
    std::string path; // File: the file
    const TestPattern* entry = nullptr; // its row of the table of patterns
};

// nullopt for an unknown name.
std::optional<Pattern> parsePattern(const std::string& name);

// The names kelm-bench takes, for messages: "ramp32, ..., file:PATH".
const char* patternNames();

// PRBS-31 from `seed` over `length` bytes (a partial word at the end gets the
// sequence's next bytes), and the walking patterns over the whole elements of
// `length` bytes (32-bit, or 16-bit with `width16`; `zero`: walk0), as the table
// of patterns writes them.
void writePrbs31(std::uint8_t* buffer, std::uint32_t length, std::uint32_t seed);
void writeWalk(std::uint8_t* buffer, std::uint32_t length, bool width16, bool zero);

} // namespace kelm
