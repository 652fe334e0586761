// The transfer buffer's memory: the core's page buffer (core/page_buffer.h), on
// Linux a mapping of its own aligned to 2 MiB and offered to transparent huge
// pages, so that its first fill at start faults in a few dozen large pages
// instead of 16,384 small ones.
#pragma once

#include "core/page_buffer.h"

#include <cstddef>
#include <cstdint>

namespace kelm {

using TransferBuffer = PageBuffer;

// bytes of memory, zero or not yet touched; throws std::bad_alloc when none is
// left. Where huge pages are off or refused, the same memory comes in small pages.
// A buffer prepared for this size is taken first, once its pages are in.
TransferBuffer allocateTransferBuffer(std::size_t bytes);

// For the program's start: allocates a buffer of `bytes` now and has a thread of
// its own fault its pages in, while the window's toolkit starts on the other
// core, so that the first fill writes to memory that is there (a fresh 64 MiB
// fill is mostly page faults). The next allocateTransferBuffer(bytes) waits for
// that thread and takes the buffer; until then nothing else touches it. Does
// nothing while a prepared buffer waits; without memory or a thread, the buffer
// or its pages come later, on first use.
void prepareTransferBuffer(std::size_t bytes);

// For tests: from now on a buffer of more than `bytes` is not to be had, as on a
// system without the memory (allocateTransferBuffer throws std::bad_alloc);
// SIZE_MAX, as at start, sets no limit.
void limitTransferBuffers(std::size_t bytes);

} // namespace kelm
