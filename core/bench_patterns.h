// kelm-bench's patterns: the panel's list (ramp32 .. aa55, file:PATH) and the
// ones that only kelm-bench has, made to find faults on the output lines:
//   prbs   PRBS-31 (x^31 + x^28 + 1): bit n of the sequence is bit n-31 XOR bit
//          n-28; bits 0 to 30 are the seed's, least significant first. The bits
//          are packed least significant first, 32 to a word (16 with --width16;
//          in the buffer the bytes are the same).
//   walk1  word k is 1 << (k mod 32), or 1 << (k mod 16) on 16-bit words.
//   walk0  the complement of walk1.
#pragma once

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
};

// nullopt for an unknown name.
std::optional<Pattern> parsePattern(const std::string& name);

// The names kelm-bench takes, for messages: "ramp32, ..., file:PATH".
const char* patternNames();

inline constexpr std::uint32_t kPrbsSeedMax = 0x7FFFFFFF; // seeds are 1 to 2^31-1

// Writes `length` bytes of the PRBS-31 sequence started from `seed`. A partial
// word at the end gets the sequence's next bytes.
void writePrbs31(std::uint8_t* buffer, std::uint32_t length, std::uint32_t seed);

// Writes the walking pattern over the whole elements of `length` bytes (32-bit,
// or 16-bit with `width16`); `zero`: walk0.
void writeWalk(std::uint8_t* buffer, std::uint32_t length, bool width16, bool zero);

// Round k of a run starts from seed + k, kept within 1 to 2^31-1.
std::uint32_t seedOfRound(std::uint32_t seed, std::uint64_t round);

} // namespace kelm
