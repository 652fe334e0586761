// The send and stream steps: transfers whose rates are the board's, counted
// from the transfers it reported done.
#include "core/steps.h"

#include "board/pci_kelm.h"
#include "core/board_steps.h"
#include "core/completion.h"
#include "core/done_wait.h"
#include "core/file_message.h"
#include "core/hex_entry.h"
#include "core/rate.h"
#include "core/read_ahead_stream.h"
#include "core/run_log.h"
#include "core/step_session.h"
#include "core/stream_loop.h"
#include "fw/file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace kelm {

namespace {

using Clock = std::chrono::steady_clock;

// The run's sends counted by what they returned, as the log's summary counts them.
void noteSendResult(StepResult& result, std::int32_t sendResult)
{
    result.fields["send_result"] = {{std::to_string(sendResult), 1}};
}

void sendOnce(const StepContext& c, const SendOptions& o, std::uint32_t length, std::uint8_t* buffer,
              StepResult& result)
{
    RateClock clock;
    StepProgressReport progress(c, clock);
    clock.start();
    restartBoard(c.board);
    const std::int32_t sendResult = SendData(c.board, o.width16 ? 1 : 0, length, buffer);
    // Judged only by a declared convention: else the done report (or the time
    // limit) tells what became of the transfer.
    if (!sendTaken(c.sendOk, sendResult)) {
        InitBoard(c.board);
        noteSendResult(result, sendResult);
        result.raise(StepStatus::Failed,
                      "the board refused the transfer: " + refusalWords("SendData", sendResult, c.sendOk));
        return;
    }
    const WaitEnd end = waitForDone(c, [&] { progress.show(0, length); });
    const double seconds = clock.elapsedSeconds();
    progress.clear();
    if (end != WaitEnd::Done)
        stopAndReset(c.board); // never left mid-transfer
    const std::uint64_t bytes = end == WaitEnd::Done ? length : 0;
    result.addRate(bytes, seconds);
    noteSendResult(result, sendResult);
    result.words = o.pattern + ", " + rateWords(bytes, seconds);
    if (end == WaitEnd::Stopped)
        noteStopped(c, result);
    else if (end == WaitEnd::TimedOut)
        noteTimeout(c, result, "the transfer");
}

// Again on every done report, until the time is up, a signal, or a transfer
// that the board does not report done within the time limit.
void sendEndless(const StepContext& c, const SendOptions& o, std::uint32_t length, std::uint8_t* buffer,
                 StepRunLog& runLog, StepResult& result)
{
    const std::int32_t width = o.width16 ? 1 : 0;
    const StepScheduling scheduling(c, o.realtime, result); // before the log's header, which states it
    RunLog& log = runLog.start(c, result, length);
    RateClock clock;
    StepProgressReport progress(c, clock);
    clock.start();
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*o.endless));
    CompletionCount count;
    Deadline transfer(c.timeout);
    bool refused = false;
    bool timedOut = false;
    DoneWait wait;
    wait.reportTo(&log);
    wait.watch(c.board, c.stop);
    wait.atRealtimePriority(scheduling.realtime());

    restartBoard(c.board);
    log.sending();
    std::int32_t sendResult = SendData(c.board, width, length, buffer);
    refused = !sendTaken(c.sendOk, sendResult);
    log.sent(length, sendResult, !refused);
    if (!refused) {
        count.sent(length);
        transfer.restart();
    }
    while (!refused && !c.stop.asked()) {
        const Clock::time_point now = Clock::now();
        if (now >= until)
            break;
        if (IsTransferDone(c.board) != 0) {
            log.seenDone();
            wait.seenDone();
            count.reportedDone();
            log.completed(length);
            restartBoard(c.board);
            log.sending();
            sendResult = SendData(c.board, width, length, buffer);
            refused = !sendTaken(c.sendOk, sendResult);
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
    stopAndReset(c.board);
    count.stopped();
    log.ended();
    const double seconds = clock.elapsedSeconds();
    progress.clear();

    result.addRate(count.completed(), seconds);
    result.fields["transfers"] = count.transfers();
    result.measure("transfers", static_cast<double>(count.transfers()), "transfers");
    result.words = o.pattern + ", " + std::to_string(count.transfers()) + " transfers of " + hex(length) +
                   " bytes, " + rateWords(count.completed(), seconds);
    if (refused)
        result.raise(StepStatus::Failed,
                      "the board refused a transfer: " + refusalWords("SendData", sendResult, c.sendOk));
    if (timedOut)
        noteTimeout(c, result, "a transfer");
    if (c.stop.asked())
        noteStopped(c, result);
    if (count.transfers() == 0)
        result.raise(StepStatus::Failed, "the board completed no transfer");
}

// The stream's file, read from where the last read ended; the run ends on a stop
// signal or when a piece is in flight for longer than the time limit.
class FileStream : public StreamClient
{
public:
    FileStream(fw::CFile& file, const StepContext& c, const StreamOptions& o, StepProgressReport& progress,
               std::uint64_t total, RunLog& log)
        : m_file(file), m_context(c), m_width(o.width16 ? 1 : 0), m_progress(progress), m_total(total),
          m_piece(c.timeout), m_log(log)
    {}

    bool running() override
    {
        if (m_inFlight && m_piece.passed())
            m_timedOut = true;
        return !m_context.stop.asked() && !m_timedOut;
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
    bool sendTaken(std::int32_t result) override { return kelm::sendTaken(m_context.sendOk, result); }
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
        if (m_inFlight && IsTransferDone(m_context.board) != 0) {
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
    std::int32_t board() override { return m_context.board; }
    bool timedOut() const { return m_timedOut; }
    // A poll of the piece in flight while the next one is read, told as the
    // pause's polls are.
    void pollWhileReading()
    {
        if (!m_inFlight)
            return;
        const auto polledAt = m_log.now();
        if (IsTransferDone(m_context.board) != 0) {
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
    void keepUpWithTheBoard(bool realtime)
    {
        m_doneWait.emplace();
        m_doneWait->reportTo(&m_log);
        m_doneWait->watch(m_context.board, m_context.stop);
        m_doneWait->atRealtimePriority(realtime);
        m_readsInTwo = true;
    }
    // The file was opened again: reads start at its beginning.
    void fromTheStart() { m_offset = 0; }

    std::uint64_t sent = 0;
    std::uint64_t completed = 0;
    std::uint64_t pieces = 0;

private:
    fw::CFile& m_file;
    const StepContext& m_context;
    std::int32_t m_width;
    StepProgressReport& m_progress;
    std::uint64_t m_total;
    Deadline m_piece;
    RunLog& m_log;
    bool m_inFlight = false;
    bool m_timedOut = false;
    std::optional<DoneWait> m_doneWait;
    bool m_readsInTwo = false;
    std::uint64_t m_offset = 0; // where the next read in two starts
};

// The file streamed on the open board, as the panel's Run streams it.
void streamFile(const StepContext& c, const StreamOptions& o, StepRunLog& runLog, StepResult& result)
{
    fw::CFile file;
    std::string failure;
    if (!openToRead(file, o.file, failure)) {
        result.raise(StepStatus::Failed, failure);
        return;
    }
    const std::uint64_t length = file.GetLength();
    if (length == 0) {
        result.raise(StepStatus::Failed, "File is NOT Ready.");
        return;
    }

    const auto buffer = transferBuffer();
    // With read-ahead, a second buffer: the two stay within 64 MiB. Their pages
    // are touched before the clock starts, so that the reads that overlap the
    // transfers copy and do not fault.
    const auto second = o.readAhead ? transferBuffer() : nullptr;
    if (o.readAhead) {
        std::memset(buffer.get(), 0, kStreamPieceMax);
        std::memset(second.get(), 0, kStreamPieceMax);
    }
    RateClock clock;
    StepProgressReport progress(c, clock);
    const StepScheduling scheduling(c, o.realtime, result); // before the log's header, which states it
    RunLog& log = runLog.start(c, result, length < kStreamPieceMax ? length : kStreamPieceMax);
    FileStream stream(file, c, o, progress, length * o.repeat, log);
    if (o.readAhead)
        stream.keepUpWithTheBoard(scheduling.realtime());
    StreamResult streamed;
    streamed.finished = true;
    std::uint32_t cut = 0;
    clock.start();
    for (unsigned run = 0; run < o.repeat && streamed.finished; ++run) {
        // As "Run": restart the board, then the worker's loop from the file's start.
        if (run > 0) {
            file.Close();
            if (!openToRead(file, o.file, failure)) {
                result.raise(StepStatus::Failed, failure);
                break;
            }
            stream.fromTheStart();
        }
        restartBoard(c.board);
        streamed = o.readAhead ? streamReadAhead(length, buffer.get(), second.get(), stream)
                             : streamPieces(length, buffer.get(), stream);
        cut += streamed.cutPieces;
        if (streamed.end == StreamEnd::SendRefused)
            log.sent(streamed.refusedPiece, streamed.refusedResult, false);
    }
    if (stream.timedOut())
        log.error();
    log.ended();
    const double seconds = clock.elapsedSeconds();
    progress.clear();

    result.addRate(stream.completed, seconds);
    result.fields["sent"] = stream.sent;
    result.fields["completed"] = stream.completed;
    result.fields["pieces"] = stream.pieces;
    result.words = o.file + ", " + rateWords(stream.completed, seconds) + ", " +
                   std::to_string(stream.pieces) + " pieces";
    if (stream.completed != stream.sent)
        result.words += ", " + std::to_string(stream.sent) + " bytes sent";

    if (streamed.end == StreamEnd::ReadFailed)
        result.raise(StepStatus::Failed, "reading " + o.file + " failed; the transfer was stopped");
    if (streamed.end == StreamEnd::SendRefused)
        result.raise(StepStatus::Failed,
                      "the board refused a piece of " + std::to_string(streamed.refusedPiece) +
                          " bytes: " + refusalWords("SendData", streamed.refusedResult, c.sendOk) +
                          "; the transfer was stopped");
    if (streamed.finished && stream.sent < length * o.repeat)
        result.raise(StepStatus::Failed, o.file + " ended early while it was streamed");
    if (streamed.finished && cut != 0)
        result.raise(StepStatus::Failed, std::to_string(cut) + " pieces were cut short");
    if (stream.timedOut())
        noteTimeout(c, result, "a piece");
    else if (!streamed.finished && c.stop.asked())
        noteStopped(c, result);
    checkMinRate(o.minMbps, megabytesPerSecond(stream.completed, seconds), result);
}

// Send once or endlessly: the pattern into the buffer, then the transfers.
StepResult send(const StepContext& c, const SendOptions& o, bool endless)
{
    StepResult result = startResult(c);
    const PatternRun run = startPatternRun(o.pattern, o.bytes, o.seed, result);
    noteSendOk(c, result);
    StepRunLog runLog;
    if (endless && (!refuseExistingFiles(c, {{o.log.file, "--log"}, {o.log.transfersFile, "--transfers"}}, result) ||
                    !runLog.prepare(c, o.log, true, result)))
        return result;
    if (openBoard(c, true, result)) {
        const auto buffer = transferBuffer();
        if (fillBuffer(buffer.get(), run.length, run.pattern, o.width16, run.seed, result)) {
            if (endless)
                sendEndless(c, o, run.length, buffer.get(), runLog, result);
            else
                sendOnce(c, o, run.length, buffer.get(), result);
            if (run.pattern.kind == Pattern::Prbs)
                result.words += ", seed " + std::to_string(run.seed);
            if (result.status() == StepStatus::Ok)
                checkMinRate(o.minMbps, result.fields["mb_per_s"].get<double>(), result);
        }
    }
    runLog.finish(c, result);
    return result;
}

} // namespace

StepResult sendOnceStep(const StepContext& c, const SendOptions& o)
{
    return send(c, o, false);
}

StepResult sendEndlessStep(const StepContext& c, const SendOptions& o)
{
    return send(c, o, true);
}

StepResult sendStep(const StepContext& c, const SendOptions& o)
{
    return send(c, o, o.endless.has_value());
}

StepResult streamStep(const StepContext& c, const StreamOptions& o)
{
    StepResult result = startResult(c);
    result.fields["file"] = o.file;
    result.fields["repeat"] = o.repeat;
    if (o.readAhead)
        result.fields["read_ahead"] = true;
    noteSendOk(c, result);
    StepRunLog runLog;
    if (!refuseExistingFiles(c, {{o.log.file, "--log"}, {o.log.transfersFile, "--transfers"}}, result) ||
        !runLog.prepare(c, o.log, true, result))
        return result;
    if (openBoard(c, true, result))
        streamFile(c, o, runLog, result);
    runLog.finish(c, result);
    return result;
}

} // namespace kelm
