// The dma-size, capture and verify steps: the board's settings and its
// read-back data.
#include "core/steps.h"

#include "board/pci_kelm.h"
#include "core/board_steps.h"
#include "core/capture.h"
#include "core/hex_entry.h"
#include "core/line_check.h"
#include "core/precise_sleeps.h"
#include "core/rate.h"
#include "core/run_log.h"
#include "core/step_session.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace kelm {

namespace {

// At real-time priority, the read-back's rest every 4096 words.
constexpr std::chrono::microseconds kReadBackRest{20};

std::uint32_t wordAt(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

StepResult dmaSizeStep(const StepContext& c, const DmaSizeOptions& o)
{
    StepResult result = startResult(c);
    // The range is the caller's to check; the board needs not be ready, as for
    // the panel's Set and Get.
    if (!openBoard(c, false, result))
        return result;
    if (o.size) {
        if (SetDmaBufferSize(c.board, *o.size) == 0) {
            result.raise(StepStatus::Failed, "the board refused the DMA buffer size " + hex(*o.size));
            return result;
        }
    }
    std::uint32_t read = 0;
    if (GetDmaBufferSize(c.board, &read) == 0) {
        result.raise(StepStatus::Failed, "the board did not give its DMA buffer size");
        return result;
    }
    result.fields["dma_size"] = read;
    result.measure("dma_size", read, "B");
    result.words = hex(read);
    return result;
}

StepResult captureStep(const StepContext& c, const CaptureOptions& o)
{
    StepResult result = startResult(c);
    // As "Get Buf data": the byte count truncated to whole words, no upper limit.
    const std::uint32_t count = o.bytes >> 2;
    result.fields["out"] = o.out;
    result.fields["words"] = count;
    if (!openBoard(c, true, result))
        return result;

    // Checked now, made when the first word arrives: a run that gets nothing
    // leaves no file, and never empties one.
    CaptureFile file;
    if (!file.open(o.out, fw::OutputFile::Create::OnFirstWrite)) {
        result.raise(StepStatus::Failed, file.failureText(o.out));
        return result;
    }
    RateClock clock;
    StepProgressReport progress(c, clock);
    clock.start();
    const CaptureResult captured = captureWords(
        count, file,
        [&](std::uint32_t asked) {
        if ((asked & 0xFFF) == 0)
            progress.show(file.written(), std::uint64_t(count) * 4);
        return !c.stop.asked();
        },
        c.board);
    const bool closed = file.close();
    const double seconds = clock.elapsedSeconds();
    progress.clear();

    result.fields["delivered"] = captured.delivered;
    result.measure("delivered", captured.delivered, "words");
    result.addRate(file.written(), seconds);
    result.words = std::to_string(captured.delivered) + " of " + std::to_string(count) + " words to " + o.out +
                   ", " + rateWords(file.written(), seconds);
    if (captured.fileFailed || !closed)
        result.raise(StepStatus::Failed, file.failureText(o.out));
    else if (captured.withdrawn)
        noteStopped(c, result);
    else if (captured.delivered < count)
        result.raise(StepStatus::Failed, "the board delivered " + std::to_string(captured.delivered) + " of " +
                                          std::to_string(count) + " words");
    return result;
}

namespace {

// The CSV of bad words: offset, expected, got, XOR; at most --max-logged rows.
// Made when its first row comes, by the rule of every file kelm-bench writes.
class ErrorLog
{
public:
    explicit ErrorLog(const VerifyOptions& o) : m_path(o.errorsFile), m_cap(o.maxLogged) {}

    bool open(StepResult& result)
    {
        if (m_path.empty())
            return true;
        if (m_file.open(m_path, fw::OutputFile::Create::OnFirstWrite))
            return true;
        result.raise(StepStatus::Failed, failureText());
        return false;
    }
    // `got` empty: the word was not delivered.
    void add(std::uint64_t round, std::uint32_t offset, std::uint32_t expected,
             std::optional<std::uint32_t> got)
    {
        if (m_path.empty())
            return;
        if (m_logged >= m_cap) {
            ++m_left;
            return;
        }
        if (m_logged == 0)
            put("round,offset,expected,got,xor\n");
        char row[96];
        if (got)
            std::snprintf(row, sizeof row, "%llu,0x%08x,0x%08x,0x%08x,0x%08x\n",
                          static_cast<unsigned long long>(round), offset, expected, *got, expected ^ *got);
        else
            std::snprintf(row, sizeof row, "%llu,0x%08x,0x%08x,,\n", static_cast<unsigned long long>(round),
                          offset, expected);
        put(row);
        ++m_logged;
    }
    // Closes the file; false, with the summary's status, when it failed.
    bool close(StepResult& result)
    {
        if (m_path.empty())
            return true;
        result.fields["errors_file"] = m_path;
        result.fields["errors_logged"] = m_logged;
        result.fields["errors_not_logged"] = m_left;
        if (m_file.close())
            return true;
        result.raise(StepStatus::Failed, failureText());
        return false;
    }

private:
    void put(const std::string& text) { m_file.write(text.data(), text.size()); }
    std::string failureText() const
    {
        return std::string("Could not ") + m_file.failedStep() + " the errors file " + m_path + ": " +
               m_file.reason() + ".";
    }

    std::string m_path;
    std::uint64_t m_cap;
    std::uint64_t m_logged = 0;
    std::uint64_t m_left = 0;
    fw::OutputFile m_file;
};

struct Round
{
    bool completed = false; // sent, reported done and read back whole
    std::uint64_t badWords = 0;
};

// The first bad word of a run, and the offset of the last.
struct BadWords
{
    std::optional<std::uint32_t> firstOffset, lastOffset;
    std::uint32_t firstExpected = 0;
    std::optional<std::uint32_t> firstGot; // none: not delivered
};

// The rounds of one verify: what stays the same from round to round.
class Verifier
{
public:
    Verifier(const StepContext& c, const VerifyOptions& o, const PatternRun& run, ErrorLog& errors,
             StepProgressReport& progress, RunLog& log, bool realtime)
        : c(c), o(o), m_run(run), m_errors(errors), m_progress(progress), m_log(log), m_realtime(realtime),
          m_buffer(transferBuffer())
    {}

    // One round: fill, send with read-back, wait for the done report, read back
    // every word and compare. A round whose read-back send was refused
    // (--send-ok) or never reported done is not trusted: the status says why.
    Round round(std::uint64_t round, LineCheck& lines, StepResult& result);

    // The first bad word of the run, and the offset of the last.
    const BadWords& bad() const { return m_bad; }

private:
    const StepContext& c;
    const VerifyOptions& o;
    const PatternRun& m_run;
    ErrorLog& m_errors;
    StepProgressReport& m_progress;
    RunLog& m_log;
    const bool m_realtime; // at real-time priority: the read-back rests now and then
    PageBuffer m_buffer;
    BadWords m_bad;
};

Round Verifier::round(std::uint64_t round, LineCheck& lines, StepResult& result)
{
    Round r;
    const std::uint32_t length = m_run.length;
    std::uint8_t* const buffer = m_buffer.get();
    if (!fillBuffer(buffer, length, m_run.pattern, o.width16, seedOfRound(m_run.seed, round), result))
        return r;
    // As "Read-Back Send": restart, send with read-back; then wait for the transfer to end.
    restartBoard(c.board);
    m_log.sending();
    const std::int32_t sendResult = SendReadBack(c.board, o.width16 ? 1 : 0, length, buffer);
    const bool accepted = sendTaken(c.sendOk, sendResult);
    m_log.sent(length, sendResult, accepted);
    if (!accepted) {
        InitBoard(c.board);
        result.raise(StepStatus::Failed, "the board refused the read-back transfer: " +
                                          refusalWords("SendReadBack", sendResult, c.sendOk));
        return r;
    }
    const WaitEnd end = waitForDone(c, [&] {
        m_log.stillRunning();
        m_progress.show(0, length);
    });
    if (end == WaitEnd::Done) {
        m_log.seenDone();
        m_log.completed(length);
    }
    if (end != WaitEnd::Done) {
        if (end == WaitEnd::TimedOut)
            m_log.error();
        stopAndReset(c.board);
        if (end == WaitEnd::Stopped)
            noteStopped(c, result);
        else
            noteTimeout(c, result, "the read-back transfer");
        return r;
    }
    const std::uint32_t words = length >> 2;
    std::uint32_t k = 0;
    for (; k < words && !c.stop.asked(); ++k) {
        std::uint32_t got = 0;
        const bool delivered = ReadBufferWord(c.board, 1, 28, &got) != 0;
        const std::uint32_t offset = k * 4;
        const std::uint32_t expected = wordAt(buffer + offset);
        if (delivered)
            lines.compare(expected, got);
        else
            lines.missing();
        if (!delivered || got != expected) {
            ++r.badWords;
            if (!m_bad.firstOffset) {
                m_bad.firstOffset = offset;
                m_bad.firstExpected = expected;
                m_bad.firstGot = delivered ? std::optional<std::uint32_t>(got) : std::nullopt;
            }
            m_bad.lastOffset = offset;
            m_errors.add(round, offset, expected, delivered ? std::optional<std::uint32_t>(got) : std::nullopt);
        }
        if ((k & 0xFFF) == 0) {
            m_progress.show(std::uint64_t(k) * 4, length);
            m_log.advance();
            // At real-time priority the read-back is never a loop that keeps
            // the core from its normal threads: a short sleep every 4096 words.
            if (m_realtime)
                sleepUntil(SleepClock::now() + kReadBackRest);
        }
    }
    if (k < words)
        noteStopped(c, result);
    else
        r.completed = true;
    return r;
}

} // namespace

namespace {

// The rounds on the open board, and the figures of them all.
void verifyRounds(const StepContext& c, const VerifyOptions& o, const PatternRun& run, StepRunLog& runLog,
                  StepResult& result)
{
    const Pattern& pattern = run.pattern;
    const std::uint32_t length = run.length;
    const std::uint32_t seed = run.seed;
    ErrorLog errors(o);
    if (!errors.open(result))
        return;
    const StepScheduling scheduling(c, o.realtime, result); // before the log's header, which states it
    RunLog& log = runLog.start(c, result, length);

    RateClock clock;
    StepProgressReport progress(c, clock);
    clock.start();
    const auto until = o.forSeconds ? Deadline(*o.forSeconds) : Deadline(kSecondsMax);
    LineCheck lines(o.width16);
    std::uint64_t rounds = 0, badWords = 0, failedRounds = 0;
    std::optional<std::uint64_t> firstFailedRound;
    Verifier verifier(c, o, run, errors, progress, log, scheduling.realtime());
    const BadWords& bad = verifier.bad();
    for (std::uint64_t round = 0; o.forSeconds ? !until.passed() : round < o.rounds; ++round) {
        LineCheck roundLines(o.width16);
        const Round r = verifier.round(round, roundLines, result);
        lines.add(roundLines);
        badWords += r.badWords;
        log.error(r.badWords);
        if (r.badWords > 0) {
            ++failedRounds;
            if (!firstFailedRound)
                firstFailedRound = round;
        }
        if (!r.completed)
            break;
        ++rounds;
    }
    log.ended();
    const double seconds = clock.elapsedSeconds();
    progress.clear();
    errors.close(result);

    // Words asked for: those read back and those the board never delivered.
    const std::uint64_t wordsReadBack = lines.bitsCompared() / 32;
    const std::uint64_t wordsChecked = wordsReadBack + lines.missingWords();
    result.fields["rounds"] = rounds;
    result.fields["words"] = wordsChecked;
    result.fields["words_read_back"] = wordsReadBack;
    result.fields["bad_words"] = badWords;
    result.fields["missing_words"] = lines.missingWords();
    result.fields["bit_errors"] = lines.bitErrors();
    // No bit compared: no rate, rather than a rate of 0 that reads as a pass.
    result.fields["bit_error_rate"] = lines.bitsCompared()
                                           ? nlohmann::ordered_json(static_cast<double>(lines.bitErrors()) /
                                                                    static_cast<double>(lines.bitsCompared()))
                                           : nlohmann::ordered_json(nullptr);
    result.fields["seconds"] = std::round(seconds * 1e6) / 1e6;
    if (bad.firstOffset) {
        result.fields["first_offset"] = *bad.firstOffset;
        result.fields["expected"] = bad.firstExpected;
        result.fields["got"] =
            bad.firstGot ? nlohmann::ordered_json(*bad.firstGot) : nlohmann::ordered_json(nullptr);
        result.fields["last_offset"] = *bad.lastOffset;
    }
    if (firstFailedRound) {
        result.fields["failed_rounds"] = failedRounds;
        result.fields["first_failed_round"] = *firstFailedRound;
    }
    nlohmann::ordered_json table = nlohmann::ordered_json::array();
    std::string faults;
    std::string unexercised;
    int notExercised = 0, faulty = 0;
    for (int line = 0; line < lines.lineCount(); ++line) {
        const std::string verdict = lines.verdict(line);
        table.push_back({{"line", line}, {"bit_errors", lines.bitErrors(line)}, {"verdict", verdict}});
        if (verdict == "not exercised") {
            unexercised += (unexercised.empty() ? "" : " ") + std::to_string(line);
            ++notExercised;
        } else if (verdict != "ok") {
            faults += "\n  line " + std::to_string(line) + ": " + verdict + ", " +
                      std::to_string(lines.bitErrors(line)) + " bit errors";
            ++faulty;
        }
    }
    result.fields["lines"] = table;
    result.measure("rounds", static_cast<double>(rounds), "rounds");
    result.measure("words", static_cast<double>(wordsChecked), "words");
    result.measure("bad_words", static_cast<double>(badWords), "words");
    result.measure("missing_words", static_cast<double>(lines.missingWords()), "words");
    result.measure("bit_errors", static_cast<double>(lines.bitErrors()), "bits");
    if (lines.bitsCompared())
        result.measure("bit_error_rate", result.fields["bit_error_rate"].get<double>(), "1");
    result.measure("lines_not_exercised", notExercised, "lines");
    result.measure("lines_faulty", faulty, "lines");
    result.measure("seconds", seconds, "s");

    result.words = o.pattern + ", " + std::to_string(wordsReadBack) + " words read back";
    if (lines.missingWords() > 0)
        result.words += ", " + std::to_string(lines.missingWords()) + " missing";
    if (o.rounds > 1 || o.forSeconds)
        result.words += " in " + std::to_string(rounds) + " rounds";
    result.words += ", " + std::to_string(badWords) + " bad";
    if (pattern.kind == Pattern::Prbs)
        result.words += ", seed " + std::to_string(seed);
    if (bad.firstOffset) {
        char ber[32] = "none (no bit compared)";
        if (lines.bitsCompared())
            std::snprintf(ber, sizeof ber, "%.3g", result.fields["bit_error_rate"].get<double>());
        result.words += "; first at offset " + hex(*bad.firstOffset) + ": expected " +
                        hexWord(bad.firstExpected) + ", got " +
                        (bad.firstGot ? hexWord(*bad.firstGot) : std::string("nothing")) + "; last at " +
                        hex(*bad.lastOffset) + "; bit error rate " + ber;
        if (firstFailedRound && (o.rounds > 1 || o.forSeconds))
            result.words += ", first failed round " + std::to_string(*firstFailedRound);
    }
    if (!unexercised.empty())
        result.words += "\n  not exercised: lines " + unexercised;
    result.words += faults;
    // A verify that completed no round checked nothing: it cannot pass.
    if (rounds == 0)
        result.raise(StepStatus::Failed, "no round was completed: nothing was verified");
    if (badWords > o.maxBadWords)
        result.raise(StepStatus::Mismatch, std::to_string(badWords) + " bad words, more than the " +
                                            std::to_string(o.maxBadWords) + " allowed");
    else if (badWords > 0)
        result.fields["max_bad_words"] = o.maxBadWords;
}

} // namespace

StepResult verifyStep(const StepContext& c, const VerifyOptions& o)
{
    StepResult result = startResult(c);
    const PatternRun run = startPatternRun(o.pattern, o.bytes, o.seed, result);
    noteSendOk(c, result);
    StepRunLog runLog;
    if (!refuseExistingFiles(
            c, {{o.log.file, "--log"}, {o.log.transfersFile, "--transfers"}, {o.errorsFile, "--errors"}}, result) ||
        !runLog.prepare(c, o.log, false, result))
        return result;
    if (openBoard(c, true, result))
        verifyRounds(c, o, run, runLog, result);
    runLog.finish(c, result);
    return result;
}

} // namespace kelm
