#include "core/stream_loop.h"

#include "board/pci_kelm.h"
#include "core/board_steps.h"
#include "core/completion.h"

namespace kelm {

StreamResult streamPieces(std::uint64_t length, std::uint8_t* buffer, StreamClient& client)
{
    const std::int32_t board = client.board();
    StreamResult result;
    std::uint64_t remaining = length;
    // The piece last sent until the board reports it done; a stop of the board
    // by someone else since its send cuts it short.
    CompletionCount count;

    while (client.running()) {
        if (IsTransferDone(board) != 0) {
            if (count.busy()) {
                const std::uint64_t before = count.completed();
                count.reportedDone(client.boardStops());
                client.pieceDone(static_cast<std::uint32_t>(count.completed() - before));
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
                InitBoard(board);
                if (!client.running())
                    break;
                const std::uint32_t stops = client.boardStops();
                client.sending();
                const std::int32_t sendResult = SendData(board, client.width(), piece, buffer);
                if (!client.sendTaken(sendResult)) {
                    // Not handed over: not counted, and the stream ends.
                    result.refusedPiece = piece;
                    result.refusedResult = sendResult;
                    result.end = StreamEnd::SendRefused;
                    break;
                }
                count.sent(piece, stops);
                client.pieceSent(piece, sendResult);
            }
        }
        client.pause();
    }
    endStream(result, count, board);
    return result;
}

void endStream(StreamResult& result, CompletionCount& count, std::int32_t board)
{
    // Not reported done before the end: the exit sequence's stop cuts it short.
    result.cutAtEnd = count.busy();
    count.stopped();
    result.completed = count.completed();
    result.cutPieces = count.cut();
    stopAndReset(board);
}

} // namespace kelm
