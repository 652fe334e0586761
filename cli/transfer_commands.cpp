// send and stream: transfers whose rates are the board's, counted from the
// transfers it reported done.
#include "cli/commands.h"

#include "board/pci_kelm.h"
#include "cli/done_wait.h"
#include "cli/platform.h"
#include "cli/progress.h"
#include "cli/read_ahead_stream.h"
#include "cli/session.h"
#include "core/board_steps.h"
#include "core/completion.h"
#include "core/file_message.h"
#include "core/hex_entry.h"
#include "core/rate.h"
#include "core/run_log.h"
#include "core/stream_loop.h"
#include "fw/file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace kelmbench {

namespace {

using Clock = std::chrono::steady_clock;

// The run's sends counted by what they returned, as the log's summary counts them.
void noteSendResult(Summary& summary, std::int32_t result)
{
    summary.fields["send_result"] = {{std::to_string(result), 1}};
}

void sendOnce(const Options& o, std::uint32_t length, std::uint8_t* buffer, Summary& summary)
{
    kelm::RateClock clock;
    Progress progress(clock);
    clock.start();
    kelm::restartBoard();
    const std::int32_t sendResult = SendData(0, o.width16 ? 1 : 0, length, buffer);
    // Judged only by a declared convention: else the done report (or the time
    // limit) tells what became of the transfer.
    if (!sendTaken(o.sendOk, sendResult)) {
        InitBoard(0);
        noteSendResult(summary, sendResult);
        summary.raise(Status::Failed,
                      "the board refused the transfer: " + refusalWords("SendData", sendResult, o.sendOk));
        return;
    }
    const WaitEnd end = waitForDone(o.timeout, [&] { progress.show(0, length); });
    const double seconds = clock.elapsedSeconds();
    progress.clear();
    if (end != WaitEnd::Done)
        kelm::stopAndReset(); // never left mid-transfer
    const std::uint64_t bytes = end == WaitEnd::Done ? length : 0;
    summary.addRate(bytes, seconds);
    noteSendResult(summary, sendResult);
    summary.text = o.pattern + ", " + rateWords(bytes, seconds);
    if (end == WaitEnd::Stopped)
        noteStopped(summary, stopSignal());
    else if (end == WaitEnd::TimedOut)
        noteTimeout(summary, o.timeout, "the transfer");
}

// Again on every done report, until the time is up, a signal, or a transfer
// that the board does not report done within the time limit.
void sendEndless(const Options& o, std::uint32_t length, std::uint8_t* buffer, Summary& summary)
{
    const std::int32_t width = o.width16 ? 1 : 0;
    kelm::RunLog& log = startRunLog(summary, length);
    kelm::RateClock clock;
    Progress progress(clock);
    clock.start();
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*o.endless));
    kelm::CompletionCount count;
    Deadline transfer(o.timeout);
    bool refused = false;
    bool timedOut = false;
    DoneWait wait;
    wait.reportTo(&log);

    kelm::restartBoard();
    log.sending();
    std::int32_t sendResult = SendData(0, width, length, buffer);
    refused = !sendTaken(o.sendOk, sendResult);
    log.sent(length, sendResult, !refused);
    if (!refused) {
        count.sent(length);
        transfer.restart();
    }
    while (!refused && stopSignal() == 0) {
        const Clock::time_point now = Clock::now();
        if (now >= until)
            break;
        if (IsTransferDone(0) != 0) {
            log.seenDone();
            wait.seenDone();
            count.reportedDone();
            log.completed(length);
            kelm::restartBoard();
            log.sending();
            sendResult = SendData(0, width, length, buffer);
            refused = !sendTaken(o.sendOk, sendResult);
            log.sent(length, sendResult, !refused);
            if (refused)
                break;
            count.sent(length);
            transfer.restart(now);
        } else if (transfer.passed(now)) {
            timedOut = true;
            log.error();
            break;
        } else {
            log.stillRunning(now); // read before the poll
            wait.seenRunning(now);
        }
        progress.show(count.completed(), 0, std::chrono::duration<double>(until - now).count());
        wait.pause(count);
    }
    // A transfer that the wait's poll saw done before the end was completed,
    // not cut short: it counts, as its row in the log says.
    if (!refused && !timedOut && count.busy() && wait.doneSeen()) {
        count.reportedDone();
        log.completed(length);
    }
    // As clearing "Endless": stop and reset the board. The transfer it cuts short
    // does not count.
    kelm::stopAndReset();
    count.stopped();
    log.ended();
    const double seconds = clock.elapsedSeconds();
    progress.clear();

    summary.addRate(count.completed(), seconds);
    summary.fields["transfers"] = count.transfers();
    summary.text = o.pattern + ", " + std::to_string(count.transfers()) + " transfers of " + hex(length) +
                   " bytes, " + rateWords(count.completed(), seconds);
    if (refused)
        summary.raise(Status::Failed,
                      "the board refused a transfer: " + refusalWords("SendData", sendResult, o.sendOk));
    if (timedOut)
        noteTimeout(summary, o.timeout, "a transfer");
    if (stopSignal() != 0)
        noteStopped(summary, stopSignal());
    if (count.transfers() == 0)
        summary.raise(Status::Failed, "the board completed no transfer");
}

