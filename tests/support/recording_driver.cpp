/*
 * Stands in for the board's driver in tests: a table of plain functions passes each driver call to
 * the one live RecordingDriver, which logs it as text and answers with the result the test has
 * set. Constructing a RecordingDriver installs the table, and destroying it withdraws the table.
 * Sends are also kept as structured entries beside their text lines. A mutex guards the logs, the
 * word counter and the hold, while the onCall hook runs after the lock is released.
 */
#include "tests/support/recording_driver.h"

#include <stdexcept>
#include <string_view>

namespace kelm::test {

struct RecordingDriverAccess
{
    static std::atomic<RecordingDriver*> current;

    // Callable only between the constructor's claim of `current` and the destructor's reset, since
    // the pointer is dereferenced unchecked.
    static RecordingDriver& self() { return *current.load(); }

    // Builds the log text that tests match by prefix: "ReadBufferWord", {0, 1, 28} and 1 give
    // "ReadBufferWord(0, 1, 28) = 1".
    static std::string line(const char* op, std::initializer_list<long long> args, std::int32_t result)
    {
        std::string s = op;
        s += '(';
        bool first = true;
        for (long long a : args) {
            if (!first)
                s += ", ";
            s += std::to_string(a);
            first = false;
        }
        s += ") = ";
        s += std::to_string(result);
        return s;
    }

    static std::int32_t KELM_DRIVER_CALL openBoard(std::int32_t b)
    {
        // Read once, before recording: if onCall changes openResult, this call still returns what
        // its line says and the next one sees the change.
        std::int32_t r = self().openResult;
        self().record(line("OpenBoard", {b}, r));
        return r;
    }
    static std::int32_t KELM_DRIVER_CALL initBoard(std::int32_t b)
    {
        std::int32_t r = self().initResult;
        self().record(line("InitBoard", {b}, r));
        return r;
    }
    static std::int32_t KELM_DRIVER_CALL closeLogic(std::int32_t b)
    {
        self().record(line("CloseLogic", {b}, 1));
        return 1;
    }
    static std::int32_t KELM_DRIVER_CALL isTransferDone(std::int32_t b)
    {
        std::int32_t r = self().doneResult;
        self().record(line("IsTransferDone", {b}, r));
        return r;
    }
    static std::int32_t KELM_DRIVER_CALL sendData(std::int32_t b, std::int32_t w, std::uint32_t n, std::uint8_t* buf)
    {
        std::int32_t r = self().sendDataResult;
        self().recordSend("SendData", b, w, n, buf, r);
        return r;
    }
    static std::int32_t KELM_DRIVER_CALL sendManual(std::int32_t b, std::int32_t w, std::uint32_t n, std::uint8_t* buf)
    {
        self().recordSend("SendManual", b, w, n, buf, 1);
        return 1;
    }
    static std::int32_t KELM_DRIVER_CALL sendReadBack(std::int32_t b, std::int32_t w, std::uint32_t n, std::uint8_t* buf)
    {
        self().recordSend("SendReadBack", b, w, n, buf, 1);
        return 1;
    }
    static std::int32_t KELM_DRIVER_CALL setDmaBufferSize(std::int32_t b, std::uint32_t size)
    {
        std::int32_t r = self().setDmaResult;
        self().record(line("SetDmaBufferSize", {b, static_cast<long long>(size)}, r));
        return r;
    }
    static std::int32_t KELM_DRIVER_CALL getDmaBufferSize(std::int32_t b, std::uint32_t* size)
    {
        std::int32_t r = self().getDmaResult;
        // With a result of 0 the caller's variable stays untouched.
        if (r)
            *size = self().dmaSize;
        self().record(line("GetDmaBufferSize", {b}, r));
        return r;
    }
    static std::int32_t KELM_DRIVER_CALL readBufferWord(std::int32_t b, std::int32_t x, std::int32_t y, std::uint32_t* word)
    {
        RecordingDriver& d = self();
        std::int32_t r = d.readWordResult;
        // Successful reads count up: with firstWord 100 they give 100, 101, 102. A failed read
        // uses up no word. The lock must end with this block, because record() takes the same
        // mutex.
        if (r) {
            std::lock_guard lock(d.m_mutex);
            *word = d.firstWord + d.m_wordsRead++;
        }
        d.record(line("ReadBufferWord", {b, x, y}, r));
        return r;
    }
    static std::int32_t KELM_DRIVER_CALL setOutputSource(std::int32_t b, std::int32_t source)
    {
        self().record(line("SetOutputSource", {b, source}, 1));
        return 1;
    }

