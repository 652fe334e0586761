/*
 * Turns the events of a transfer loop into one JSON row per interval, an optional CSV row per
 * transfer and a closing summary. Between start() and ended(), an event call first runs
 * advanceTo(), which writes the interval rows that are due, and only then adds its own figures, so
 * an event counts in the interval in which it is reported. finish() ends the run, writes the
 * summary row and closes the files. Rows go out through put(), which writes them on the calling
 * thread or queues them for the RecordWriter made in start(); that writer owns the files until
 * close() has finished it.
 */
#include "core/run_log.h"

#include "core/rate.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kelm {

namespace {

double seconds(RunLog::Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// To `digits` decimals, as the nearest double (which prints as those digits).
double rounded(double value, int digits)
{
    // For example 2.34567 to 3 decimals: 2345.67 rounds to 2346, which gives 2.346.
    const double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}

// Sends counted by their result, as a JSON object: {"1": 57, "0": 2}.
nlohmann::ordered_json resultCounts(const std::map<std::int32_t, std::uint64_t>& counts)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // The map runs in ascending order and ordered_json keeps insertion order, so the results come
    // out sorted as numbers: -1, 0, 1.
    for (const auto& [result, count] : counts)
        out[std::to_string(result)] = count;
    return out;
}

} // namespace

// m_timing is built from m_settings, so m_settings must be declared before it in the class.
RunLog::RunLog(Settings settings) : m_settings(std::move(settings)), m_timing(m_settings.idleGaps)
{
    // advanceTo() steps by this length and divides by it: an interval of zero would never let its
    // loop end.
    m_settings.interval = std::max(m_settings.interval, kShortestInterval);
    // The callback holds this object's address, so the object must stay where it was built.
    m_timing.onTransfer = [this](const TransferTiming::Transfer& t) { writeTransfer(t); };
}

RunLog::~RunLog() = default;

bool RunLog::failed() const
{
    // The writer's own failure can be asked for while it runs. Until it has finished, false means
    // only that it has reported none so far.
    if (m_writer && m_writer->failed())
        return true;
    // The files are the writer thread's until it has finished.
    if (m_writer && !m_writerDone)
        return false;
    return m_log.failed() || m_transfers.failed();
}

// Sends text to one file; `durable` asks for both files to be synced, not just the one written, so
// that transfer rows reach the disk with the interval row that follows them.
void RunLog::put(RecordWriter::File file, std::string text, bool durable)
{
    const bool toLog = file == RecordWriter::File::Log;
    if (m_writer) {
        // Text for a file that was not asked for is dropped, but a durable call goes on even then,
        // because it also carries the request to sync.
        if ((toLog ? m_logPath : m_transfersPath).empty() && !durable)
            return;
        if (m_writer->put(file, std::move(text), durable) == RecordWriter::Put::Full) {
            char bound[32];
            // A bound of 8388608 reads "8.0 MiB", one of 4096 reads "4096 bytes".
            if (m_settings.queueBound >= (std::size_t{1} << 20))
                std::snprintf(bound, sizeof bound, "%.1f MiB",
                              static_cast<double>(m_settings.queueBound) / 1048576.0);
            else
                std::snprintf(bound, sizeof bound, "%zu bytes", m_settings.queueBound);
            // A full queue ends the log as a failure instead of making the transfer loop wait.
            // m_rows goes up only after a row is put, so with 12 rows put the text names row 13.
            m_writer->failWith(
                "Could not write the " + std::string(toLog ? "log " : "transfers file ") +
                (toLog ? m_logPath : m_transfersPath) + ": the disk fell behind by more than " + bound +
                " of rows; nothing from interval row " + std::to_string(m_rows + 1) + " on was written.");
        }
        return;
    }
    if (!(toLog ? m_logPath : m_transfersPath).empty())
        (toLog ? m_log : m_transfers)
            .write(text.data(), text.size()); // unbuffered: on its way to the disk at once
    if (durable) {
        if (!m_logPath.empty())
            m_log.sync();
        if (!m_transfersPath.empty())
            m_transfers.sync();
    }
}

// An empty path means that file is not wanted. The paths are kept before anything is opened, so
// that failureText() can name the file that would not open.
bool RunLog::open(const std::string& logPath, const std::string& transfersPath, fw::OutputFile::Create create)
{
    m_logPath = logPath;
    m_transfersPath = transfersPath;
    if (!logPath.empty() && !m_log.open(logPath, create))
        return false;
    if (!transfersPath.empty() && !m_transfers.open(transfersPath, create))
        return false;
    return true;
}

