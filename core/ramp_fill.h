// The start-up ramp written on every core: the first fill of a fresh 64 MiB
// buffer is mostly page faults, and each core takes the faults of its own part.
// The threads end before the call returns.
#pragma once

#include <cstdint>

namespace kelm {

// The same bytes as writeByteRamp (byte i = i mod 256 below `length`), written by
// `threads` threads (0: one for each core). The parts start on 2 MiB boundaries,
// so that no huge page is shared by two threads; a length below two parts, or a
// single thread, is written on the calling thread alone.
void writeByteRampOnAllCores(std::uint8_t* buffer, std::uint32_t length, unsigned threads = 0);

} // namespace kelm
