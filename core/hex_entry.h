#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelm {

// The panel's reading of a typed length or size: what the C library's strtoul
// in base 16 gives where unsigned long has 32 bits. Leading blanks skipped, an
// optional sign (a minus negates modulo 2^32), an optional "0x", digits up to
// the first non-digit; beyond 32 bits 0xFFFFFFFF; nothing convertible 0.
std::uint32_t hexEntryValue(std::string_view text);

// "0x2000000".
std::string hex(std::uint64_t value);
// "0x0000abcd".
std::string hexWord(std::uint32_t word);

} // namespace kelm