// To be called only after a failure: whatever is not the log's is worded as the transfers file's.
// When both files failed, the log is the one named.
std::string RunLog::failureText() const
{
    if (m_writer && m_writer->failed())
        return m_writer->failureText();
    const bool log = m_log.failed();
    const fw::OutputFile& file = log ? m_log : m_transfers;
    return std::string("Could not ") + file.failedStep() + " the " + (log ? "log " : "transfers file ") +
           (log ? m_logPath : m_transfersPath) + ": " + file.reason() + ".";
}

void RunLog::addRateFields(nlohmann::ordered_json& fields, std::uint64_t bytes, double seconds)
{
    fields["bytes"] = bytes;
    fields["seconds"] = std::round(seconds * 1e6) / 1e6;
    // Taken from the unrounded seconds, so dividing the two written fields can give a slightly
    // different rate.
    fields["mb_per_s"] = std::round(megabytesPerSecond(bytes, seconds) * 10.0) / 10.0;
}

std::string RunLog::finish(nlohmann::ordered_json& summary)
{
    // The last row must be written before the figures are read.
    ended();
    const nlohmann::ordered_json figures = summaryFields();
    for (const auto& [key, value] : figures.items())
        summary[key] = value;
    if (failed()) {
        summary["status"] = "failed";
        summary["error"] = failureText();
    }
    writeSummary(summary);
    // A failure first met while the files are closed comes too late for the summary row and is
    // only in the returned text.
    return close() ? std::string() : failureText();
}

std::string RunLog::utcText(Utc::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    // Rounds down before 1970 too, so the milliseconds stay within 0 to 999: -1 ms gives second -1
    // and 999 ms, where plain division would give second 0 and -1 ms.
    const std::time_t whole = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int milli = static_cast<int>(ms - static_cast<long long>(whole) * 1000);
    std::tm tm{};
#if defined(_WIN32)
    gmtime_s(&tm, &whole);
#else
    gmtime_r(&whole, &tm);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, milli);
    return text;
}

void RunLog::start(const nlohmann::ordered_json& header, std::uint64_t transferBytes)
{
    m_start = m_settings.clock();
    // UTC is read just once; later rows add the elapsed run time to it, so their "utc" and "t"
    // stay in step.
    m_utcStart = m_settings.utcClock();
    m_intervalEnd = m_start + m_settings.interval;
    m_started = true;

    nlohmann::ordered_json row = {{"row", "header"}};
    for (const auto& [key, value] : header.items())
        row[key] = value;
    const double interval = seconds(m_settings.interval);
    row["interval_s"] = interval;
    if (transferBytes != 0) {
        // A row holds the transfers completed in it, whole: a board slower than
        // one transfer per interval shows 0 in intervals in which it worked.
        const double slowest = static_cast<double>(transferBytes) / interval / 1e6;
        row["transfer_bytes"] = transferBytes;
        row["whole_transfers_below_mb_per_s"] = rounded(slowest, 3);
        char note[200];
        std::snprintf(note, sizeof note,
                      "rows count whole transfers of %" PRIu64
                      " bytes: below %.3f MB/s an interval can show 0 while the board works",
                      transferBytes, slowest);
        row["note"] = note;
    }
    // Asked before the writer is made, since the files are the writer's from then on.
    const bool transfersHead = m_transfers.written() == 0 && !m_transfersPath.empty();
    if (m_settings.writerThread && (!m_logPath.empty() || !m_transfersPath.empty())) {
        m_writer =
            std::make_unique<RecordWriter>(m_log, m_transfers, m_settings.queueBound, m_settings.beforeWrite);
        m_writer->fileName = [this](RecordWriter::File file) {
            return file == RecordWriter::File::Log ? "the log " + m_logPath
                                                   : "the transfers file " + m_transfersPath;
        };
    }
    writeLine(row);
    if (transfersHead)
        put(RecordWriter::File::Transfers,
            "transfer,sent_s,send_call_s,send_to_done_s,idle_gap_s,bytes,send_result\n", false);
}

