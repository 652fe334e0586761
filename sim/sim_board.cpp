#include "sim/sim_board.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kelm::sim {

#if defined(_WIN32)

namespace {

std::wstring widePath(const std::string& s)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string lastErrorText()
{
    return "Windows error " + std::to_string(GetLastError());
}

} // namespace

AppendFile::AppendFile(const std::string& path, const char* what) : m_what(what)
{
    if (path.empty())
        return;
    // Appending only: every WriteFile lands at the end, as with O_APPEND. Others
    // may read and write the file meanwhile (a test truncates it between cases).
    HANDLE h = CreateFileW(widePath(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "simulated board: cannot open the %s file %s: %s\n", m_what, path.c_str(),
                     lastErrorText().c_str());
        return;
    }
    m_fd = reinterpret_cast<std::intptr_t>(h);
}

AppendFile::~AppendFile()
{
    if (m_fd != kClosed)
        CloseHandle(reinterpret_cast<HANDLE>(m_fd));
}

void AppendFile::append(const void* data, std::size_t size)
{
    if (m_fd == kClosed)
        return;
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 0x40000000));
        DWORD n = 0;
        const bool wrote = WriteFile(reinterpret_cast<HANDLE>(m_fd), p, chunk, &n, nullptr);
        if (!wrote || n == 0) {
            // Bytes lost here would make a test's comparison fail for no visible reason.
            if (!m_failed)
                std::fprintf(stderr, "simulated board: writing the %s file failed: %s\n", m_what,
                             wrote ? "nothing written" : lastErrorText().c_str());
            m_failed = true;
            return;
        }
        p += n;
        size -= n;
    }
}

#else

AppendFile::AppendFile(const std::string& path, const char* what) : m_what(what)
{
    if (path.empty())
        return;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_fd = kClosed;
        std::fprintf(stderr, "simulated board: cannot open the %s file %s: %s\n", m_what, path.c_str(),
                     std::strerror(errno));
    }
}

AppendFile::~AppendFile()
{
    if (m_fd != kClosed)
        ::close(static_cast<int>(m_fd));
}

void AppendFile::append(const void* data, std::size_t size)
{
    if (m_fd == kClosed)
        return;
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(static_cast<int>(m_fd), p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Bytes lost here would make a test's comparison fail for no visible reason.
            if (!m_failed)
                std::fprintf(stderr, "simulated board: writing the %s file failed: %s\n", m_what,
                             n < 0 ? std::strerror(errno) : "nothing written");
            m_failed = true;
            return;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

#endif

SimBoard::SimBoard(const SimConfig& config, SimBoard* previous)
    : m_config(config), m_sink(config.sinkPath, "sink"), m_timeline(config.timelinePath, "timeline")
{
    if (previous) {
        // What driver calls stored stays on the board; its running transfer ends.
        previous->abort();
        std::lock_guard lock(previous->m_mutex);
        m_dmaSize = previous->m_dmaSize;
        m_outputSource = previous->m_outputSource;
        m_boardBuffer = previous->m_boardBuffer;
        m_holdsReadBack = previous->m_holdsReadBack;
        m_readBackWidth16 = previous->m_readBackWidth16;
        m_readPos = previous->m_readPos;
    }
    if (!config.readBackFile.empty())
        loadReadBack(config.readBackFile);
}

void SimBoard::loadReadBack(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path file(std::u8string(path.begin(), path.end()));
    std::error_code error;
    // Regular files only: a FIFO would hold up the first driver call.
    const bool regular = fs::is_regular_file(file, error);
    const std::uintmax_t size = regular ? fs::file_size(file, error) : 0;
    std::ifstream in;
    if (regular && !error && size <= kDmaSizeMax)
        in.open(file, std::ios::binary);
    m_boardBuffer.clear();
    m_holdsReadBack = false;
    m_readBackWidth16 = false;
    m_readPos = 0;
    if (!in) {
        std::fprintf(
            stderr,
            "simulated board: KELM_SIM_READBACK_FILE \"%s\" is not a readable file of at most %u bytes; "
            "the board holds no read-back data\n",
            path.c_str(), static_cast<unsigned>(kDmaSizeMax));
        return;
    }
    m_boardBuffer.resize(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(m_boardBuffer.data()), static_cast<std::streamsize>(size)))
        m_boardBuffer.resize(static_cast<std::size_t>(in.gcount()));
    m_holdsReadBack = true;
}

void SimBoard::sinkInFlight() const
{
    if (m_inFlightData != nullptr)
        m_sink.append(m_inFlightData, m_inFlightBytes);
    m_inFlightData = nullptr;
    m_inFlightBytes = 0;
}

bool SimBoard::reset()
{
    std::lock_guard lock(m_mutex);
    sinkInFlight();
    m_running = false;
    return !m_config.notReady;
}

void SimBoard::abort()
{
    std::lock_guard lock(m_mutex);
    sinkInFlight();
    m_running = false;
    writeTimeline();
}

SimBoard::~SimBoard()
{
    writeTimeline();
}

SimBoard::Clock::duration SimBoard::transferTime(std::uint32_t bytes) const
{
    if (m_config.rateMBps <= 0.0)
        return Clock::duration::zero();
    // 1 MB/s moves one byte per microsecond. Rounded up so that a transfer never
    // ends before bytes / rate; capped far beyond any test's patience.
    double ns = std::ceil(static_cast<double>(bytes) * 1000.0 / m_config.rateMBps);
    ns = std::min(ns, 1e18);
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(ns)));
}

