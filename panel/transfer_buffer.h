// The transfer buffer's memory. On Linux the buffer is a mapping of its own,
// aligned to 2 MiB and offered to transparent huge pages, so that its first fill
// at start faults in a few dozen large pages instead of 16,384 small ones.
// Elsewhere it is a plain allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kelm {

struct TransferBufferDeleter
{
    std::size_t bytes = 0; // what was allocated (on Linux: the whole mapping)
    void operator()(std::uint8_t* buffer) const noexcept;
};

using TransferBuffer = std::unique_ptr<std::uint8_t[], TransferBufferDeleter>;

// bytes of memory, not yet touched; throws std::bad_alloc when none is left.
// Where huge pages are off or refused, the same memory comes in small pages.
TransferBuffer allocateTransferBuffer(std::size_t bytes);

} // namespace kelm