void RunLog::writeLine(const nlohmann::ordered_json& row)
{
    if (m_logPath.empty())
        return;
    // Without indentation a row stays on one line, and bytes that are not valid UTF-8 are replaced
    // where dump() would otherwise throw.
    put(RecordWriter::File::Log,
        row.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n", false);
}

void RunLog::writeTransfer(const TransferTiming::Transfer& t)
{
    if (m_transfersPath.empty())
        return;
    // A time that was not measured leaves its field empty, so that it cannot be read as 0:
    // "7,1.500000000,0.000020000,,,4096,1".
    const auto optional = [](const std::optional<Clock::duration>& d) {
        if (!d)
            return std::string();
        char text[32];
        std::snprintf(text, sizeof text, "%.9f", seconds(*d));
        return std::string(text);
    };
    char row[176];
    std::snprintf(row, sizeof row, "%" PRIu64 ",%.9f,%.9f,%s,%s,%" PRIu32 ",%" PRId32 "\n", t.index,
                  seconds(t.sendStart - m_start), seconds(t.sendCall), optional(t.sendToDone).c_str(),
                  optional(t.idleGap).c_str(), t.bytes, t.sendResult);
    put(RecordWriter::File::Transfers, row, false);
}

// Writes one row without resetting anything; `length` must be above zero. "bytes", "mb_per_s" and
// "send_result" are the interval's own, while "transfers", "errors" and the mean count from the
// start of the run. Without a log, an empty durable text is still put, so that the transfers file
// is synced.
void RunLog::writeRow(Clock::time_point end, double length)
{
    const double rate = static_cast<double>(m_intervalBytes) / length / 1e6;
    const double since = seconds(end - m_start);
    nlohmann::ordered_json row;
    row["row"] = "interval";
    row["utc"] = utcText(m_utcStart + std::chrono::duration_cast<Utc::duration>(end - m_start));
    row["t"] = rounded(since, 6);
    row["bytes"] = m_intervalBytes;
    row["mb_per_s"] = rounded(rate, 3);
    row["mean_mb_per_s"] = rounded(since > 0 ? static_cast<double>(m_bytes) / since / 1e6 : 0.0, 3);
    row["transfers"] = m_transfersDone;
    row["errors"] = m_errors;
    row["send_result"] = resultCounts(m_intervalResults);
    // On the disk before the next row: a power loss keeps every interval up to its last.
    if (!m_logPath.empty() || !m_transfersPath.empty())
        put(RecordWriter::File::Log,
            m_logPath.empty()
                ? std::string()
                : row.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
            true);
    ++m_rows;
}

void RunLog::advanceTo(Clock::time_point now)
{
    if (!m_started || m_ended)
        return;
    // One call can write several rows. With 1 s intervals, a row due at 2 s and now at 4.5 s, it
    // writes the rows for 2, 3 and 4 s; the first takes all the bytes gathered, the others show 0.
    while (now >= m_intervalEnd) {
        // Asked before each row, so that a long run of overdue rows can be cut short;
        // m_intervalEnd then stays at the first row not written.
        if (m_settings.stopAsked && m_settings.stopAsked())
            return;
        const double length = seconds(m_settings.interval);
        writeRow(m_intervalEnd, length);
        const double rate = static_cast<double>(m_intervalBytes) / length / 1e6;
        ++m_rates;
        // The comparison is strict, so of equally slow intervals the earliest is kept as the
        // worst.
        if (m_rates == 1 || rate < m_rateMin) {
            m_rateMin = rate;
            m_worstT = seconds(m_intervalEnd - m_start);
            m_worstUtc = m_utcStart + std::chrono::duration_cast<Utc::duration>(m_intervalEnd - m_start);
        }
        if (m_rates == 1 || rate > m_rateMax)
            m_rateMax = rate;
        // Running mean and sum of squared deviations, without keeping the rates. The last factor
        // needs the mean already updated: rates 10 and 20 give mean 15 and a sum of 10 * 5 = 50.
        const double delta = rate - m_rateMean;
        m_rateMean += delta / static_cast<double>(m_rates);
        m_rateM2 += delta * (rate - m_rateMean);
        m_intervalBytes = 0;
        m_intervalResults.clear();
        m_intervalEnd += m_settings.interval;
    }
}

// Keeps the rows coming while there is no event to report.
void RunLog::advance()
{
    advanceTo(m_settings.clock());
}

void RunLog::sending()
{
    advanceTo(m_settings.clock());
    // Read after the rows that were due: the send call's time is the driver's alone.
    m_timing.sending(m_settings.clock());
}

void RunLog::sent(std::uint32_t bytes, std::int32_t result, bool taken)
{
    // Read before any due row is written, so that writing does not count as part of the send call.
    const Clock::time_point now = m_settings.clock();
    advanceTo(now);
    m_timing.sent(now, bytes, result, taken);
    // Refused sends are counted by result as well. Bytes are not added here but in completed().
    ++m_intervalResults[result];
    ++m_results[result];
    if (!taken)
        ++m_errors;
}

void RunLog::stillRunning(std::optional<Clock::time_point> polledAt)
{
    // A caller that already read the clock at its poll passes that time on.
    const Clock::time_point now = polledAt ? *polledAt : m_settings.clock();
    advanceTo(now);
    m_timing.stillRunning(now);
}

void RunLog::seenDone()
{
    const Clock::time_point now = m_settings.clock();
    advanceTo(now);
    m_timing.seenDone(now);
}

void RunLog::completed(std::uint64_t bytes)
{
    advanceTo(m_settings.clock());
    // The whole transfer counts where its completion is reported: sent at 0.9 s and completed at
    // 1.1 s, with 1 s intervals, it is all in the second row.
    m_intervalBytes += bytes;
    m_bytes += bytes;
    ++m_transfersDone;
}

void RunLog::error(std::uint64_t count)
{
    advanceTo(m_settings.clock());
    // Adds to the error total alone; the counts by send result stay as they are.
    m_errors += count;
}

void RunLog::ended()
{
    // A second call does nothing, so finish() can follow an earlier ended().
    if (!m_started || m_ended)
        return;
    const Clock::time_point now = m_settings.clock();
    advanceTo(now);
    m_timing.stopped();
    // The part of an interval at the end: a row of its own length, outside the
    // interval figures (a few milliseconds would otherwise be the worst interval).
    const Clock::time_point begin = m_intervalEnd - m_settings.interval;
    // With 1 s intervals, an end at 3.25 s gives a row of 0.25 s. If a stop cut advanceTo() short,
    // this one row covers all the time not yet written and can be longer than an interval.
    if (now > begin)
        writeRow(now, seconds(now - begin));
    m_ended = true;
}

nlohmann::ordered_json RunLog::summaryFields() const
{
    nlohmann::ordered_json out;
    out["send_result"] = resultCounts(m_results);
    nlohmann::ordered_json intervals;
    intervals["interval_s"] = seconds(m_settings.interval);
    intervals["count"] = m_rates;
    // A run shorter than one interval has no figures to give, just a count of 0.
    if (m_rates > 0) {
        intervals["min_mb_per_s"] = rounded(m_rateMin, 3);
        intervals["max_mb_per_s"] = rounded(m_rateMax, 3);
        intervals["mean_mb_per_s"] = rounded(m_rateMean, 3);
        // Sample deviation, over n - 1: the sum of 50 from rates 10 and 20 gives 7.071. A single
        // interval gives 0.
        intervals["stddev_mb_per_s"] =
            rounded(m_rates > 1 ? std::sqrt(m_rateM2 / static_cast<double>(m_rates - 1)) : 0.0, 3);
        intervals["worst"] = {
            {"t", rounded(m_worstT, 6)}, {"utc", utcText(m_worstUtc)}, {"mb_per_s", rounded(m_rateMin, 3)}};
    }
    out["intervals"] = intervals;

    nlohmann::ordered_json timing;
    // The timing figures are in nanoseconds: 125000 becomes 0.000125 s.
    const double pollMean = rounded(m_timing.meanPollPeriod() / 1e9, 9);
    const double pollMax = static_cast<double>(m_timing.maxPollPeriod()) / 1e9;
    timing["poll_period_s"] = {{"mean", pollMean}, {"max", pollMax}};
    timing["send_call"] = m_timing.sendCall().secondsJson();
    nlohmann::ordered_json done = m_timing.sendToDone().secondsJson();
    // Completion is noticed only when the caller looks, so these times are no finer than the poll
    // period.
    done["resolution_s"] = pollMean;
    timing["send_to_done"] = done;
    if (m_timing.measuresIdleGaps()) {
        nlohmann::ordered_json gap = m_timing.idleGap().secondsJson();
        gap["resolution_s"] = pollMean;
        timing["idle_gap"] = gap;
    }
    timing["relative_error"] = LogHistogram::kRelativeError;
    // Present only when true: it tells a reader that intervals showing 0 may lie within one long
    // transfer.
    if (static_cast<double>(m_timing.sendToDone().max()) / 1e9 > seconds(m_settings.interval))
        timing["transfers_longer_than_interval"] = true;
    out["timing"] = timing;
    return out;
}

void RunLog::writeSummary(const nlohmann::ordered_json& summary)
{
    nlohmann::ordered_json row = {{"row", "summary"}};
    for (const auto& [key, value] : summary.items())
        row[key] = value;
    writeLine(row);
}

bool RunLog::close()
{
    if (m_writer) {
        // What is queued is written, unless a stop is asked meanwhile.
        m_writer->finish(m_settings.stopAsked ? m_settings.stopAsked : [] { return false; });
        // From here failed() and failureText() may look at the files themselves.
        m_writerDone = true;
        const bool written = !m_writer->failed();
        // Each close has its own statement, so that a failure on the log does not skip closing the
        // transfers file.
        const bool log = m_logPath.empty() || m_log.close();
        const bool transfers = m_transfersPath.empty() || m_transfers.close();
        return written && log && transfers;
    }
    if (!m_logPath.empty())
        m_log.sync();
    if (!m_transfersPath.empty())
        m_transfers.sync();
    const bool log = m_logPath.empty() || m_log.close();
    const bool transfers = m_transfersPath.empty() || m_transfers.close();
    return log && transfers;
}

} // namespace kelm