void SimBoard::send(SendKind kind, const std::uint8_t* data, std::uint32_t bytes, bool width16)
{
    const Clock::duration length = transferTime(bytes);
    std::lock_guard lock(m_mutex);
    // The sink gets the bytes in the order the sends are made, so it is written
    // under the lock; without a sink the buffer is not read at all.
    sinkInFlight(); // a transfer still running is replaced
    if (bytes > 0 && m_config.sinkAtEnd) {
        m_inFlightData = data;
        m_inFlightBytes = bytes;
    } else if (bytes > 0) {
        m_sink.append(data, bytes);
    }
    if (kind == SendKind::ReadBack && !(m_config.readBackStale && m_holdsReadBack)) {
        m_boardBuffer.assign(data, data + bytes);
        m_holdsReadBack = true;
        m_readBackWidth16 = width16;
        m_readPos = 0;
        if (m_config.readBackCorrupt && *m_config.readBackCorrupt < bytes)
            m_boardBuffer[static_cast<std::size_t>(*m_config.readBackCorrupt)] ^= 0x01;
    } else if (kind == SendKind::ReadBack) {
        m_readPos = 0; // the same data again
    }
    m_running = true;
    const Clock::time_point now = m_config.clock();
    if (!m_firstSend)
        m_firstSend = now;
    m_end = boardTime(now) + length;
    if (m_timeline.isOpen()) {
        // Written once the transfer runs, so that the writing is no part of a gap.
        m_pendingTimeline += "send " + std::to_string(sinceStart(now)) + "\n";
        writeTimeline();
        m_lastBusyPoll.reset();
        m_doneReported = false;
    }
}

SimBoard::Clock::duration SimBoard::boardTime(Clock::time_point now) const
{
    const Clock::duration since = now - m_made;
    if (!m_config.pause || !m_firstSend)
        return since;
    const Clock::time_point begins = *m_firstSend + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(m_config.pause->at));
    const auto length =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_config.pause->seconds));
    if (now <= begins)
        return since;
    return since - std::min<Clock::duration>(now - begins, length);
}

void SimBoard::writeTimeline() const
{
    m_timeline.append(m_pendingTimeline.data(), m_pendingTimeline.size());
    m_pendingTimeline.clear();
}

long long SimBoard::sinceStart(Clock::time_point t) const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t - m_made).count();
}

bool SimBoard::transferDone() const
{
    std::lock_guard lock(m_mutex);
    if (!m_running)
        return true;
    const Clock::time_point now = m_config.clock();
    const bool done = !m_config.neverDone && boardTime(now) >= m_end;
    if (done)
        sinkInFlight();
    if (m_timeline.isOpen()) {
        // "done T LAST": the first done report at T, after the last poll that
        // found the transfer running at LAST ("-" when none did).
        if (!done) {
            m_lastBusyPoll = now;
        } else if (!m_doneReported) {
            // Kept until the next send, a stop or the end: writing it now would
            // lengthen the gap that it measures.
            m_doneReported = true;
            m_pendingTimeline = "done " + std::to_string(sinceStart(now)) + " " +
                                (m_lastBusyPoll ? std::to_string(sinceStart(*m_lastBusyPoll)) : "-") + "\n";
        }
    }
    return done;
}

bool SimBoard::setDmaBufferSize(std::uint32_t size)
{
    if (size < kDmaSizeMin || size > kDmaSizeMax)
        return false;
    std::lock_guard lock(m_mutex);
    m_dmaSize = size;
    return true;
}

std::uint32_t SimBoard::dmaBufferSize() const
{
    std::lock_guard lock(m_mutex);
    return m_dmaSize;
}

bool SimBoard::setOutputSource(std::int32_t source)
{
    if (source < 0 || source >= kOutputSourceCount)
        return false;
    std::lock_guard lock(m_mutex);
    m_outputSource = source;
    return true;
}

std::int32_t SimBoard::outputSource() const
{
    std::lock_guard lock(m_mutex);
    return m_outputSource;
}

bool SimBoard::readWord(std::uint32_t& word)
{
    if (m_config.readBackFail)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_boardBuffer.size() - m_readPos < 4)
        return false;
    const std::uint8_t* p = m_boardBuffer.data() + m_readPos;
    word = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
    m_readPos += 4;
    // A line's bits in the word: one in 32-bit data, two (one per half) in 16-bit data.
    const auto lineBits = [this](int line) {
        return m_readBackWidth16 ? (std::uint32_t{1} << (line % 16)) * 0x10001u : std::uint32_t{1} << line;
    };
    if (m_config.stuck) {
        const std::uint32_t bits = lineBits(m_config.stuck->line);
        word = m_config.stuck->level ? word | bits : word & ~bits;
    }
    if (m_config.flipping) {
        // xorshift64*: a fixed sequence, so that a run can be repeated.
        m_flipState ^= m_flipState >> 12;
        m_flipState ^= m_flipState << 25;
        m_flipState ^= m_flipState >> 27;
        const double draw = static_cast<double>((m_flipState * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
        if (draw < m_config.flipping->rate)
            word ^= lineBits(m_config.flipping->line);
    }
    return true;
}

TraceLog::TraceLog(const std::string& path) : m_file(path, "trace") {}

void TraceLog::write(std::string_view line)
{
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    // One write per line on an O_APPEND file: lines never interleave, and the
    // mutex keeps a line from being split by a partial write.
    std::lock_guard lock(m_mutex);
    m_file.append(whole.data(), whole.size());
}

} // namespace kelm::sim
