// Memory for transfer buffers: page-aligned, and on Linux a mapping of its own
// on a 2 MiB boundary offered to transparent huge pages. A driver's DMA wants
// page-aligned memory, and the kernel's copy from the page cache runs at a
// fraction of its speed into a buffer that starts a few bytes past a 64-byte
// boundary, as memory from new[] or malloc does. The panel's buffer, kelm-bench's
// buffers, the benchmark's and the tests' all come from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kelm {

// The size of a transparent huge page on x86-64 and of the common arm64 setup.
inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
// Every buffer starts on a boundary of at least this many bytes.
inline constexpr std::size_t kPageBufferAlignment = 4096;

struct PageBufferDeleter
{
    std::size_t bytes = 0; // what was allocated (on Linux: the whole mapping)
    void operator()(std::uint8_t* buffer) const noexcept;
};

using PageBuffer = std::unique_ptr<std::uint8_t[], PageBufferDeleter>;

// `bytes` of memory, zero or not yet touched, starting on a page boundary (on
// Linux on a 2 MiB boundary); throws std::bad_alloc when none is left. Where
// huge pages are off or refused, the same memory comes in small pages. Under
// AddressSanitizer it is an aligned allocation of the allocator's, whose guard
// zones catch a write past its end that a mapping's neighbour might not.
PageBuffer allocatePageBuffer(std::size_t bytes);

// Writes one byte in each small page, so that every page is in memory before a
// measured or timed use: zero, as the pages come.
void touchPages(std::uint8_t* buffer, std::size_t bytes);

} // namespace kelm
