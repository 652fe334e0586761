// The stream with read-ahead (kelm-bench stream --read-ahead): while the board
// transfers one piece, the next one is read into a second buffer, so that the
// reads and the transfers overlap. The pieces, the reset before each send, the
// tests of the run request and the exit sequence are those of the piece loop
// (kelm::streamPieces); the piece in flight is never touched before the board
// reports it done.
//
// It asks two things of a driver that the piece loop does not: that a send may
// name either buffer, and that the driver has finished with a buffer once it
// reports the transfer done. Hence it is asked for, never the default.
#pragma once

#include "core/stream_loop.h"

#include <cstdint>

namespace fw {
class CFile;
}

namespace kelm {

// Reads `bytes` bytes of the file from `offset` into `to` in two halves at once,
// the second on a thread of its own that ends before the call returns: one core
// copies from the page cache at about half the rate of two, and the read-ahead
// stream's reads must keep up with the board. The count delivered (short only at
// the file's end), or -1 when either half failed.
std::int64_t readInTwo(const fw::CFile& file, std::uint64_t offset, std::uint8_t* to, std::uint32_t bytes);

// Streams `length` bytes of the client's file on the client's board through the two
// buffers (each at least kelm::kStreamPieceMax bytes), as kelm::streamPieces
// does through one. A read that fails while a piece is in flight ends the stream
// once the board has reported that piece done.
StreamResult streamReadAhead(std::uint64_t length, std::uint8_t* first, std::uint8_t* second,
                                   StreamClient& client);

} // namespace kelm
