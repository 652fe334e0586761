// kelm-bench: the bench's transfers from a shell or a script, with the panel's
// own algorithms (core/) on the board that the driver library reaches.
//
// Exit status: 0 success; 1 a failed or interrupted transfer, capture or
// verification; 2 a usage error; 3 no driver library, or no board (absent or not
// ready).
#include "hex_entry.h"
#include "patterns.h"
#include "pci_kelm.h"
#include "rate.h"
#include "stream_loop.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

enum ExitStatus : int
{
    ExitOk = 0,
    ExitFailed = 1,
    // Used for command lines the parser rejects and for a DMA size outside its range.
    ExitUsage = 2,
    ExitNoBoard = 3,
};

// 32 MiB. Longer requests are clamped to this, not refused, and the send and verify buffers are
// allocated at this size.
constexpr std::uint32_t kTransferMax = 0x2000000; // as the panel's "Send Data" and "Gen. Data"
// The range is inclusive, 16 MiB to 512 MiB, and a size outside it is refused rather than clamped.
constexpr std::uint32_t kDmaSizeMin = 0x1000000;
constexpr std::uint32_t kDmaSizeMax = 0x20000000;
constexpr auto kPollInterval = std::chrono::milliseconds(1);

// Set by Ctrl+C; every loop that waits on the board reads it.
std::atomic<bool> g_interrupted{false};
// A signal handler may touch an atomic only if it is lock-free; a lock could be held by the very
// thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Only the flag is set here, because stdio and most library calls are not allowed in a signal
// handler. The waiting loops see the flag and do the stopping themselves.
extern "C" void onInterrupt(int)
{
    g_interrupted.store(true, std::memory_order_relaxed);
}

bool interrupted()
{
    // Relaxed order is enough, as the flag guards no other data. Nothing clears it, so once set it
    // ends every later loop too.
    return g_interrupted.load(std::memory_order_relaxed);
}

void pollPause()
{
    std::this_thread::sleep_for(kPollInterval);
}

