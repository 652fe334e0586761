// The record of a long run: interval rows written as the run goes, the timing
// of every transfer, and the summary's figures of both. Any loop that sends
// and polls can feed it (kelm-bench's endless send, stream and verify rounds;
// the window's endless runs and streams) with these events, in the order they
// happen:
//
//   sending()            a send call starts
//   sent(bytes, result, taken)
//                        it returned `result`; taken: the transfer counts as
//                        handed to the board (only a declared convention for
//                        the result can say it was not)
//   stillRunning()       a poll found the transfer still running
//   seenDone()           a poll found it done (the first one counts)
//   completed(bytes)     the board completed a transfer of this many bytes
//                        (counted when seen done; a transfer that a stop cut
//                        short is never completed)
//   ended()              the run is over; the last, partial interval is written
//
// advance() writes the interval rows that are due without an event (a board
// that stands still still gets a row for every interval; call it at every
// turn of the loop). Each event reads the time from the clock given at
// construction, so tests can drive it from a clock of their own.
//
// The log, when one is opened, is JSON lines, each written whole (at once, or
// by the writer thread with Settings::writerThread) and put on the disk with
// each interval row (with the per-transfer file): a header row with the lab
// record, one row per interval, and the summary row. Nothing of it is held in
// memory beyond the writer's bounded queue.
#pragma once

#include "core/record_writer.h"
#include "core/transfer_timing.h"

#include "fw/output_file.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kelm {

class RunLog
{
public:
    using Clock = std::chrono::steady_clock;
    using Utc = std::chrono::system_clock;

    struct Settings
    {
        Clock::duration interval = std::chrono::seconds(1);
        bool idleGaps = true; // transfers follow each other: measure the gaps
        std::function<Clock::time_point()> clock = [] { return Clock::now(); };
        std::function<Utc::time_point()> utcClock = [] { return Utc::now(); };
        // True once the run is asked to stop: rows still due are then left to
        // the last row, of its own length, so that no backlog of rows holds the stop.
        std::function<bool()> stopAsked;
        // The files are written by a thread of their own (RecordWriter) from a
        // queue of at most `queueBound` bytes: no event waits for a write or a
        // sync. Off: each event writes at once, on its own thread.
        bool writerThread = false;
        std::size_t queueBound = std::size_t{8} << 20;
        // Runs before each write and sync of the writer thread (a test's slow disk).
        std::function<void()> beforeWrite;
    };
    // The shortest interval: a shorter one is taken as this, so that the rows
    // due after any span are countable.
    static constexpr Clock::duration kShortestInterval = std::chrono::milliseconds(1);

    explicit RunLog(Settings settings);
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Checks the paths by the output-file rule and creates the files; false,
    // with failureText(), when one cannot be written. Either may be empty.
    // `create`: when the files are made (see fw::OutputFile); with Exclusive a
    // path at which anything is found is refused (logPathTaken()).
    bool open(const std::string& logPath, const std::string& transfersPath,
              fw::OutputFile::Create create = fw::OutputFile::Create::OnFirstWrite);
    // The log was refused by an exclusive open because something is at its path.
    bool logPathTaken() const { return m_log.existed(); }

    // The run starts now: time 0 of the rows. The header row is written with
    // the given fields (the lab record and the run's settings) after "row".
    // `transferBytes`: the bytes of one transfer, for the header's warning that
    // rows count whole transfers (0: not known).
    void start(const nlohmann::ordered_json& header, std::uint64_t transferBytes);

    void sending();
    // Every send's result is recorded: the interval rows and the summary count
    // the sends by what they returned ("send_result"), the transfers file gives
    // each transfer's.
    void sent(std::uint32_t bytes, std::int32_t result, bool taken);
    // A poll found the transfer running. `polledAt`: the log's time read just
    // before that poll; given, a thread held up between the poll and this call
    // cannot shorten the idle gap that follows.
    void stillRunning(std::optional<Clock::time_point> polledAt = std::nullopt);
    void seenDone();
    void completed(std::uint64_t bytes);
    // An error of the run (a refused send, a bad word): counted in the rows.
    void error(std::uint64_t count = 1);
    void advance();
    void ended();

    // The interval figures and the timing, for the run's summary.
    nlohmann::ordered_json summaryFields() const;
    // Writes the summary row: "row": "summary", then the summary's own fields.
    void writeSummary(const nlohmann::ordered_json& summary);
    // Closes the files; false when any write failed (failureText says which).
    bool close();
    bool failed() const;
    std::string failureText() const;

    // A run's completed bytes, its seconds and their MB/s, as a summary holds them.
    static void addRateFields(nlohmann::ordered_json& fields, std::uint64_t bytes, double seconds);
    // Once the run's summary ("command", "status", ...) is final: its interval
    // figures and timing join it (a failed write makes its status "failed"),
    // it is written as the last row and the files are closed. The failure's
    // words, empty when every write went through.
    std::string finish(nlohmann::ordered_json& summary);

    // The ISO 8601 UTC time "2024-05-01T12:00:00.123Z".
    static std::string utcText(Utc::time_point t);

    bool started() const { return m_started; }
    // The time on the log's clock.
    Clock::time_point now() const { return m_settings.clock(); }
    const TransferTiming& timing() const { return m_timing; }
    std::uint64_t rows() const { return m_rows; }

private:
    void advanceTo(Clock::time_point now);
    void writeRow(Clock::time_point end, double seconds);
    void writeLine(const nlohmann::ordered_json& row);
    void writeTransfer(const TransferTiming::Transfer& transfer);
    void put(RecordWriter::File file, std::string text, bool durable);

    Settings m_settings;
    TransferTiming m_timing;
    fw::OutputFile m_log, m_transfers;
    std::unique_ptr<RecordWriter> m_writer; // with Settings::writerThread, from start() on
    bool m_writerDone = false;              // its thread has ended: the files are ours again
    std::string m_logPath, m_transfersPath;
    bool m_started = false;
    bool m_ended = false;
    Clock::time_point m_start{};
    Utc::time_point m_utcStart{};
    Clock::time_point m_intervalEnd{};

    // The interval under way.
    std::uint64_t m_intervalBytes = 0;
    std::map<std::int32_t, std::uint64_t> m_intervalResults; // sends by their result
    std::map<std::int32_t, std::uint64_t> m_results;         // the same for the run
    // The run so far.
    std::uint64_t m_bytes = 0;
    std::uint64_t m_transfersDone = 0;
    std::uint64_t m_errors = 0;
    std::uint64_t m_rows = 0;
    // The rates of the whole intervals (Welford's running mean and variance).
    std::uint64_t m_rates = 0;
    double m_rateMean = 0.0, m_rateM2 = 0.0, m_rateMin = 0.0, m_rateMax = 0.0;
    double m_worstT = 0.0;
    double m_endSeconds = 0.0;
    Utc::time_point m_worstUtc{};
};

} // namespace kelm
