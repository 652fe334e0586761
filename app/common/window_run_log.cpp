#include "app/common/window_run_log.h"

#include "board/pci_kelm.h"
#include "core/numbered_path.h"
#include "core/rate.h"

#include "fw/output_file.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace kelm::shell {

namespace {

using Clock = kelm::RunLog::Clock;

enum class Call
{
    Sending,
    Sent,
    Polled,
    Stop, // CloseLogic or InitBoard: a transfer in flight is cut short
};

struct Event
{
    Call call;
    Clock::time_point time;
    std::uint32_t bytes = 0;
    bool yes = false;        // Polled: done
    std::int32_t result = 0; // Sent: what SendData returned
};

// Kept while no run goes on, at most: a panel left alone for days with the log
// on records only the checks of its buttons.
constexpr std::size_t kIdleEventsMax = 4096;

// One for the program: the driver's operations are plain functions, and a call
// on the worker may still be in one after the tap was taken away.
struct Tap
{
    std::mutex mutex;
    std::vector<Event> events;
    bool recording = false; // a run goes on: keep every call
    // Read by calls on any thread without the mutex.
    std::atomic<const kelm::board::DriverTable*> inner{nullptr};
    const kelm::board::DriverTable* previous = nullptr;
    std::thread::id shellThread;

    void record(Call call, std::uint32_t bytes = 0, bool yes = false, std::int32_t result = 0)
    {
        std::lock_guard lock(mutex);
        if (!recording) {
            // A reset from the shell's thread starts the panel's every run (and
            // every single send): what came before is no part of the next run.
            if (call == Call::Stop && std::this_thread::get_id() == shellThread) {
                events.clear();
                return;
            }
            if (events.size() >= kIdleEventsMax)
                events.clear();
        }
        events.push_back(Event{call, Clock::now(), bytes, yes, result});
    }

    std::vector<Event> take()
    {
        std::lock_guard lock(mutex);
        std::vector<Event> taken;
        taken.swap(events);
        return taken;
    }

    static Tap& instance()
    {
        static Tap tap;
        return tap;
    }
};

const kelm::board::DriverTable& inner()
{
    return *Tap::instance().inner.load(std::memory_order_acquire);
}

std::int32_t KELM_DRIVER_CALL tapOpenBoard(std::int32_t board)
{
    return inner().OpenBoard(board);
}
std::int32_t KELM_DRIVER_CALL tapInitBoard(std::int32_t board)
{
    Tap::instance().record(Call::Stop);
    return inner().InitBoard(board);
}
std::int32_t KELM_DRIVER_CALL tapCloseLogic(std::int32_t board)
{
    Tap::instance().record(Call::Stop);
    return inner().CloseLogic(board);
}
std::int32_t KELM_DRIVER_CALL tapSendData(std::int32_t board, std::int32_t width, std::uint32_t bytes,
                                          std::uint8_t* buffer)
{
    Tap::instance().record(Call::Sending);
    const std::int32_t result = inner().SendData(board, width, bytes, buffer);
    Tap::instance().record(Call::Sent, bytes, false, result);
    return result;
}
std::int32_t KELM_DRIVER_CALL tapSendManual(std::int32_t board, std::int32_t width, std::uint32_t bytes,
                                            std::uint8_t* buffer)
{
    return inner().SendManual(board, width, bytes, buffer);
}
std::int32_t KELM_DRIVER_CALL tapIsTransferDone(std::int32_t board)
{
    const std::int32_t done = inner().IsTransferDone(board);
    Tap::instance().record(Call::Polled, 0, done != 0);
    return done;
}
std::int32_t KELM_DRIVER_CALL tapSendReadBack(std::int32_t board, std::int32_t width, std::uint32_t bytes,
                                              std::uint8_t* buffer)
{
    return inner().SendReadBack(board, width, bytes, buffer);
}
std::int32_t KELM_DRIVER_CALL tapSetDmaBufferSize(std::int32_t board, std::uint32_t size)
{
    return inner().SetDmaBufferSize(board, size);
}
std::int32_t KELM_DRIVER_CALL tapGetDmaBufferSize(std::int32_t board, std::uint32_t* size)
{
    return inner().GetDmaBufferSize(board, size);
}
std::int32_t KELM_DRIVER_CALL tapReadBufferWord(std::int32_t board, std::int32_t a, std::int32_t b,
                                                std::uint32_t* word)
{
    return inner().ReadBufferWord(board, a, b, word);
}
std::int32_t KELM_DRIVER_CALL tapSetOutputSource(std::int32_t board, std::int32_t source)
{
    return inner().SetOutputSource(board, source);
}

const kelm::board::DriverTable kTapTable = {tapOpenBoard,      tapInitBoard,        tapCloseLogic,
                                            tapSendData,       tapSendManual,       tapIsTransferDone,
                                            tapSendReadBack,   tapSetDmaBufferSize, tapGetDmaBufferSize,
                                            tapReadBufferWord, tapSetOutputSource};

// Names tried for one run's file before the log gives up on it.
constexpr unsigned kNamesMax = 100000;

} // namespace