// The stream's file, read from where the last read ended; the run ends on a stop
// signal or when a piece is in flight for longer than the time limit.
class FileStream : public kelm::StreamClient
{
public:
    FileStream(fw::CFile& file, const Options& o, Progress& progress, std::uint64_t total, kelm::RunLog& log)
        : m_file(file), m_width(o.width16 ? 1 : 0), m_sendOk(o.sendOk), m_progress(progress), m_total(total),
          m_piece(o.timeout), m_log(log)
    {}

    bool running() override
    {
        if (m_inFlight && m_piece.passed())
            m_timedOut = true;
        return stopSignal() == 0 && !m_timedOut;
    }
    std::int32_t width() override { return m_width; }
    std::int64_t read(std::uint8_t* to, std::uint32_t bytes) override
    {
        if (!m_readsInTwo)
            return m_file.Read(to, bytes);
        // In chunks, with a poll between them: a read takes tens of milliseconds,
        // and the board's idle gap starts at the last poll that found it running.
        constexpr std::uint32_t kChunk = 4u << 20;
        std::int64_t delivered = 0;
        for (std::uint32_t at = 0; at < bytes;) {
            if (at > 0)
                pollWhileReading();
            const std::uint32_t chunk = std::min(bytes - at, kChunk);
            const std::int64_t got = readInTwo(m_file, m_offset, to + at, chunk);
            if (got < 0)
                return -1;
            m_offset += static_cast<std::uint64_t>(got);
            delivered += got;
            at += static_cast<std::uint32_t>(got);
            if (got < static_cast<std::int64_t>(chunk))
                break; // the file ends here
        }
        return delivered;
    }
    void sending() override { m_log.sending(); }
    bool sendTaken(std::int32_t result) override { return kelmbench::sendTaken(m_sendOk, result); }
    void pieceSent(std::uint32_t bytes, std::int32_t result) override
    {
        m_log.sent(bytes, result, true);
        sent += bytes;
        ++pieces;
        m_inFlight = true;
        m_piece.restart();
        if (m_doneWait)
            m_doneWait->sent(bytes);
    }
    void pieceDone(std::uint32_t bytes) override
    {
        m_log.seenDone(); // when this turn's poll was the first to see it
        if (m_doneWait)
            m_doneWait->seenDone();
        if (bytes != 0)
            m_log.completed(bytes);
        else
            m_log.error(); // cut short by a stop
        completed += bytes;
        m_inFlight = false;
    }
    void pause() override
    {
        const auto polledAt = m_log.now();
        if (m_inFlight && IsTransferDone(0) != 0) {
            m_inFlight = false; // reported done: the time limit is no longer the board's
            m_log.seenDone();
            if (m_doneWait)
                m_doneWait->seenDone();
        } else if (m_inFlight) {
            m_log.stillRunning(polledAt);
            if (m_doneWait)
                m_doneWait->seenRunning(polledAt);
        } else {
            m_log.advance();
        }
        m_progress.show(completed, m_total);
        if (m_doneWait)
            m_doneWait->pause();
        else
            pollPause();
    }
    bool timedOut() const { return m_timedOut; }
    // A poll of the piece in flight while the next one is read, told as the
    // pause's polls are.
    void pollWhileReading()
    {
        if (!m_inFlight)
            return;
        const auto polledAt = m_log.now();
        if (IsTransferDone(0) != 0) {
            m_inFlight = false;
            m_log.seenDone();
            if (m_doneWait)
                m_doneWait->seenDone();
        } else {
            m_log.stillRunning(polledAt);
            if (m_doneWait)
                m_doneWait->seenRunning(polledAt);
        }
    }
    // Pauses that end close to the done report instead of the piece loop's fixed
    // sleep, and each piece read in two halves at once: for the read-ahead stream.
    void keepUpWithTheBoard()
    {
        m_doneWait.emplace();
        m_doneWait->reportTo(&m_log);
        m_readsInTwo = true;
    }
    // The file was opened again: reads start at its beginning.
    void fromTheStart() { m_offset = 0; }

    std::uint64_t sent = 0;
    std::uint64_t completed = 0;
    std::uint64_t pieces = 0;

private:
    fw::CFile& m_file;
    std::int32_t m_width;
    SendOk m_sendOk;
    Progress& m_progress;
    std::uint64_t m_total;
    Deadline m_piece;
    kelm::RunLog& m_log;
    bool m_inFlight = false;
    bool m_timedOut = false;
    std::optional<DoneWait> m_doneWait;
    bool m_readsInTwo = false;
    std::uint64_t m_offset = 0; // where the next read in two starts
};

} // namespace