    static const board::DriverTable table;
};

std::atomic<RecordingDriver*> RecordingDriverAccess::current{nullptr};

// The entries are positional and must follow DriverTable's member order. Several share a
// signature, such as sendData and sendManual, so swapping them would still compile.
const board::DriverTable RecordingDriverAccess::table = {
    &RecordingDriverAccess::openBoard,        &RecordingDriverAccess::initBoard,
    &RecordingDriverAccess::closeLogic,       &RecordingDriverAccess::sendData,
    &RecordingDriverAccess::sendManual,       &RecordingDriverAccess::isTransferDone,
    &RecordingDriverAccess::sendReadBack,     &RecordingDriverAccess::setDmaBufferSize,
    &RecordingDriverAccess::getDmaBufferSize, &RecordingDriverAccess::readBufferWord,
    &RecordingDriverAccess::setOutputSource,
};

RecordingDriver::RecordingDriver()
{
    RecordingDriver* expected = nullptr;
    // Claims the slot only if it is empty. A second recorder throws before touching the table, and
    // as its destructor then never runs, the first stays in place.
    if (!RecordingDriverAccess::current.compare_exchange_strong(expected, this))
        throw std::logic_error("one RecordingDriver at a time");
    board::installDriverTable(&RecordingDriverAccess::table);
}

RecordingDriver::~RecordingDriver()
{
    // Reverse of the constructor's order, so `current` is not null while the table is installed.
    board::installDriverTable(nullptr);
    RecordingDriverAccess::current = nullptr;
}

std::vector<std::string> RecordingDriver::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<RecordingDriver::Send> RecordingDriver::sends() const
{
    std::lock_guard lock(m_mutex);
    return m_sends;
}

void RecordingDriver::clear()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
    m_sends.clear();
    // The next successful read gives firstWord again. The set results and the hold are kept.
    m_wordsRead = 0;
}

void RecordingDriver::holdDoneOnSend(Hold hold)
{
    std::lock_guard lock(m_mutex);
    m_hold = hold;
}

void RecordingDriver::record(std::string line)
{
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(line);
    }
    // Outside the lock, so the hook may itself call calls() or clear(); the line is already logged
    // by then.
    if (onCall)
        onCall(line);
}

void RecordingDriver::recordSend(const char* op, std::int32_t board, std::int32_t width, std::uint32_t bytes,
                                 const std::uint8_t* buffer, std::int32_t result)
{
    std::string line = std::string(op) + "(" + std::to_string(board) + ", " + std::to_string(width) + ", " + std::to_string(bytes) +
                       ") = " + std::to_string(result);
    {
        std::lock_guard lock(m_mutex);
        // Before the send becomes visible: see holdDoneOnSend.
        if (m_hold != Hold::none && std::string_view(op) == "SendData") {
            // Only SendData triggers the hold. Hold::firstSend disarms itself after one send, and
            // nothing here sets doneResult back.
            doneResult = 0;
            if (m_hold == Hold::firstSend)
                m_hold = Hold::none;
        }
        m_calls.push_back(line);
        m_sends.push_back({op, width, bytes, buffer});
    }
    if (onCall)
        onCall(line);
}

} // namespace kelm::test