WindowRunLog::WindowRunLog(kelm::LabProgram program) : m_program(std::move(program)) {}

WindowRunLog::~WindowRunLog()
{
    turnOff();
}

std::string WindowRunLog::numberedPath(const std::string& path, unsigned number)
{
    return kelm::numberedPath(path, number);
}

void WindowRunLog::createRunFile()
{
    kelm::RunLog::Settings settings;
    settings.clock = [this] { return m_now; };
    for (unsigned number = 1; number <= kNamesMax; ++number) {
        m_runPath = numberedPath(m_chosen, number);
        if (beforeCreate)
            beforeCreate(m_runPath);
        // Made here or refused: a file that came since any look at the folder
        // is never emptied, and the next name is tried.
        m_log = std::make_unique<kelm::RunLog>(settings);
        if (m_log->open(m_runPath, {}, fw::OutputFile::Create::Exclusive))
            return;
        if (!m_log->logPathTaken())
            break;
    }
    m_failure = m_log->failureText();
    m_log.reset();
}

bool WindowRunLog::turnOn(const std::string& path, std::string& error, bool runUnderWay)
{
    // Checked now by the rule of written files, its folder included; nothing is
    // made before a run.
    fw::OutputFile check;
    if (!check.open(path, fw::OutputFile::Create::OnFirstWrite)) {
        error =
            "Could not " + std::string(check.failedStep()) + " the log " + path + ": " + check.reason() + ".";
        return false;
    }
    check.close();
    turnOff();
    m_chosen = path;
    m_waitForNextRun = runUnderWay;

    Tap& tap = Tap::instance();
    {
        std::lock_guard lock(tap.mutex);
        tap.events.clear();
        tap.recording = false;
        tap.shellThread = std::this_thread::get_id();
        tap.previous = kelm::board::installedDriverTable();
        tap.inner.store(&kelm::board::currentDriverTable(), std::memory_order_release);
    }
    kelm::board::installDriverTable(&kTapTable);
    return true;
}

void WindowRunLog::turnOff()
{
    if (!isOn())
        return;
    if (m_running)
        endRun("stopped", {});
    m_waitForNextRun = false;
    Tap& tap = Tap::instance();
    // The calls go to the table that was there before; a call already in the
    // tap still finds its inner table.
    kelm::board::installDriverTable(tap.previous);
    {
        std::lock_guard lock(tap.mutex);
        tap.events.clear();
        tap.recording = false;
    }
    m_chosen.clear();
}

std::string WindowRunLog::takeMessageText(const std::string& text, const RunFacts& facts)
{
    if (!isOn())
        return text;
    const auto rate = kelm::parseRateText(text);
    if (m_waitForNextRun) {
        // The run under way when the log was turned on is no run of the log's.
        if (!rate || rate->ended)
            m_waitForNextRun = false;
        return rate ? text + "  —  다음 실행부터 기록: " + m_chosen : text;
    }
    if (rate && !rate->ended && !m_running)
        startRun(facts);
    const std::string showing = shown(text);
    if (rate && rate->ended && m_running) {
        // A stream ends as the panel found it; an endless run as clearing
        // "Endless" ends it.
        if (m_stream && facts.streamEnded)
            endRun(facts.status, facts.error);
        else
            endRun("ok", {});
    }
    return m_running || (rate && rate->ended) ? showing : text;
}

