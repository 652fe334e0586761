// The transfer buffer's test patterns, in one table: the rows of the panel's
// pattern lists ("Gen. Data", "Send Manual"), the names kelm-bench takes, and the
// patterns only kelm-bench has, made to find faults on the output lines. Each row
// says how the pattern is made and stored and what it cannot find.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fw {
class CFile;
}

namespace kelm {

// Rows of the pattern lists (IDC_DATA_TYPE holds all seven, IDC_MANUAL_TYPE rows 0 to 4).
enum PatternRow : int
{
    RowInc32 = 0,
    RowInc16 = 1,
    RowInc8 = 2,
    RowFillOnes = 3,
    RowFillZeros = 4,
    RowFile = 5,
    RowAA55 = 6,
};
inline constexpr int kPatternRowCount = 7;

// What a run gives a pattern beside the buffer and its length.
struct PatternOptions
{
    bool width16 = false;   // 16-bit words (kelm-bench's --width16)
    std::uint32_t seed = 1; // of a pseudo-random pattern, 1 to kPrbsSeedMax
};

inline constexpr std::uint32_t kPrbsSeedMax = 0x7FFFFFFF; // PRBS-31 seeds are 1 to 2^31-1

// How a pattern's bytes reach the buffer; each generated row names its own, and
// a pattern that does not have the shape a store needs does not compile.
enum class PatternStore
{
    Counting, // a ramp: vectors whose lanes count up, element k being k
    Periodic, // a byte image that repeats every 16 bytes: one vector stored again and again
    Constant, // one byte everywhere: memset
    Elements, // element by element
    Stream,   // its generator writes the bytes in order
    File,     // a file's first bytes, read by readPatternFile: no generator
};

// Writes the pattern over the whole elements of the first `length` bytes,
// element k least significant byte first; a partial element at the end (Stream:
// none, it writes every byte) and every byte from `length` on keep their contents.
using PatternWriter = void (*)(std::uint8_t* buffer, std::uint32_t length, const PatternOptions& options);

struct TestPattern
{
    int row;             // in the panel's pattern lists; -1: kelm-bench's own
    const char* name;    // kelm-bench's name ("file" takes a path after a colon)
    const char* label;   // the panel's label; nullptr: kelm-bench's own
    bool manual;         // also in "Send Manual"'s list
    unsigned width;      // element width in bytes (walk1 and walk0: 2 with width16)
    PatternStore store;  // how it is written
    PatternWriter write; // nullptr for the file
    const char* blindTo; // what it cannot find on the output lines
};

// Every pattern: the panel's rows in row order, then kelm-bench's own.
std::span<const TestPattern> testPatterns();

// The pattern of that kelm-bench name, or of that row of the panel's lists; nullptr for none.
const TestPattern* patternNamed(std::string_view name);
const TestPattern* patternAtRow(int row);

// The row of a kelm-bench name of the panel's lists, or -1.
int patternRowByName(std::string_view name);

// The names kelm-bench takes, for its help and its messages: "ramp32, ..., walk0 or file:PATH".
const std::string& patternNameList();

// The patterns as the documentation's table shows them (Markdown).
std::string patternTable();

// Writes row `row` (0 to 4 and 6) over the first `length` bytes as its table
// entry says. false, and nothing written, for any other row (the file row included).
bool writePattern(std::uint8_t* buffer, std::uint32_t length, int row);

// The start-up pattern: byte i = i mod 256 for every i below `length`.
void writeByteRamp(std::uint8_t* buffer, std::uint32_t length);

// The file row: reads the first bytes of an opened file, at most `length` of
// them, into the buffer. The bytes read, or -1 when a read failed (what was read
// stays). A file shorter than `length` leaves the rest of the buffer as it was.
std::int64_t readPatternFile(fw::CFile& file, std::uint8_t* buffer, std::uint32_t length);

// Round k of a run of a pseudo-random pattern starts from seed + k, kept within 1 to kPrbsSeedMax.
std::uint32_t seedOfRound(std::uint32_t seed, std::uint64_t round);

} // namespace kelm
