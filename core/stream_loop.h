// The stream's piece loop: a file of any length handed to the board in pieces of
// up to kStreamPieceMax bytes through one buffer, one piece each time the board
// reports its previous transfer done, then the exit sequence. Used by the panel's
// worker and by kelm-bench; each supplies the run request, the reads and the
// reports through a StreamClient.
#pragma once

#include "core/completion.h"

#include <cstdint>

namespace kelm {

inline constexpr std::uint32_t kStreamPieceMax = 0x2000000; // 32 MiB

class StreamClient
{
public:
    virtual ~StreamClient() = default;
    // The run request, read afresh at each of the loop's three tests.
    virtual bool running() = 0;
    // The data width flag for the next send (1: 16-bit data).
    virtual std::int32_t width() = 0;
    // Reads up to `bytes` bytes of the file, from where the last read ended, into
    // `to`: the count delivered (0 at the end of the file), or -1 on an error.
    virtual std::int64_t read(std::uint8_t* to, std::uint32_t bytes) = 0;
    // The send of a piece starts (the board was reset just before).
    virtual void sending() {}
    // Whether a send that gave `result` handed its piece to the board. Nothing
    // promises what a driver's SendData returns, so by default every result
    // does: the board's done report alone steers the stream.
    virtual bool sendTaken(std::int32_t) { return true; }
    // A piece of `bytes` bytes has been handed to the board; SendData gave `result`.
    virtual void pieceSent(std::uint32_t bytes, std::int32_t result) = 0;
    // The board has reported the piece in flight done: `bytes` of it completed,
    // the whole piece, or 0 when a stop of the board since its send cut it short.
    virtual void pieceDone(std::uint32_t) {}
    // The end of every turn: wait a moment (1 ms) before the board is asked again.
    virtual void pause() = 0;
    // How often someone else has stopped or reset the board so far; a stop while
    // a piece is in flight cuts it short. Nobody else: always 0.
    virtual std::uint32_t boardStops() { return 0; }
    // The driver's index of the board the stream runs on.
    virtual std::int32_t board() { return 0; }
};

enum class StreamEnd
{
    Normal,      // the length counted down, or the run request withdrawn
    ReadFailed,  // a read failed; nothing more was sent
    SendRefused, // SendData's result said the piece was refused (sendTaken); not counted
};

struct StreamResult
{
    StreamEnd end = StreamEnd::Normal;
    bool finished = false;          // the length was counted down, not withdrawn
    std::uint64_t completed = 0;    // bytes of the pieces that the board reported done
    std::uint32_t cutPieces = 0;    // pieces in flight when the board was stopped or reset
    bool cutAtEnd = false;          // one of them: the piece in flight when the loop ended
    std::uint32_t refusedPiece = 0; // the length of the piece that SendData refused
    std::int32_t refusedResult = 0; // and what SendData gave for it
};

// Streams `length` bytes of the client's file through `buffer` (at least
// kStreamPieceMax bytes) on board 0. The remaining count drops by the requested
// piece, whatever the read delivers. Every way out runs the exit sequence
// CloseLogic, InitBoard before returning: the board is never left
// mid-transfer.
StreamResult streamPieces(std::uint64_t length, std::uint8_t* buffer, StreamClient& client);

// The end of a stream loop: the piece still in flight is cut short by the exit
// sequence (CloseLogic, InitBoard on `board`), and the counts go into `result`.
void endStream(StreamResult& result, CompletionCount& count, std::int32_t board);

} // namespace kelm
