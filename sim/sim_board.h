// The simulated PCIe-Kelm board: its behaviour (DMA engine, board buffer,
// settings) apart from the driver entry points that check arguments and trace.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::sim {

struct SimConfig
{
    double rateMBps = 1000.0;  // transfer rate, 1 MB = 10^6 bytes; 0: a transfer completes at once
    std::string sinkPath;      // every sent byte is appended here; empty: no sink
    std::string tracePath;     // one line per driver call; empty: no trace
    bool absent = false;       // the board is not there
    bool notReady = false;     // InitBoard reports the board not ready
    bool neverDone = false;    // no transfer ever completes
    bool readBackFail = false; // no read-back word is ever delivered
    // Byte offset in the read-back data whose lowest bit the board flips, so that
    // a verification has something to find; empty: the data comes back as sent.
    std::optional<std::uint64_t> readBackCorrupt;
    // Faults of the output lines, seen in the read-back data. A line is a bit of
    // the 32-bit words, or of the 16-bit words of a 16-bit read-back send (bits
    // b and b+16 of each 32-bit word read back).
    struct StuckLine
    {
        int line = 0;
        int level = 0; // 0 or 1
    };
    std::optional<StuckLine> stuck;
    struct FlippingLine
    {
        int line = 0;
        double rate = 0.0; // the chance, for each word, that the line reads inverted
    };
    std::optional<FlippingLine> flipping;
    // A read-back send is ignored whenever the board already holds read-back
    // data: it keeps the earlier data, as a send that silently did nothing.
    bool readBackStale = false;
    // A file whose bytes the board holds as its read-back data from the start, as
    // a board keeps the data of an earlier run; empty: none until a read-back send.
    std::string readBackFile;
    // The board makes no progress for `seconds` from `at` seconds after its
    // first send: a stall on purpose, at a time in the run however long the
    // program took to start it. A transfer in flight then ends that much later;
    // one sent during the pause starts when it ends.
    struct Pause
    {
        double at = 0.0;
        double seconds = 0.0;
    };
    std::optional<Pause> pause;
    // A file that gets one line for each send and for each transfer's first done
    // report, with times on the monotonic clock, so that a benchmark can work out
    // the idle gaps between transfers; empty: none.
    std::string timelinePath;
    // The sink gets a send's bytes when its transfer ends (done, stopped or
    // replaced), as the buffer holds them then, as a DMA engine reads them during
    // the transfer: a sender that changes a buffer in flight shows in the sink.
    bool sinkAtEnd = false;
    // What a send that the board takes (SendData, SendManual, SendReadBack) gives
    // back; it transfers all the same. A driver's convention is nobody's promise,
    // so a sender that ignores the result must work with any value.
    std::int32_t sendResult = 1;
    // The board's time: the monotonic clock; a test gives a clock it moves itself.
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };

    // The driver's: boards 0 to boards - 1 are there.
    std::int32_t boards = 1;

    // Board `board`'s settings from the environment, by the table of
    // sim/sim_settings.h; a value that cannot be used is told on stderr and the
    // setting keeps its default.
    static SimConfig fromEnvironment(std::int32_t board = 0);
};

inline constexpr std::uint32_t kDmaSizeMin = 0x1000000;
inline constexpr std::uint32_t kDmaSizeMax = 0x20000000;
inline constexpr std::int32_t kOutputSourceCount = 4;

// A file opened once for appending, written with whole write(2) calls (WriteFile
// on a FILE_APPEND_DATA handle on Windows: binary, every write at the end).
class AppendFile
{
public:
    explicit AppendFile(const std::string& path, const char* what);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool isOpen() const { return m_fd != kClosed; }
    void append(const void* data, std::size_t size);

private:
    // A file descriptor, or a Windows file handle (whose invalid value is also -1).
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t m_fd = kClosed;
    const char* m_what;
    bool m_failed = false;
};

// The board's behaviour. Every member is safe to call from several threads.
class SimBoard
{
public:
    using Clock = std::chrono::steady_clock;

    // A board made anew from its settings; `previous`, the board it takes the
    // place of, ends its running transfer and hands over what driver calls
    // stored on it (the DMA size, the output source, the read-back data).
    explicit SimBoard(const SimConfig& config, SimBoard* previous = nullptr);

    const SimConfig& config() const { return m_config; }
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    bool present() const { return !m_config.absent; }

    // Resets the DMA engine (a running transfer ends); false when the board is not ready.
    bool reset();
    // Aborts a running transfer.
    void abort();

    enum class SendKind
    {
        Data,
        Manual,
        ReadBack
    };
    // Starts a transfer of bytes from data, taken at the moment of the call. A
    // transfer still running is replaced. A read-back send also becomes the board
    // buffer that readWord delivers.
    // `width16`: the data width flag of the send (1: 16-bit data).
    void send(SendKind kind, const std::uint8_t* data, std::uint32_t bytes, bool width16 = false);
    bool transferDone() const;
    // How long a transfer of this many bytes takes at the configured rate.
    Clock::duration transferTime(std::uint32_t bytes) const;

    bool setDmaBufferSize(std::uint32_t size);
    std::uint32_t dmaBufferSize() const;

    bool setOutputSource(std::int32_t source);
    std::int32_t outputSource() const;

    // The next little-endian 32-bit word of the board buffer; false once no whole word is left.
    bool readWord(std::uint32_t& word);

private:
    void loadReadBack(const std::string& path);
    // The time the board's engine has run since it was made: the clock's, less
    // the pause so far (none before the first send).
    Clock::duration boardTime(Clock::time_point now) const;
    // Nanoseconds since the board was made.
    long long sinceStart(Clock::time_point t) const;
    void writeTimeline() const;
    // With sinkAtEnd: the running transfer's bytes into the sink, as they are now.
    void sinkInFlight() const;

    const SimConfig m_config;
    mutable AppendFile m_sink;
    mutable AppendFile m_timeline;
    // With sinkAtEnd: the sender's buffer of the running transfer, not yet in the sink.
    mutable const std::uint8_t* m_inFlightData = nullptr;
    mutable std::uint32_t m_inFlightBytes = 0;

    mutable std::mutex m_mutex;
    bool m_running = false;
    const Clock::time_point m_made = m_config.clock();
    std::optional<Clock::time_point> m_firstSend; // where the pause counts from
    Clock::duration m_end{};                      // board time
    std::uint32_t m_dmaSize = kDmaSizeMin;
    std::int32_t m_outputSource = 0;
    std::vector<std::uint8_t> m_boardBuffer;
    bool m_holdsReadBack = false; // since a read-back send or the preloaded file
    bool m_readBackWidth16 = false;
    std::size_t m_readPos = 0;
    std::uint64_t m_flipState = 0x9E3779B97F4A7C15ull; // a fixed start: runs repeat
    // For the timeline: the last poll that found the running transfer still
    // running, and whether its done report has been given.
    mutable std::optional<Clock::time_point> m_lastBusyPoll;
    mutable bool m_doneReported = false;
    mutable std::string m_pendingTimeline;
};

// The call trace: each line is appended whole, by one write(2), before the call returns.
class TraceLog
{
public:
    explicit TraceLog(const std::string& path);

    bool enabled() const { return m_file.isOpen(); }
    void write(std::string_view line);

private:
    std::mutex m_mutex;
    AppendFile m_file;
};

} // namespace kelm::sim
