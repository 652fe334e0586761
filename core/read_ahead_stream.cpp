#include "core/read_ahead_stream.h"

#include "board/pci_kelm.h"
#include "core/board_steps.h"
#include "core/completion.h"

#include "fw/file.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace kelm {

std::int64_t readInTwo(const fw::CFile& file, std::uint64_t offset, std::uint8_t* to, std::uint32_t bytes)
{
    // Below this a thread costs more than it saves.
    constexpr std::uint32_t kLeastHalf = 1u << 20;
    if (bytes < 2 * kLeastHalf)
        return file.ReadAt(offset, to, bytes);
    const std::uint32_t first = (bytes / 2) & ~0xFFFu; // the halves meet on a page boundary
    std::int64_t second = -1;
    const auto readSecond = [&] { second = file.ReadAt(offset + first, to + first, bytes - first); };
    std::thread other;
    try {
        other = std::thread(readSecond);
    } catch (const std::system_error&) {
        readSecond(); // no thread to be had: one after the other
    }
    const std::int64_t got = file.ReadAt(offset, to, first);
    if (other.joinable())
        other.join();
    if (got < 0 || second < 0)
        return -1;
    if (got < static_cast<std::int64_t>(first))
        return got; // the file ends in the first half
    return got + second;
}

StreamResult streamReadAhead(std::uint64_t length, std::uint8_t* first, std::uint8_t* second,
                                   StreamClient& client)
{
    const std::int32_t board = client.board();
    StreamResult result;
    std::uint8_t* const buffers[2] = {first, second};
    std::uint64_t remaining = length;
    CompletionCount count;

    // The buffer that holds (or gets) the next piece; the other one holds the
    // piece in flight, if any.
    int next = 0;
    bool nextRead = false; // the next piece is in buffers[next]
    std::uint32_t nextBytes = 0;
    bool readFailed = false;
    bool atEnd = false; // nothing remains to be read

    while (client.running()) {
        if (!nextRead && !readFailed && !atEnd) {
            // Read while the board transfers the piece in flight. The remaining
            // count drops by the requested piece, whatever the read delivers.
            if (remaining == 0) {
                atEnd = true;
            } else {
                const auto piece =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, kStreamPieceMax));
                remaining -= piece;
                const std::int64_t delivered = client.read(buffers[next], piece);
                if (delivered < 0) {
                    readFailed = true;
                } else {
                    nextBytes = static_cast<std::uint32_t>(delivered);
                    nextRead = true;
                }
            }
            continue; // the run request is tested again after every read
        }

        if (IsTransferDone(board) != 0) {
            if (count.busy()) {
                const std::uint64_t before = count.completed();
                count.reportedDone(client.boardStops());
                client.pieceDone(static_cast<std::uint32_t>(count.completed() - before));
            }
            if (readFailed) {
                result.end = StreamEnd::ReadFailed;
                break;
            }
            if (atEnd) {
                result.finished = true;
                break;
            }
            nextRead = false;
            if (nextBytes != 0) {
                // The reset comes directly before the send, as in the piece loop.
                InitBoard(board);
                if (!client.running())
                    break;
                const std::uint32_t stops = client.boardStops();
                client.sending();
                const std::int32_t sendResult = SendData(board, client.width(), nextBytes, buffers[next]);
                if (!client.sendTaken(sendResult)) {
                    result.refusedPiece = nextBytes;
                    result.refusedResult = sendResult;
                    result.end = StreamEnd::SendRefused;
                    break;
                }
                count.sent(nextBytes, stops);
                client.pieceSent(nextBytes, sendResult);
                next ^= 1; // the piece just sent stays untouched until its done report
            }
            continue;
        }
        client.pause();
    }
    endStream(result, count, board);
    return result;
}

} // namespace kelm