void runSend(const Options& o, Summary& summary)
{
    const PatternRun run = startPatternRun(o, summary);
    noteSendOk(o, summary);
    if (o.endless && !prepareRunLog(o, summary, true))
        return;
    if (!openBoard(summary, true))
        return;
    const auto buffer = transferBuffer();
    if (!fillBuffer(buffer.get(), run.length, run.pattern, o, run.seed, summary))
        return;
    if (o.endless)
        sendEndless(o, run.length, buffer.get(), summary);
    else
        sendOnce(o, run.length, buffer.get(), summary);
    if (run.pattern.kind == Pattern::Prbs)
        summary.text += ", seed " + std::to_string(run.seed);
    if (summary.status() == Status::Ok)
        checkMinRate(o, summary.fields["mb_per_s"].get<double>(), summary);
}

void runStream(const Options& o, Summary& summary)
{
    summary.fields["file"] = o.file;
    summary.fields["repeat"] = o.repeat;
    if (o.readAhead)
        summary.fields["read_ahead"] = true;
    noteSendOk(o, summary);
    if (!prepareRunLog(o, summary, true))
        return;
    if (!openBoard(summary, true))
        return;

    fw::CFile file;
    fw::CFileException error;
    if (!file.Open(o.file, fw::CFile::modeRead, &error)) {
        summary.raise(Status::Failed, kelm::fileOpenFailedText(o.file, error));
        return;
    }
    const std::uint64_t length = file.GetLength();
    if (length == 0) {
        summary.raise(Status::Failed, "File is NOT Ready.");
        return;
    }

    const auto buffer = transferBuffer();
    // With read-ahead, a second buffer: the two stay within 64 MiB. Their pages
    // are touched before the clock starts, so that the reads that overlap the
    // transfers copy and do not fault.
    const auto second = o.readAhead ? transferBuffer() : nullptr;
    if (o.readAhead) {
        std::memset(buffer.get(), 0, kelm::kStreamPieceMax);
        std::memset(second.get(), 0, kelm::kStreamPieceMax);
    }
    kelm::RateClock clock;
    Progress progress(clock);
    kelm::RunLog& log = startRunLog(summary, length < kelm::kStreamPieceMax ? length : kelm::kStreamPieceMax);
    FileStream stream(file, o, progress, length * o.repeat, log);
    if (o.readAhead)
        stream.keepUpWithTheBoard();
    kelm::StreamResult result;
    result.finished = true;
    std::uint32_t cut = 0;
    clock.start();
    for (unsigned run = 0; run < o.repeat && result.finished; ++run) {
        // As "Run": restart the board, then the worker's loop from the file's start.
        if (run > 0) {
            file.Close();
            if (!file.Open(o.file, fw::CFile::modeRead, &error)) {
                summary.raise(Status::Failed, kelm::fileOpenFailedText(o.file, error));
                break;
            }
            stream.fromTheStart();
        }
        kelm::restartBoard();
        result = o.readAhead ? streamReadAhead(length, buffer.get(), second.get(), stream)
                             : kelm::streamPieces(length, buffer.get(), stream);
        cut += result.cutPieces;
        if (result.end == kelm::StreamEnd::SendRefused)
            log.sent(result.refusedPiece, result.refusedResult, false);
    }
    if (stream.timedOut())
        log.error();
    log.ended();
    const double seconds = clock.elapsedSeconds();
    progress.clear();

    summary.addRate(stream.completed, seconds);
    summary.fields["sent"] = stream.sent;
    summary.fields["completed"] = stream.completed;
    summary.fields["pieces"] = stream.pieces;
    summary.text = o.file + ", " + rateWords(stream.completed, seconds) + ", " +
                   std::to_string(stream.pieces) + " pieces";
    if (stream.completed != stream.sent)
        summary.text += ", " + std::to_string(stream.sent) + " bytes sent";

    if (result.end == kelm::StreamEnd::ReadFailed)
        summary.raise(Status::Failed, "reading " + o.file + " failed; the transfer was stopped");
    if (result.end == kelm::StreamEnd::SendRefused)
        summary.raise(Status::Failed,
                      "the board refused a piece of " + std::to_string(result.refusedPiece) +
                          " bytes: " + refusalWords("SendData", result.refusedResult, o.sendOk) +
                          "; the transfer was stopped");
    if (result.finished && stream.sent < length * o.repeat)
        summary.raise(Status::Failed, o.file + " ended early while it was streamed");
    if (result.finished && cut != 0)
        summary.raise(Status::Failed, std::to_string(cut) + " pieces were cut short");
    if (stream.timedOut())
        noteTimeout(summary, o.timeout, "a piece");
    else if (!result.finished && stopSignal() != 0)
        noteStopped(summary, stopSignal());
    checkMinRate(o, kelm::megabytesPerSecond(stream.completed, seconds), summary);
}

} // namespace kelmbench
