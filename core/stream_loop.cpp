#include "stream_loop.h"

#include "pci_kelm.h"

namespace kelm {

StreamResult streamPieces(std::uint64_t length, std::uint8_t* buffer, StreamClient& client)
{
    StreamResult result;
    std::uint64_t remaining = length;
    // The piece last sent, until the board reports it done, and the count of the
    // board's stops when it was sent: a stop since then cut it short.
    std::uint32_t inFlight = 0;
    std::uint32_t stopsAtSend = 0;

    while (client.running()) {
        if (IsTransferDone(0) != 0) {
            if (inFlight != 0) {
                if (client.boardStops() != stopsAtSend)
                    ++result.cutPieces;
                else
                    result.completed += inFlight;
                inFlight = 0;
            }

            std::uint32_t piece;
            if (remaining > kStreamPieceMax) {
                piece = kStreamPieceMax;
                remaining -= kStreamPieceMax;
            } else if (remaining == 0) {
                result.finished = true;
                break;
            } else {
                piece = static_cast<std::uint32_t>(remaining);
                remaining = 0;
            }

            // The file is read before the board is reset; the reset comes directly before the send.
            if (client.running()) {
                const std::int64_t delivered = client.read(buffer, piece);
                if (delivered < 0) {
                    result.end = StreamEnd::ReadFailed;
                    break;
                }
                piece = static_cast<std::uint32_t>(delivered);
            }

            if (piece != 0) {
                InitBoard(0);
                if (!client.running())
                    break;
                stopsAtSend = client.boardStops();
                if (SendData(0, client.width(), piece, buffer) == 0) {
                    // Not handed over: not counted, and the stream ends.
                    result.refusedPiece = piece;
                    result.end = StreamEnd::SendRefused;
                    break;
                }
                inFlight = piece;
                client.pieceSent(piece);
            }
        }
        client.pause();
    }
    // Not reported done before the end: the exit sequence's stop cuts it short.
    if (inFlight != 0)
        ++result.cutPieces;

    // Exit sequence: stop and reset the board.
    CloseLogic(0);
    InitBoard(0);
    return result;
}

} // namespace kelm