std::string WindowRunLog::shown(const std::string& text) const
{
    if (!m_failure.empty())
        return text + "  —  기록 실패: " + m_failure;
    if (m_log && m_log->failed())
        return text + "  —  기록 실패: " + m_log->failureText();
    return text + "  —  기록: " + m_runPath;
}

void WindowRunLog::startRun(const RunFacts& facts)
{
    const bool stream = facts.stream;
    m_running = true;
    m_stream = stream;
    m_count = kelm::CompletionCount();
    m_stops = 0;
    m_sentBytes = 0;
    m_failure.clear();
    m_now = Clock::now();
    createRunFile();

    Tap& tap = Tap::instance();
    std::vector<Event> before;
    {
        std::lock_guard lock(tap.mutex);
        tap.recording = true;
        before.swap(tap.events);
        tap.events.clear();
    }
    // The run started with its first send when that came before the text.
    m_now = before.empty() ? Clock::now() : before.front().time;
    m_start = m_now;
    std::uint32_t transferBytes = 0;
    for (const Event& e : before) {
        if (e.call == Call::Sent) {
            transferBytes = e.bytes;
            break;
        }
    }
    if (m_log) {
        nlohmann::ordered_json header;
        header["program"] = m_program.name;
        header["command"] = stream ? "stream" : "send";
        if (stream) {
            header["file"] = facts.file;
            header["length"] = facts.length;
            header["piece"] = facts.piece;
        } else {
            header["endless"] = true;
            if (transferBytes != 0)
                header["length"] = transferBytes;
        }
        // No driver call here: the stream's worker may be in one.
        header["lab"] = kelm::labRecordWithDmaSize(m_program, kelm::RunLog::Utc::now(), facts.dmaSize);
        m_log->start(header, stream ? facts.piece : transferBytes);
    }
    {
        std::lock_guard lock(tap.mutex);
        before.insert(before.end(), tap.events.begin(), tap.events.end());
        tap.events.swap(before);
    }
    feedRecorded();
}

void WindowRunLog::feedRecorded()
{
    const std::vector<Event> events = Tap::instance().take();
    for (const Event& e : events) {
        m_now = e.time;
        switch (e.call) {
        case Call::Sending:
            if (m_log)
                m_log->sending();
            break;
        case Call::Sent:
            // As the panel: the result is recorded, never judged.
            if (m_log)
                m_log->sent(e.bytes, e.result, true);
            m_count.sent(e.bytes, m_stops);
            m_sentBytes += e.bytes;
            break;
        case Call::Stop:
            ++m_stops;
            break;
        case Call::Polled:
            if (!m_count.busy())
                break;
            if (!e.yes) {
                if (m_log)
                    m_log->stillRunning();
                break;
            }
            {
                const std::uint64_t before = m_count.completed();
                m_count.reportedDone(m_stops);
                if (m_log) {
                    m_log->seenDone();
                    if (m_count.completed() > before)
                        m_log->completed(m_count.completed() - before);
                    else
                        m_log->error(); // cut short by a stop
                }
            }
            break;
        }
    }
}

void WindowRunLog::tick()
{
    if (!m_running)
        return;
    feedRecorded();
    m_now = std::max(m_now, Clock::now());
    if (m_log)
        m_log->advance();
}

void WindowRunLog::endRun(std::string status, std::string error)
{
    feedRecorded();
    m_now = std::max(m_now, Clock::now());
    m_running = false;
    {
        Tap& tap = Tap::instance();
        std::lock_guard lock(tap.mutex);
        tap.recording = false;
        tap.events.clear();
    }
    if (!m_log)
        return;
    const double seconds = std::chrono::duration<double>(m_now - m_start).count();
    nlohmann::ordered_json summary;
    summary["command"] = m_stream ? "stream" : "send";
    if (status == "ok" && m_count.transfers() == 0) {
        status = "failed";
        error = "the board completed no transfer";
    }
    summary["status"] = status;
    kelm::RunLog::addRateFields(summary, m_count.completed(), seconds);
    summary["transfers"] = m_count.transfers();
    summary["sent"] = m_sentBytes;
    summary["completed"] = m_count.completed();
    if (!error.empty())
        summary["error"] = error;
    m_failure = m_log->finish(summary);
    m_log.reset();
}

std::string WindowRunLog::takeFailure()
{
    std::string failure;
    failure.swap(m_failure);
    return failure;
}

} // namespace kelm::shell
