// The transfer buffer's generated patterns, one function per algorithm, shared by
// the panel's "Gen. Data", "Send Manual" and start-up ramp and by kelm-bench.
#pragma once

#include <cstdint>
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

// kelm-bench's names of the rows, in row order ("file" takes a path after a colon).
inline constexpr const char* kPatternNames[kPatternRowCount] = {"ramp32", "ramp16", "ramp8", "ff",
                                                                "00",     "file",   "aa55"};

// The row of a name of kPatternNames, or -1.
int patternRowByName(std::string_view name);

// Writes the whole elements of a generated row (0 to 4 and 6) into the first
// `length` bytes, element k least significant byte first. A partial element at
// the end and every byte from `length` on keep their contents. false, and
// nothing written, for any other row (the file row included).
bool writePattern(std::uint8_t* buffer, std::uint32_t length, int row);

// The start-up pattern: byte i = i mod 256 for every i below `length`.
void writeByteRamp(std::uint8_t* buffer, std::uint32_t length);

// The file row: reads the first bytes of an opened file, at most `length` of
// them, into the buffer. The bytes read, or -1 when a read failed (what was read
// stays). A file shorter than `length` leaves the rest of the buffer as it was.
std::int64_t readPatternFile(fw::CFile& file, std::uint8_t* buffer, std::uint32_t length);

} // namespace kelm