bool stderrIsTerminal()
{
#if defined(_WIN32)
    return ::_isatty(::_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

std::string hex(std::uint64_t value)
{
    // Room for the longest case: "0x", 16 digits and the terminator make 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

// The one-line summary a command ends with: words for a person, or one JSON object.
class Summary
{
public:
    explicit Summary(std::string command) : m_command(std::move(command)) {}

    // Each add overload stores its value already as JSON text, so print only joins the pieces.
    // Fields come out in the order they were added. Keys are written unescaped and must be plain
    // names.
    void add(const char* key, std::uint64_t value) { m_fields.push_back({key, std::to_string(value)}); }
    // The format must take exactly one double; output longer than 47 characters would be cut.
    void add(const char* key, double value, const char* format)
    {
        char text[48];
        std::snprintf(text, sizeof text, format, value);
        m_fields.push_back({key, text});
    }
    void add(const char* key, const std::string& value) { m_fields.push_back({key, jsonString(value)}); }
    void addNull(const char* key) { m_fields.push_back({key, "null"}); }

    // Stays "ok" unless finish or runVerify changes it. The exit status is decided separately, so
    // the two have to be kept in step.
    std::string status = "ok";
    std::string text; // the words, after "command: "

    // The JSON form leaves out the words in text, so a figure a script needs must also be added as
    // a field.
    void print(bool json) const
    {
        if (!json) {
            std::printf("%s: %s\n", m_command.c_str(), text.c_str());
        } else {
            std::string out = "{\"command\":" + jsonString(m_command) + ",\"status\":" + jsonString(status);
            for (const Field& f : m_fields)
                out += ",\"" + f.key + "\":" + f.value;
            std::printf("%s}\n", out.c_str());
        }
        std::fflush(stdout);
    }

private:
    struct Field
    {
        std::string key;
        std::string value; // JSON text
    };
    std::string m_command;
    std::vector<Field> m_fields;
};

// A transfer's timing, rate and summary fields.
void addRate(Summary& s, std::uint64_t bytes, double seconds)
{
    s.add("bytes", bytes);
    s.add("seconds", seconds, "%.6f");
    s.add("mb_per_s", kelm::megabytesPerSecond(bytes, seconds), "%.1f");
}

std::string rateWords(std::uint64_t bytes, double seconds)
{
    return std::to_string(bytes) + " bytes in " + kelm::formatSeconds(seconds) + ", " +
           kelm::formatRate(bytes, seconds);
}

// The progress line on stderr (only when it is a terminal): bytes, rate, time left.
class Progress
{
public:
    // The clock is kept by reference and must outlive this object; the commands declare it just
    // before.
    explicit Progress(const kelm::RateClock& clock) : m_clock(clock), m_enabled(stderrIsTerminal()) {}
    // Removes a line still showing when the scope ends. Commands that have shown progress also
    // call clear themselves before the summary, so the two do not mix on a terminal.
    ~Progress() { clear(); }

    // total 0: not known; secondsLeft < 0: work it out from the rate.
    void show(std::uint64_t done, std::uint64_t total, double secondsLeft = -1.0)
    {
        // Callers may call this on every poll; m_pace decides when a new line is due.
        if (!m_enabled || !m_pace.due())
            return;
        const double elapsed = m_clock.elapsedSeconds();
        const double rate = kelm::megabytesPerSecond(done, elapsed) * 1e6;
        // The rate is in bytes per second by now. With 8,000,000 of 20,000,000 bytes done in 2 s
        // it is 4,000,000, and the 12,000,000 left give 3 s. A done count above the total gives 0
        // instead of wrapping around, and with no rate yet no time is shown.
        if (secondsLeft < 0.0 && total > 0 && rate > 0.0)
            secondsLeft = static_cast<double>(total > done ? total - done : 0) / rate;
        char left[48] = "";
        if (secondsLeft >= 0.0)
            std::snprintf(left, sizeof left, ", %.0f s left", secondsLeft);
        // The carriage return redraws the same line, and the trailing blanks cover the end of a
        // slightly longer previous one.
        std::fprintf(stderr, "\r%" PRIu64 " bytes, %s%s   ", done, kelm::formatRate(done, elapsed).c_str(),
                     left);
        std::fflush(stderr);
        m_dirty = true;
    }

    void clear()
    {
        if (!m_dirty)
            return;
        std::fprintf(stderr, "\r%60s\r", "");
        std::fflush(stderr);
        m_dirty = false;
    }

private:
    const kelm::RateClock& m_clock;
    kelm::RateClock m_pace;
    const bool m_enabled;
    bool m_dirty = false;
};

// The panel's board steps.
void restartBoard()
{
    // Logic is closed only when a transfer is still unfinished, while the initialisation happens
    // in either case. Each new send, stream run or read-back starts from here.
    if (IsTransferDone(0) == 0)
        CloseLogic(0);
    InitBoard(0);
}

// Unlike restartBoard, this closes the logic without asking whether the transfer is done. It is
// used where a transfer is given up: on Ctrl+C, or when an endless send ends.
void stopAndReset()
{
    CloseLogic(0);
    InitBoard(0);
}

// Waits for the board's done report, or Ctrl+C; false when interrupted.
template <class Tick> bool waitForDone(Tick tick)
{
    // The done report is tested before the flag, so a transfer that has finished by the time
    // Ctrl+C is noticed still counts as done. There is no timeout: a board that never reports done
    // is polled until Ctrl+C.
    while (IsTransferDone(0) == 0) {
        if (interrupted())
            return false;
        tick();
        pollPause();
    }
    return true;
}

// A failure that ends a command with a status and a sentence.
struct Failure
{
    // One of the ExitStatus values; finish returns it as the process's exit status.
    int status;
    std::string message;
};

// Loads the driver and opens board 0 as the panel's start does: OpenBoard, then
// CloseLogic and InitBoard, whose answer is the board's readiness.
std::optional<Failure> openBoard(bool needReady)
{
    // The driver comes first: without it the board cannot be reached, and the loader's own error
    // text is passed on.
    const kelm::board::LoadResult& driver = kelm::board::loadDriver();
    if (!driver.ok)
        return Failure{ExitNoBoard, driver.error};
    if (OpenBoard(0) == -1)
        return Failure{ExitNoBoard, "Could not open the device"};
    CloseLogic(0);
    // The board is initialised in every case, but its answer matters only to callers that need a
    // ready board. Reading or setting the DMA size does not.
    const bool ready = InitBoard(0) != 0;
    if (needReady && !ready)
        return Failure{ExitNoBoard, "Device Not Ready."};
    return std::nullopt;
}

// "ramp32" .. "aa55", or "file:PATH".
struct Pattern
{
    // Negative means no known pattern; parsePattern never returns such a row.
    int row = -1;
    std::string path; // the file row's file
    std::string name;
};

std::optional<Pattern> parsePattern(const std::string& text)
{
    Pattern p;
    p.name = text;
    // A bare "file:" has no path, so it falls through to the lookup by name.
    if (text.rfind("file:", 0) == 0 && text.size() > 5) {
        p.row = kelm::RowFile;
        p.path = text.substr(5);
        return p;
    }
    p.row = kelm::patternRowByName(text);
    // The file row is refused when reached by name, because fillBuffer would then have no path to
    // open.
    if (p.row < 0 || p.row == kelm::RowFile)
        return std::nullopt;
    return p;
}

// The buffer as the panel's would be after start-up and "Gen. Data": the byte
// ramp, then the pattern over `length` bytes. Bytes a pattern leaves (a partial
// element, the part beyond a short file) keep the ramp.
std::optional<Failure> fillBuffer(std::uint8_t* buffer, std::uint32_t length, const Pattern& pattern)
{
    kelm::writeByteRamp(buffer, length);
    if (pattern.row != kelm::RowFile) {
        kelm::writePattern(buffer, length, pattern.row);
        return std::nullopt;
    }
    std::FILE* file = std::fopen(pattern.path.c_str(), "rb");
    if (!file)
        return Failure{ExitFailed,
                       "cannot open the pattern file " + pattern.path + ": " + std::strerror(errno)};
    const std::size_t got = std::fread(buffer, 1, length, file);
    // A short read is an error only if the stream says so; reaching the end of the file is
    // accepted. A 10-byte file with length 16 gives bytes 0 to 9 from the file and 10 to 15 from
    // the ramp. The error state has to be read before fclose.
    const bool failed = got < length && std::ferror(file);
    std::fclose(file);
    if (failed)
        return Failure{ExitFailed, "cannot read the pattern file " + pattern.path};
    return std::nullopt;
}

// A hexadecimal argument, read by the panel's entry rule. Only text that the rule
// reads whole is taken: digits with an optional "0x", nothing after them.
std::string checkHex(const std::string& text)
{
    std::size_t i = 0;
    // The prefix is skipped only if something follows it. "0x1F" is checked from the 1 on, while
    // "0x" alone is read from its start and fails on the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        i = 2;
    if (i == text.size())
        return "a hexadecimal number is expected, not \"" + text + "\"";
    for (; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return "a hexadecimal number is expected, not \"" + text + "\"";
    // An empty string tells CLI11 that the value is accepted; any other text becomes the error
    // message.
    return {};
}

const CLI::Validator kHex(checkHex, "HEX", "hexadecimal");

// Every text that gets here has passed checkHex during parsing.
std::uint32_t hexValue(const std::string& text)
{
    return kelm::hexEntryValue(text);
}

// One set of values for all the subcommands. Several of them bind the same field, such as pattern
// or bytes, which works because exactly one subcommand is accepted per run.
struct Options
{
    bool json = false;
    std::string pattern;
    std::string bytes;
    bool width16 = false;
    // Unset means one single transfer. Zero is a valid value and still selects the endless path,
    // which then ends at once with no transfer counted.
    std::optional<double> endless;
    std::string file;
    unsigned repeat = 1;
    // Empty means that the size is only read.
    std::string dmaSize;
    std::string out;
};

class Buffer
{
public:
    // The memory is not zeroed. Only the part that fillBuffer or a file read has written holds
    // defined bytes.
    explicit Buffer(std::size_t size) : m_data(new std::uint8_t[size]) {}
    std::uint8_t* get() const { return m_data.get(); }

private:
    std::unique_ptr<std::uint8_t[]> m_data;
};

// Turns a command's outcome into the summary's status, the printed summary and the exit status. A
// failure outranks an interruption. Its message goes to stderr and into the "error" field, and it
// becomes the summary's words only if the command has not set its own, so figures already gathered
// are kept.
int finish(Summary& summary, const Options& o, std::optional<Failure> failure, bool stopped = false)
{
    int status = ExitOk;
    if (failure) {
        std::fprintf(stderr, "kelm-bench: %s\n", failure->message.c_str());
        summary.status = failure->status == ExitNoBoard ? "no-board" : "failed";
        summary.add("error", failure->message);
        if (summary.text.empty())
            summary.text = failure->message;
        status = failure->status;
    } else if (stopped) {
        summary.status = "stopped";
        summary.text += ", stopped by Ctrl+C";
        status = ExitFailed;
    }
    summary.print(o.json);
    return status;
}

int runSend(const Options& o)
{
    Summary summary("send");
    // checkPattern ran the same parse on the command line, so this holds a value and can be
    // dereferenced below.
    const std::optional<Pattern> pattern = parsePattern(o.pattern);
    // A request for 3000000 (hexadecimal) sends 2000000 bytes, and the summary's length shows the
    // clamped figure.
    const std::uint32_t length = std::min(hexValue(o.bytes), kTransferMax);
    const std::int32_t width = o.width16 ? 1 : 0;
    // Added before the board is opened, so that a summary of a failed start still says what was
    // asked for.
    summary.add("pattern", o.pattern);
    summary.add("length", static_cast<std::uint64_t>(length));

    if (auto f = openBoard(true))
        return finish(summary, o, f);
    Buffer buffer(kTransferMax);
    if (auto f = fillBuffer(buffer.get(), length, *pattern))
        return finish(summary, o, f);

    kelm::RateClock clock;
    Progress progress(clock);
    // Started before the restart, so the reported seconds and rate include the board's reset.
    clock.start();
    restartBoard();
    // Zero means that the board did not take the transfer. There is nothing to wait for then, so
    // the board is only initialised again.
    if (SendData(0, width, length, buffer.get()) == 0) {
        InitBoard(0);
        return finish(summary, o, Failure{ExitFailed, "the board refused the transfer"});
    }

    if (!o.endless) {
        // The wait learns nothing about partial progress, so the line shows 0 bytes until the
        // transfer is done.
        const bool done = waitForDone([&] { progress.show(0, length); });
        const double seconds = clock.elapsedSeconds();
        progress.clear();
        if (!done)
            stopAndReset(); // never left mid-transfer
        // How far an interrupted transfer got is not known, so it counts as no bytes at all.
        const std::uint64_t bytes = done ? length : 0;
        addRate(summary, bytes, seconds);
        summary.text = o.pattern + ", " + rateWords(bytes, seconds);
        return finish(summary, o, std::nullopt, !done);
    }

    // Endless: again on every done report, until the time is up or Ctrl+C.
    const auto until =
        kelm::RateClock::Clock::now() + std::chrono::duration_cast<kelm::RateClock::Clock::duration>(
                                            std::chrono::duration<double>(*o.endless));
    std::uint64_t transfers = 0; // completed
    bool refused = false;
    // One transfer is already running when the loop starts. Each done report counts it and starts
    // the next, so a transfer still running at the end is not counted. Three reports at length
    // 0x1000 give 12288 bytes.
    while (!interrupted()) {
        const auto now = kelm::RateClock::Clock::now();
        if (now >= until)
            break;
        if (IsTransferDone(0) != 0) {
            ++transfers;
            restartBoard();
            // A refusal leaves the loop rather than the function, so the stop and reset below
            // still happen and the transfers made so far are reported.
            if (SendData(0, width, length, buffer.get()) == 0) {
                refused = true;
                break;
            }
        }
        // The total is passed as unknown and the time left is taken from the deadline, not from
        // the rate.
        progress.show(transfers * length, 0, std::chrono::duration<double>(until - now).count());
        pollPause();
    }
    // As clearing "Endless": stop and reset the board.
    stopAndReset();
    const double seconds = clock.elapsedSeconds();
    progress.clear();
    const std::uint64_t bytes = transfers * length;
    addRate(summary, bytes, seconds);
    summary.add("transfers", transfers);
    summary.text = o.pattern + ", " + std::to_string(transfers) + " transfers of " + hex(length) +
                   " bytes, " + rateWords(bytes, seconds);
    if (refused)
        return finish(summary, o, Failure{ExitFailed, "the board refused a transfer"});
    // Running out of time is the normal end and gives "ok"; Ctrl+C gives "stopped".
    return finish(summary, o, std::nullopt, interrupted());
}

// The stream's file: reads from where the last ended; progress between pieces.
class FileStream : public kelm::StreamClient
{
public:
    // One object serves every repeat, so sent and pieces add up over all runs. The file, the
    // progress line and the counter belong to the caller and must outlive it.
    FileStream(std::FILE* file, std::int32_t width, Progress& progress, std::uint64_t total,
               std::uint64_t& sent)
        : m_file(file), m_width(width), m_progress(progress), m_total(total), m_sent(sent)
    {}

    bool running() override { return !interrupted(); }
    std::int32_t width() override { return m_width; }
    // Returns the number of bytes read, which is short or 0 at the end of the file, and -1 only
    // for a read error, so the two cases stay distinct.
    std::int64_t read(std::uint8_t* to, std::uint32_t bytes) override
    {
        const std::size_t got = std::fread(to, 1, bytes, m_file);
        if (got < bytes && std::ferror(m_file))
            return -1;
        return static_cast<std::int64_t>(got);
    }
    void pieceSent(std::uint32_t bytes) override
    {
        m_sent += bytes;
        ++pieces;
    }
    // The progress line is refreshed here, ahead of the sleep between polls.
    void pause() override
    {
        m_progress.show(m_sent, m_total);
        pollPause();
    }

    std::uint64_t pieces = 0;

private:
    std::FILE* m_file;
    std::int32_t m_width;
    Progress& m_progress;
    std::uint64_t m_total;
    std::uint64_t& m_sent;
};

// Measures by seeking to the end, then returns to the start so that reading can begin there. Empty
// when the stream cannot seek or report its position. Windows needs the 64-bit calls because long
// has 32 bits there.
std::optional<std::uint64_t> fileLength(std::FILE* file)
{
#if defined(_WIN32)
    if (::_fseeki64(file, 0, SEEK_END) != 0)
        return std::nullopt;
    const long long n = ::_ftelli64(file);
    ::_fseeki64(file, 0, SEEK_SET);
#else
    if (::fseeko(file, 0, SEEK_END) != 0)
        return std::nullopt;
    const off_t n = ::ftello(file);
    ::fseeko(file, 0, SEEK_SET);
#endif
    if (n < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

int runStream(const Options& o)
{
    Summary summary("stream");
    summary.add("file", o.file);
    summary.add("repeat", static_cast<std::uint64_t>(o.repeat));
    if (auto f = openBoard(true))
        return finish(summary, o, f);

    std::FILE* file = std::fopen(o.file.c_str(), "rb");
    if (!file)
        return finish(summary, o, Failure{ExitFailed, "cannot open " + o.file + ": " + std::strerror(errno)});
    const std::optional<std::uint64_t> length = fileLength(file);
    // An empty file is refused here, before the board is restarted for it.
    if (!length || *length == 0) {
        std::fclose(file);
        return finish(summary, o, Failure{ExitFailed, "File is NOT Ready."});
    }

    // Sized for the largest piece and reused for each one, so memory use does not grow with the
    // file.
    Buffer buffer(kelm::kStreamPieceMax);
    kelm::RateClock clock;
    Progress progress(clock);
    std::uint64_t sent = 0;
    FileStream stream(file, o.width16 ? 1 : 0, progress, *length * o.repeat, sent);
    kelm::StreamResult result;
    // Lets the loop below start; each run then overwrites the result. Since the loop stops at the
    // first unfinished run, the last result tells why.
    result.finished = true;
    std::uint64_t completed = 0;
    std::uint64_t cut = 0;
    clock.start();
    for (unsigned run = 0; run < o.repeat && result.finished; ++run) {
        // As "Run": restart the board, then the worker's loop from the file's start.
        if (run > 0)
            std::rewind(file);
        restartBoard();
        result = kelm::streamPieces(*length, buffer.get(), stream);
        completed += result.completed;
        cut += result.cutPieces;
    }
    const double seconds = clock.elapsedSeconds();
    std::fclose(file);
    progress.clear();

    addRate(summary, sent, seconds);
    summary.add("completed", completed);
    summary.add("pieces", stream.pieces);
    summary.text =
        o.file + ", " + rateWords(sent, seconds) + ", " + std::to_string(stream.pieces) + " pieces";
    // Bytes handed over and bytes completed are counted separately, and the second figure is
    // worded only when they differ.
    if (completed != sent)
        summary.text += ", " + std::to_string(completed) + " bytes completed";
    // The order of these tests matters. Read errors and refusals come first, since they carry
    // their own reason. The next two apply only to finished runs. What is left unfinished after
    // that is reported as stopped by Ctrl+C.
    if (result.end == kelm::StreamEnd::ReadFailed)
        return finish(summary, o,
                      Failure{ExitFailed, "reading " + o.file + " failed; the transfer was stopped"});
    if (result.end == kelm::StreamEnd::SendRefused)
        return finish(summary, o,
                      Failure{ExitFailed, "the board refused a piece of " +
                                              std::to_string(result.refusedPiece) +
                                              " bytes; the transfer was stopped"});
    // A 100-byte file streamed 3 times should send 300 bytes; 250 would mean that it became
    // shorter after it was measured.
    if (result.finished && sent < *length * o.repeat)
        return finish(summary, o, Failure{ExitFailed, o.file + " ended early while it was streamed"});
    if (result.finished && cut != 0)
        return finish(summary, o, Failure{ExitFailed, std::to_string(cut) + " pieces were cut short"});
    return finish(summary, o, std::nullopt, !result.finished);
}

int runDmaSize(const Options& o)
{
    Summary summary("dma-size");
    std::optional<std::uint32_t> size;
    if (!o.dmaSize.empty()) {
        size = hexValue(o.dmaSize);
        // Checked before the driver is loaded, so a bad size is a usage error with or without a
        // board. Only the stderr message is written, with no summary.
        if (*size < kDmaSizeMin || *size > kDmaSizeMax) {
            std::fprintf(stderr, "kelm-bench: the DMA buffer size %s is outside 0x1000000..0x20000000\n",
                         hex(*size).c_str());
            return ExitUsage;
        }
    }
    if (auto f = openBoard(false))
        return finish(summary, o, f);

    if (size) {
        if (SetDmaBufferSize(0, *size) == 0)
            return finish(summary, o,
                          Failure{ExitFailed, "the board refused the DMA buffer size " + hex(*size)});
    }
    std::uint32_t read = 0;
    // The size is read back even after setting it, so the summary gives the board's answer and not
    // the request.
    if (GetDmaBufferSize(0, &read) == 0)
        return finish(summary, o, Failure{ExitFailed, "the board did not give its DMA buffer size"});
    summary.add("dma_size", static_cast<std::uint64_t>(read));
    summary.text = hex(read);
    return finish(summary, o, std::nullopt);
}

int runCapture(const Options& o)
{
    Summary summary("capture");
    // As "Get Buf data": the byte count truncated to whole words, no upper limit.
    const std::uint32_t count = hexValue(o.bytes) >> 2;
    summary.add("out", o.out);
    // 1003 hexadecimal is 4099 bytes, which makes 1024 words; the 3 bytes left over are not read.
    summary.add("words", static_cast<std::uint64_t>(count));
    if (auto f = openBoard(true))
        return finish(summary, o, f);

    // Opened only once the board is ready, because "wb" empties an existing file and a missing
    // board should not cost an earlier capture.
    std::FILE* file = std::fopen(o.out.c_str(), "wb");
    if (!file)
        return finish(summary, o,
                      Failure{ExitFailed, "cannot create " + o.out + ": " + std::strerror(errno)});

    kelm::RateClock clock;
    Progress progress(clock);
    clock.start();
    std::uint64_t delivered = 0;
    bool writeFailed = false;
    std::uint32_t i = 0;
    for (; i < count && !interrupted(); ++i) {
        std::uint32_t word = 0;
        // A word the board does not deliver writes nothing, not even a filler. Later words
        // therefore move up in the file, and delivered falls behind i.
        if (ReadBufferWord(0, 1, 28, &word) != 0) {
            // The bytes are split by hand so that the file is little-endian on any host:
            // 0x11223344 is written as 44 33 22 11.
            const unsigned char bytes[4] = {
                static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
            writeFailed |= std::fwrite(bytes, 1, 4, file) != 4;
            ++delivered;
        }
        // Progress is offered once every 4096 words, or 16 KiB, to keep the clock out of most
        // reads.
        if ((i & 0xFFF) == 0)
            progress.show(std::uint64_t(i) * 4, std::uint64_t(count) * 4);
    }
    // Closing flushes what stdio still holds, so a full disk may show up only here. With |= the
    // close is carried out even if a write has already failed.
    writeFailed |= std::fclose(file) != 0;
    const double seconds = clock.elapsedSeconds();
    progress.clear();

    summary.add("delivered", delivered);
    addRate(summary, delivered * 4, seconds);
    summary.text = std::to_string(delivered) + " of " + std::to_string(count) + " words to " + o.out + ", " +
                   rateWords(delivered * 4, seconds);
    if (writeFailed)
        return finish(summary, o, Failure{ExitFailed, "writing " + o.out + " failed"});
    // The loop ends early only on Ctrl+C, so this has to come before the shortfall test, which
    // would otherwise blame the board.
    if (i < count)
        return finish(summary, o, std::nullopt, true);
    if (delivered < count)
        return finish(summary, o,
                      Failure{ExitFailed, "the board delivered " + std::to_string(delivered) + " of " +
                                              std::to_string(count) + " words"});
    return finish(summary, o, std::nullopt);
}

// Builds the word from its bytes, lowest first, whatever the host's byte order or the pointer's
// alignment.
std::uint32_t wordAt(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::string hexWord(std::uint32_t w)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, w);
    return text;
}

int runVerify(const Options& o)
{
    Summary summary("verify");
    const std::optional<Pattern> pattern = parsePattern(o.pattern);
    const std::uint32_t length = std::min(hexValue(o.bytes), kTransferMax);
    // Only whole words are compared. Length 0x1002 sends 4098 bytes and checks 1024 words, leaving
    // the last 2 bytes unchecked.
    const std::uint32_t words = length >> 2;
    summary.add("pattern", o.pattern);
    summary.add("length", static_cast<std::uint64_t>(length));
    if (auto f = openBoard(true))
        return finish(summary, o, f);
    Buffer buffer(kTransferMax);
    if (auto f = fillBuffer(buffer.get(), length, *pattern))
        return finish(summary, o, f);

    kelm::RateClock clock;
    Progress progress(clock);
    clock.start();
    // As "Read-Back Send": restart, send with read-back; then wait for the transfer to end.
    restartBoard();
    if (SendReadBack(0, o.width16 ? 1 : 0, length, buffer.get()) == 0) {
        InitBoard(0);
        return finish(summary, o, Failure{ExitFailed, "the board refused the read-back transfer"});
    }
    // No word is read until the board reports done. An interruption here ends the command without
    // any comparison, so its summary has no word counts.
    if (!waitForDone([&] { progress.show(0, length); })) {
        stopAndReset();
        progress.clear();
        summary.text = o.pattern + ", interrupted before the read-back";
        return finish(summary, o, std::nullopt, true);
    }

    std::uint64_t bad = 0;
    std::optional<std::uint32_t> firstOffset, firstGot;
    std::uint32_t k = 0;
    for (; k < words && !interrupted(); ++k) {
        std::uint32_t got = 0;
        const bool delivered = ReadBufferWord(0, 1, 28, &got) != 0;
        const std::uint32_t expected = wordAt(buffer.get() + std::size_t(k) * 4);
        // A word that is not delivered counts as bad, the same as one with the wrong value.
        if (!delivered || got != expected) {
            // The old count is tested, so only the first bad word is recorded. Its value stays
            // unset if nothing was delivered, which later reads as "nothing" or null.
            if (bad++ == 0) {
                firstOffset = k * 4;
                if (delivered)
                    firstGot = got;
            }
        }
        if ((k & 0xFFF) == 0)
            progress.show(std::uint64_t(k) * 4, length);
    }
    const double seconds = clock.elapsedSeconds();
    progress.clear();

    // k is the number of words actually tried, which is less than words after Ctrl+C.
    summary.add("words", static_cast<std::uint64_t>(k));
    summary.add("bad_words", bad);
    summary.add("seconds", seconds, "%.6f");
    summary.text = o.pattern + ", " + std::to_string(k) + " words read back, " + std::to_string(bad) + " bad";
    if (firstOffset) {
        const std::uint32_t expected = wordAt(buffer.get() + *firstOffset);
        summary.add("first_offset", static_cast<std::uint64_t>(*firstOffset));
        summary.add("expected", static_cast<std::uint64_t>(expected));
        firstGot ? summary.add("got", static_cast<std::uint64_t>(*firstGot)) : summary.addNull("got");
        summary.text += "; first at offset " + hex(*firstOffset) + ": expected " + hexWord(expected) +
                        ", got " + (firstGot ? hexWord(*firstGot) : std::string("nothing"));
    }
    // An interruption outranks a mismatch: the status is "stopped", and bad words found so far
    // still appear in the fields.
    if (k < words)
        return finish(summary, o, std::nullopt, true);
    // Printed without finish, because a mismatch has its own status and is neither a failure
    // message nor an interruption. The exit status is still 1.
    if (bad > 0) {
        summary.status = "mismatch";
        summary.print(o.json);
        return ExitFailed;
    }
    return finish(summary, o, std::nullopt);
}

// Checks only the form of the text. Whether a pattern file can be opened shows later, in
// fillBuffer.
std::string checkPattern(const std::string& text)
{
    const std::optional<Pattern> p = parsePattern(text);
    if (!p)
        return "unknown pattern \"" + text + "\"; one of ramp32, ramp16, ramp8, ff, 00, aa55, file:PATH";
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    // The parser writes into this object through references, so it is declared before app and
    // outlives it.
    Options o;
    CLI::App app{
        "Transfers, captures and read-back checks on the PCIe-Kelm board, from a shell or a script.\n"
        "Lengths and sizes are hexadecimal, as in the window. The driver library is KELM_DRIVER.",
        "kelm-bench"};
    // Exactly one subcommand is required, which is why the last return in main can run verify
    // without a test.
    app.require_subcommand(1);
    app.fallthrough(); // --json after the subcommand too
    app.add_flag("--json", o.json, "print the summary as one JSON object");

    const CLI::Validator pattern(checkPattern, "PATTERN", "pattern");

    CLI::App* send =
        app.add_subcommand("send", "fill the buffer with a pattern and send it once, or endlessly");
    send->add_option("--pattern", o.pattern, "ramp32, ramp16, ramp8, ff, 00, aa55 or file:PATH")
        ->required()
        ->check(pattern);
    send->add_option("--bytes", o.bytes, "length in bytes, hexadecimal, at most 2000000")
        ->required()
        ->check(kHex);
    send->add_flag("--width16", o.width16, "16-bit data");
    send->add_option("--endless", o.endless, "send again on every done report for this many seconds")
        ->check(CLI::Range(0.0, 31536000.0)); // up to a year

    CLI::App* stream = app.add_subcommand("stream", "stream a file in 32 MiB pieces, as the panel's Run");
    stream->add_option("FILE", o.file, "the file to stream")->required()->check(CLI::ExistingFile);
    stream->add_option("--repeat", o.repeat, "stream it this many times")->check(CLI::Range(1u, 1000000u));
    stream->add_flag("--width16", o.width16, "16-bit data");

    CLI::App* dma = app.add_subcommand("dma-size", "read the DMA buffer size, or set it (then read it back)");
    dma->add_option("HEX", o.dmaSize, "size in bytes, 1000000 to 20000000")->check(kHex);

    CLI::App* capture = app.add_subcommand("capture", "read words back from the board into a file");
    capture->add_option("--bytes", o.bytes, "bytes to read, hexadecimal (whole words)")
        ->required()
        ->check(kHex);
    capture->add_option("--out", o.out, "the file to write")->required();

    CLI::App* verify =
        app.add_subcommand("verify", "send a pattern with read-back, read it back word by word and compare");
    verify->add_option("--pattern", o.pattern, "ramp32, ramp16, ramp8, ff, 00, aa55 or file:PATH")
        ->required()
        ->check(pattern);
    verify->add_option("--bytes", o.bytes, "length in bytes, hexadecimal, at most 2000000")
        ->required()
        ->check(kHex);
    verify->add_flag("--width16", o.width16, "16-bit data");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help or the error and returns 0 for a help request. CLI11's various
        // error codes are all reduced to the usage status.
        const int rc = app.exit(e);
        return rc == 0 ? ExitOk : ExitUsage;
    }

    // Ctrl+C ends the transfer through its exit sequence, never mid-transfer.
    std::signal(SIGINT, onInterrupt);
#if defined(SIGTERM)
    // A termination request sets the same flag, so it also ends through the stop and reset, and
    // the summary names Ctrl+C for either signal.
    std::signal(SIGTERM, onInterrupt);
#endif

    if (send->parsed())
        return runSend(o);
    if (stream->parsed())
        return runStream(o);
    if (dma->parsed())
        return runDmaSize(o);
    if (capture->parsed())
        return runCapture(o);
    return runVerify(o);
}
