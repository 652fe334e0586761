#include "stream_loop.h"

#include "pci_kelm.h"

namespace kelm {

StreamEnd streamPieces(std::uint64_t length, std::uint8_t* buffer, StreamClient& client)
{
    std::uint64_t remaining = length;
    StreamEnd end = StreamEnd::Stopped;
    while (client.running()) {
        if (IsTransferDone(0) != 0) {
            std::uint32_t piece;
            if (remaining > kStreamPieceMax) {
                piece = kStreamPieceMax;
                remaining -= kStreamPieceMax;
            } else if (remaining == 0) {
                end = StreamEnd::Done;
                break;
            } else {
                piece = static_cast<std::uint32_t>(remaining);
                remaining = 0;
            }

            // The file is read before the board is reset; the reset comes directly before the send.
            if (client.running()) {
                const std::int64_t delivered = client.read(buffer, piece);
                if (delivered < 0) {
                    end = StreamEnd::ReadFailed;
                    break;
                }
                piece = static_cast<std::uint32_t>(delivered);
            }

            if (piece != 0) {
                InitBoard(0);
                if (!client.running())
                    break;
                SendData(0, client.width(), piece, buffer);
                client.pieceSent(piece);
            }
        }
        client.pause();
    }

    // Exit sequence: stop and reset the board.
    CloseLogic(0);
    InitBoard(0);
    return end;
}

} // namespace kelm
