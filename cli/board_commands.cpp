// dma-size, capture and verify: the board's settings and its read-back data.
#include "cli/commands.h"

#include "board/pci_kelm.h"
#include "cli/line_check.h"
#include "cli/platform.h"
#include "cli/progress.h"
#include "cli/session.h"
#include "core/board_steps.h"
#include "core/capture.h"
#include "core/hex_entry.h"
#include "core/rate.h"
#include "core/run_log.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace kelmbench {

namespace {

// Puts the word together byte by byte, lowest first, so the result does not depend on the host's
// byte order or on alignment: 78 56 34 12 gives 0x12345678.
std::uint32_t wordAt(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

// Sets the size if one was given, then reads it back from the board in either case, so the summary
// shows what the board reports and not what was asked for.
void runDmaSize(const Options& o, Summary& summary)
{
    // The range was checked with the arguments; the board needs not be ready, as
    // for the panel's Set and Get.
    if (!openBoard(summary, false))
        return;
    if (!o.dmaSize.empty()) {
        const std::uint32_t size = kelm::hexEntryValue(o.dmaSize);
        if (SetDmaBufferSize(0, size) == 0) {
            summary.raise(Status::Failed, "the board refused the DMA buffer size " + hex(size));
            return;
        }
    }
    std::uint32_t read = 0;
    if (GetDmaBufferSize(0, &read) == 0) {
        summary.raise(Status::Failed, "the board did not give its DMA buffer size");
        return;
    }
    summary.fields["dma_size"] = read;
    summary.text = hex(read);
}

void runCapture(const Options& o, Summary& summary)
{
    // As "Get Buf data": the byte count truncated to whole words, no upper limit.
    const std::uint32_t count = kelm::hexEntryValue(o.bytes) >> 2;
    // Recorded before the board is opened, so the summary says what was asked for even when there
    // is no board. A byte count of 0x13, which is 19, gives 4 words.
    summary.fields["out"] = o.out;
    summary.fields["words"] = count;
    if (!openBoard(summary, true))
        return;

    // Checked now, made when the first word arrives: a run that gets nothing
    // leaves no file, and never empties one.
    kelm::CaptureFile file;
    if (!file.open(o.out, fw::OutputFile::Create::OnFirstWrite)) {
        summary.raise(Status::Failed, file.failureText(o.out));
        return;
    }
    kelm::RateClock clock;
    Progress progress(clock);
    clock.start();
    const kelm::CaptureResult result = kelm::captureWords(count, file, [&](std::uint32_t asked) {
        // Shows progress once every 4096 words asked for, which is 16 KiB, while the stop signal
        // is looked at on every call. Returning false asks captureWords to end.
        if ((asked & 0xFFF) == 0)
            progress.show(file.written(), std::uint64_t(count) * 4);
        return stopSignal() == 0;
    });
    // The result of the close is kept because a file that fails only here must still fail the run,
    // although every word was delivered.
    const bool closed = file.close();
    const double seconds = clock.elapsedSeconds();
    progress.clear();

    summary.fields["delivered"] = result.delivered;
    summary.addRate(file.written(), seconds);
    summary.text = std::to_string(result.delivered) + " of " + std::to_string(count) + " words to " + o.out +
                   ", " + rateWords(file.written(), seconds);
    // The order of the tests matters. A failed file or a stop can also leave fewer words than
    // asked for, so both are tested before the shortfall is blamed on the board.
    if (result.fileFailed || !closed)
        summary.raise(Status::Failed, file.failureText(o.out));
    else if (result.withdrawn)
        noteStopped(summary, stopSignal());
    else if (result.delivered < count)
        summary.raise(Status::Failed, "the board delivered " + std::to_string(result.delivered) + " of " +
                                          std::to_string(count) + " words");
}

namespace {

// The CSV of bad words: offset, expected, got, XOR; at most --max-logged rows.
// Made when its first row comes, by the rule of every file kelm-bench writes.
class ErrorLog
{
public:
    ErrorLog(const Options& o) : m_path(o.errorsFile), m_cap(o.maxLogged) {}

    // With no path the log is off: open and close succeed and add does nothing, so verifyRound can
    // call add without asking.
    bool open(Summary& summary)
    {
        if (m_path.empty())
            return true;
        if (m_file.open(m_path, fw::OutputFile::Create::OnFirstWrite))
            return true;
        summary.raise(Status::Failed, failureText());
        return false;
    }
    // `got` empty: the word was not delivered.
    void add(std::uint64_t round, std::uint32_t offset, std::uint32_t expected,
             std::optional<std::uint32_t> got)
    {
        if (m_path.empty())
            return;
        // Rows past the cap are counted but not written: with a cap of 2, five bad words give
        // errors_logged 2 and errors_not_logged 3. A cap of 0 writes nothing, not even the
        // heading.
        if (m_logged >= m_cap) {
            ++m_left;
            return;
        }
        // The heading goes out with the first row and is not counted in m_logged, so a run without
        // bad words writes nothing.
        if (m_logged == 0)
            put("round,offset,expected,got,xor\n");
        // The longest row has a 20-digit round, four fields of 11 characters with their commas,
        // and a newline: 65 characters. A new column has to fit in what is left.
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
    bool close(Summary& summary)
    {
        // The three fields appear in the summary only when an errors file was asked for, and they
        // are set before the close so that they are there even if it fails.
        if (m_path.empty())
            return true;
        summary.fields["errors_file"] = m_path;
        summary.fields["errors_logged"] = m_logged;
        summary.fields["errors_not_logged"] = m_left;
        if (m_file.close())
            return true;
        summary.raise(Status::Failed, failureText());
        return false;
    }

private:
    // The result of the write is not looked at here; a failure is reported by close, through the
    // file's own state.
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

// What one round hands back to runVerify. The two members are independent: a round can complete
// with bad words, and one cut short can still have found some.
struct Round
{
    bool completed = false; // sent, reported done and read back whole
    std::uint64_t badWords = 0;
};

// The first bad word of a run, and the offset of the last.
struct BadWords
{
    // Both offsets are empty until the first bad word and set together from then on, so testing
    // firstOffset is enough before reading either. They are byte offsets within the transfer, not
    // within the run.
    std::optional<std::uint32_t> firstOffset, lastOffset;
    std::uint32_t firstExpected = 0;
    std::optional<std::uint32_t> firstGot; // none: not delivered
};

// One round: fill, send with read-back, wait for the done report, read back
// every word and compare. A round whose read-back send was refused (--send-ok) or never
// reported done is not trusted: the status says why.
Round verifyRound(const Options& o, const Pattern& pattern, std::uint32_t length, std::uint32_t seed,
                  std::uint64_t round, std::uint8_t* buffer, LineCheck& lines, ErrorLog& errors,
                  Progress& progress, Summary& summary, BadWords& bad, kelm::RunLog& log)
{
    // Starts as not completed with no bad words, so each early return below tells runVerify to end
    // its loop.
    Round r;
    if (!fillBuffer(buffer, length, pattern, o, seed, summary))
        return r;
    // As "Read-Back Send": restart, send with read-back; then wait for the transfer to end.
    kelm::restartBoard();
    // The log is told before and after the call, so the send itself lies between the two marks.
    log.sending();
    const std::int32_t sendResult = SendReadBack(0, o.width16 ? 1 : 0, length, buffer);
    const bool accepted = sendTaken(o.sendOk, sendResult);
    log.sent(length, sendResult, accepted);
    if (!accepted) {
        // A refused transfer is followed by a reset and no read-back, since comparing whatever the
        // board holds would produce bad words that say nothing about this transfer.
        InitBoard(0);
        summary.raise(Status::Failed, "the board refused the read-back transfer: " +
                                          refusalWords("SendReadBack", sendResult, o.sendOk));
        return r;
    }
    const WaitEnd end = waitForDone(o.timeout, [&] {
        log.stillRunning();
        // Stays at 0 while the transfer runs, because the progress of a round counts the bytes
        // read back, and that begins only after the done report.
        progress.show(0, length);
    });
    if (end == WaitEnd::Done) {
        log.seenDone();
        log.completed(length);
    }
    if (end != WaitEnd::Done) {
        // Only a timeout counts as an error in the log; a stop that was asked for does not. The
        // board is stopped and reset in both cases.
        if (end == WaitEnd::TimedOut)
            log.error();
        kelm::stopAndReset();
        if (end == WaitEnd::Stopped)
            noteStopped(summary, stopSignal());
        else
            noteTimeout(summary, o.timeout, "the read-back transfer");
        return r;
    }
    const std::uint32_t words = length >> 2;
    std::uint32_t k = 0;
    // The stop signal is tested before each word, so a stop takes effect within one read. Leaving
    // early keeps k below words, which is how the code after the loop knows the round is
    // incomplete.
    for (; k < words && stopSignal() == 0; ++k) {
        std::uint32_t got = 0;
        const bool delivered = ReadBufferWord(0, 1, 28, &got) != 0;
        const std::uint32_t offset = k * 4;
        const std::uint32_t expected = wordAt(buffer + offset);
        // Delivery is tracked apart from the value: `got` starts at 0, so an undelivered word
        // would otherwise match an expected 0. A missing word counts as bad but is not compared
        // line by line.
        if (delivered)
            lines.compare(expected, got);
        else
            lines.missing();
        if (!delivered || got != expected) {
            ++r.badWords;
            // Entered once in a run, not once in a round, since `bad` is shared by all rounds;
            // lastOffset below moves with every bad word.
            if (!bad.firstOffset) {
                bad.firstOffset = offset;
                bad.firstExpected = expected;
                bad.firstGot = delivered ? std::optional<std::uint32_t>(got) : std::nullopt;
            }
            bad.lastOffset = offset;
            errors.add(round, offset, expected, delivered ? std::optional<std::uint32_t>(got) : std::nullopt);
        }
        // Every 4096 words, beginning with the first, to keep the display and the log from slowing
        // each read.
        if ((k & 0xFFF) == 0) {
            progress.show(std::uint64_t(k) * 4, length);
            log.advance();
        }
    }
    if (k < words)
        noteStopped(summary, stopSignal());
    else
        r.completed = true;
    return r;
}

} // namespace

// Runs rounds of verifyRound until the count or the time is used up or a round does not complete,
// then builds the summary from the totals. The options, the run log, the board and the errors file
// are dealt with first, and a failure in one of them returns before any transfer starts.
void runVerify(const Options& o, Summary& summary)
{
    const PatternRun run = startPatternRun(o, summary);
    const Pattern& pattern = run.pattern;
    const std::uint32_t length = run.length;
    const std::uint32_t seed = run.seed;
    noteSendOk(o, summary);
    if (!prepareRunLog(o, summary, false))
        return;
    if (!openBoard(summary, true))
        return;
    const auto buffer = transferBuffer();
    ErrorLog errors(o);
    if (!errors.open(summary))
        return;
    kelm::RunLog& log = startRunLog(summary, length);

    kelm::RateClock clock;
    Progress progress(clock);
    clock.start();
    // The longest deadline is only a filler for a run without a time limit: the loop asks `until`
    // only when forSeconds is set.
    const auto until = o.forSeconds ? Deadline(*o.forSeconds) : Deadline(kSecondsMax);
    LineCheck lines(o.width16);
    std::uint64_t rounds = 0, badWords = 0, failedRounds = 0;
    std::optional<std::uint64_t> firstFailedRound;
    BadWords bad;
    // With a time limit the number of rounds is not consulted. The time is tested between rounds,
    // so a round begun just before the limit still runs to its end.
    for (std::uint64_t round = 0; o.forSeconds ? !until.passed() : round < o.rounds; ++round) {
        // Each round gets its own line check, added to the run's total afterwards. Each also gets
        // a seed derived from the first one and the round number.
        LineCheck roundLines(o.width16);
        const Round r = verifyRound(o, pattern, length, seedOfRound(seed, round), round, buffer.get(),
                                    roundLines, errors, progress, summary, bad, log);
        lines.add(roundLines);
        // Added before the completed test, so bad words found in a round that was then stopped
        // still count.
        badWords += r.badWords;
        log.error(r.badWords);
        if (r.badWords > 0) {
            ++failedRounds;
            // Rounds are numbered from zero here and in the errors file: a first failure in the
            // second round is reported as 1.
            if (!firstFailedRound)
                firstFailedRound = round;
        }
        // A refused, timed-out or stopped round ends the run, and `rounds` counts only those that
        // completed.
        if (!r.completed)
            break;
        ++rounds;
    }
    log.ended();
    const double seconds = clock.elapsedSeconds();
    progress.clear();
    errors.close(summary);

    // Words asked for: those read back and those the board never delivered.
    const std::uint64_t wordsReadBack = lines.bitsCompared() / 32;
    // If 1000 words were asked for and 3 never came, 997 compared words make 31904 bits; divided
    // by 32 and added to the 3 missing, that gives 1000 again. This holds only while each compared
    // word adds 32 bits, also with width16.
    const std::uint64_t wordsChecked = wordsReadBack + lines.missingWords();
    summary.fields["rounds"] = rounds;
    summary.fields["words"] = wordsChecked;
    summary.fields["words_read_back"] = wordsReadBack;
    summary.fields["bad_words"] = badWords;
    summary.fields["missing_words"] = lines.missingWords();
    summary.fields["bit_errors"] = lines.bitErrors();
    // No bit compared: no rate, rather than a rate of 0 that reads as a pass.
    summary.fields["bit_error_rate"] = lines.bitsCompared()
                                           ? nlohmann::ordered_json(static_cast<double>(lines.bitErrors()) /
                                                                    static_cast<double>(lines.bitsCompared()))
                                           : nlohmann::ordered_json(nullptr);
    // Rounded to whole microseconds: 1.23456789 becomes 1.234568.
    summary.fields["seconds"] = std::round(seconds * 1e6) / 1e6;
    if (bad.firstOffset) {
        summary.fields["first_offset"] = *bad.firstOffset;
        summary.fields["expected"] = bad.firstExpected;
        // Null marks a word that the board did not deliver, so it cannot be mistaken for a word
        // read as 0.
        summary.fields["got"] =
            bad.firstGot ? nlohmann::ordered_json(*bad.firstGot) : nlohmann::ordered_json(nullptr);
        summary.fields["last_offset"] = *bad.lastOffset;
    }
    if (firstFailedRound) {
        summary.fields["failed_rounds"] = failedRounds;
        summary.fields["first_failed_round"] = *firstFailedRound;
    }
    nlohmann::ordered_json table = nlohmann::ordered_json::array();
    std::string faults;
    std::string unexercised;
    // Every line goes into the table, but the text names only those that need attention:
    // unexercised lines together in one list, faulty ones on a line each with their bit errors.
    // The verdict strings are compared literally, so they must match those LineCheck returns.
    for (int line = 0; line < lines.lineCount(); ++line) {
        const std::string verdict = lines.verdict(line);
        table.push_back({{"line", line}, {"bit_errors", lines.bitErrors(line)}, {"verdict", verdict}});
        if (verdict == "not exercised")
            unexercised += (unexercised.empty() ? "" : " ") + std::to_string(line);
        else if (verdict != "ok")
            faults += "\n  line " + std::to_string(line) + ": " + verdict + ", " +
                      std::to_string(lines.bitErrors(line)) + " bit errors";
    }
    summary.fields["lines"] = table;

    summary.text = o.pattern + ", " + std::to_string(wordsReadBack) + " words read back";
    if (lines.missingWords() > 0)
        summary.text += ", " + std::to_string(lines.missingWords()) + " missing";
    if (o.rounds > 1 || o.forSeconds)
        summary.text += " in " + std::to_string(rounds) + " rounds";
    summary.text += ", " + std::to_string(badWords) + " bad";
    if (pattern.kind == Pattern::Prbs)
        summary.text += ", seed " + std::to_string(seed);
    if (bad.firstOffset) {
        // Bad words can all be missing ones, in which case no bit was compared, the field is null,
        // and reading it as a double would throw.
        char ber[32] = "none (no bit compared)";
        if (lines.bitsCompared())
            std::snprintf(ber, sizeof ber, "%.3g", summary.fields["bit_error_rate"].get<double>());
        summary.text += "; first at offset " + hex(*bad.firstOffset) + ": expected " +
                        hexWord(bad.firstExpected) + ", got " +
                        (bad.firstGot ? hexWord(*bad.firstGot) : std::string("nothing")) + "; last at " +
                        hex(*bad.lastOffset) + "; bit error rate " + ber;
        // The text names the round only when more than one could have run; the field above is set
        // in any case.
        if (firstFailedRound && (o.rounds > 1 || o.forSeconds))
            summary.text += ", first failed round " + std::to_string(*firstFailedRound);
    }
    if (!unexercised.empty())
        summary.text += "\n  not exercised: lines " + unexercised;
    summary.text += faults;
    // A verify that completed no round checked nothing: it cannot pass.
    if (rounds == 0)
        summary.raise(Status::Failed, "no round was completed: nothing was verified");
    // The limit itself is still allowed: with a limit of 5, five bad words record the limit in the
    // summary and six raise a mismatch. With the default of no bad words allowed or any other
    // limit, a clean run records no limit.
    if (badWords > o.maxBadWords)
        summary.raise(Status::Mismatch, std::to_string(badWords) + " bad words, more than the " +
                                            std::to_string(o.maxBadWords) + " allowed");
    else if (badWords > 0)
        summary.fields["max_bad_words"] = o.maxBadWords;
}

} // namespace kelmbench
