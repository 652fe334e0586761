// The bitness of a Windows DLL, read from its PE header, so that a DLL that the
// system will not load into this program can be named with the program to take.
// No system call here: the file is read through the caller's function, so the
// header's checks run (and are tested) on any system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kelm::board {

// Reads `size` bytes at `offset` of the file into `into`; false when they are
// not all there. A header may name an offset up to 2 GiB and a little beyond.
using ReadAt = std::function<bool(std::uint64_t offset, void* into, std::size_t size)>;

// 32 or 64 for a PE file of that bitness, 0 for any other file: the DOS header
// ("MZ", 64 bytes), the PE signature at its e_lfanew, and the optional header's
// magic after the 20-byte file header (0x10B: PE32, 0x20B: PE32+).
int peBitness(const ReadAt& readAt);

} // namespace kelm::board
