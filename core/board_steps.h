// The board's limits and the steps that the panel and kelm-bench take on it,
// one copy for both.
#pragma once

#include <cstdint>

namespace kelm {

// "Send Data", "Gen. Data" and "Read-Back Send" take at most this many bytes; it
// is also the stream's piece.
inline constexpr std::uint32_t kTransferMax = 0x2000000; // 32 MiB
// "Send Manual" takes at most this many bytes.
inline constexpr std::uint32_t kManualTransferMax = 0x8000; // 32 KiB
// The board's DMA buffer size, inclusive.
inline constexpr std::uint32_t kDmaSizeMin = 0x1000000;  // 16 MiB
inline constexpr std::uint32_t kDmaSizeMax = 0x20000000; // 512 MiB

constexpr std::uint32_t capTransfer(std::uint32_t bytes)
{
    return bytes > kTransferMax ? kTransferMax : bytes;
}

constexpr bool dmaSizeInRange(std::uint32_t size)
{
    // One unsigned test for both bounds.
    return size - kDmaSizeMin <= kDmaSizeMax - kDmaSizeMin;
}

// Before a transfer: stops the one in flight, if any, then resets the board.
void restartBoard(std::int32_t board = 0);
// The exit sequence: stops the board's logic and resets it, so that it is never
// left mid-transfer.
void stopAndReset(std::int32_t board = 0);

} // namespace kelm
