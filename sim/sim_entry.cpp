// The simulated board's driver entry points: argument checks, the call trace and
// the exports table. The behaviour lives in SimBoard.
#include "board/pci_kelm.h"
#include "sim/sim_board.h"
#include "sim/sim_settings.h"

#include <charconv>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

using kelm::sim::SimBoard;
using kelm::sim::SimConfig;

namespace {

// One call's view of the driver: the board it names (null when there is no such
// board or it is absent) and the trace. Both stay alive for the call, whatever
// an OpenBoard on another thread puts in their place meanwhile.
struct Call
{
    std::shared_ptr<SimBoard> board;
    std::shared_ptr<kelm::sim::TraceLog> trace;

    // Writes "Name(a, b) = result" when tracing and hands the result back.
    std::int32_t traced(const char* name, std::initializer_list<long long> args, std::int32_t result) const
    {
        if (!trace->enabled())
            return result;
        char line[160];
        char* p = line;
        char* const end = line + sizeof(line);
        for (const char* n = name; *n; ++n)
            *p++ = *n;
        *p++ = '(';
        bool first = true;
        for (long long a : args) {
            if (!first) {
                *p++ = ',';
                *p++ = ' ';
            }
            p = std::to_chars(p, end, a).ptr;
            first = false;
        }
        *p++ = ')';
        for (const char* s = " = "; *s; ++s)
            *p++ = *s;
        p = std::to_chars(p, end, result).ptr;
        trace->write(std::string_view(line, static_cast<std::size_t>(p - line)));
        return result;
    }

    std::int32_t send(const char* name, SimBoard::SendKind kind, std::int32_t index, std::int32_t width,
                      std::uint32_t bytes, const std::uint8_t* buffer) const
    {
        bool ok = board && (width == 0 || width == 1) && (buffer || bytes == 0);
        if (ok)
            board->send(kind, buffer, bytes, width == 1);
        // A send the board took gives the configured result; one it cannot take, 0.
        return traced(name, {index, width, bytes}, ok ? board->config().sendResult : 0);
    }
};

// The boards and the trace. The settings are read at the first call, and again
// at each OpenBoard: the driver's, and those of the board it opens, which is made
// anew from them.
class Driver
{
public:
    Call call(std::int32_t index)
    {
        std::lock_guard lock(m_mutex);
        if (m_boards.empty())
            readSettings(-1);
        return {boardAt(index), m_trace};
    }

    Call open(std::int32_t index)
    {
        std::lock_guard lock(m_mutex);
        readSettings(index);
        return {boardAt(index), m_trace};
    }

private:
    // The trace and the number of boards; the board `opening` (-1: none) is made
    // anew, boards that come into being are made from their settings, and those
    // beyond the number go.
    void readSettings(std::int32_t opening)
    {
        const std::int32_t first = opening >= 0 ? opening : 0;
        const SimConfig read = SimConfig::fromEnvironment(first); // the driver's settings too
        m_trace = std::make_shared<kelm::sim::TraceLog>(read.tracePath);
        m_boards.resize(static_cast<std::size_t>(read.boards));
        for (std::size_t i = 0; i < m_boards.size(); ++i) {
            const auto board = static_cast<std::int32_t>(i);
            if (board == opening)
                m_boards[i] = std::make_shared<SimBoard>(read, m_boards[i].get());
            else if (!m_boards[i])
                m_boards[i] =
                    std::make_shared<SimBoard>(board == first ? read : SimConfig::fromEnvironment(board));
        }
    }

    std::shared_ptr<SimBoard> boardAt(std::int32_t index) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_boards.size() || !m_boards[index]->present())
            return nullptr;
        return m_boards[index];
    }

    std::mutex m_mutex;
    std::vector<std::shared_ptr<SimBoard>> m_boards;
    std::shared_ptr<kelm::sim::TraceLog> m_trace;
};

// Never destroyed: the program's threads may still call while it exits.
Driver& driver()
{
    static Driver* d = new Driver;
    return *d;
}

} // namespace

// The entry points. Plain C names so that the Windows module-definition file can
// list them under their ordinals; on Linux they stay hidden behind the table.
extern "C" {

std::int32_t KELM_DRIVER_CALL simOpenBoard(std::int32_t index)
{
    const Call c = driver().open(index);
    return c.traced("OpenBoard", {index}, c.board ? 1 : -1);
}

std::int32_t KELM_DRIVER_CALL simInitBoard(std::int32_t index)
{
    const Call c = driver().call(index);
    return c.traced("InitBoard", {index}, c.board && c.board->reset() ? 1 : 0);
}

std::int32_t KELM_DRIVER_CALL simCloseLogic(std::int32_t index)
{
    const Call c = driver().call(index);
    if (c.board)
        c.board->abort();
    return c.traced("CloseLogic", {index}, c.board ? 1 : 0);
}

std::int32_t KELM_DRIVER_CALL simSendData(std::int32_t index, std::int32_t width, std::uint32_t bytes,
                                          std::uint8_t* buffer)
{
    return driver().call(index).send("SendData", SimBoard::SendKind::Data, index, width, bytes, buffer);
}

std::int32_t KELM_DRIVER_CALL simSendManual(std::int32_t index, std::int32_t width, std::uint32_t bytes,
                                            std::uint8_t* buffer)
{
    return driver().call(index).send("SendManual", SimBoard::SendKind::Manual, index, width, bytes, buffer);
}

std::int32_t KELM_DRIVER_CALL simIsTransferDone(std::int32_t index)
{
    const Call c = driver().call(index);
    return c.traced("IsTransferDone", {index}, c.board && c.board->transferDone() ? 1 : 0);
}

std::int32_t KELM_DRIVER_CALL simSendReadBack(std::int32_t index, std::int32_t width, std::uint32_t bytes,
                                              std::uint8_t* buffer)
{
    return driver().call(index).send("SendReadBack", SimBoard::SendKind::ReadBack, index, width, bytes,
                                     buffer);
}

std::int32_t KELM_DRIVER_CALL simSetDmaBufferSize(std::int32_t index, std::uint32_t size)
{
    const Call c = driver().call(index);
    return c.traced("SetDmaBufferSize", {index, size}, c.board && c.board->setDmaBufferSize(size) ? 1 : 0);
}

std::int32_t KELM_DRIVER_CALL simGetDmaBufferSize(std::int32_t index, std::uint32_t* size)
{
    const Call c = driver().call(index);
    const bool ok = c.board && size;
    if (ok)
        *size = c.board->dmaBufferSize();
    return c.traced("GetDmaBufferSize", {index}, ok ? 1 : 0);
}

std::int32_t KELM_DRIVER_CALL simReadBufferWord(std::int32_t index, std::int32_t a, std::int32_t b,
                                                std::uint32_t* word)
{
    const Call c = driver().call(index);
    // 1 and 28 are the only arguments the board knows: read one 32-bit word.
    const bool ok = c.board && a == 1 && b == 28 && word && c.board->readWord(*word);
    return c.traced("ReadBufferWord", {index, a, b}, ok ? 1 : 0);
}

std::int32_t KELM_DRIVER_CALL simSetOutputSource(std::int32_t index, std::int32_t source)
{
    const Call c = driver().call(index);
    return c.traced("SetOutputSource", {index, source}, c.board && c.board->setOutputSource(source) ? 1 : 0);
}

} // extern "C"

#if !defined(_WIN32)

using kelm::board::AnyFn;
using kelm::board::ExportEntry;

namespace {

template <typename Fn> AnyFn entry(Fn fn)
{
    return reinterpret_cast<AnyFn>(fn);
}

} // namespace

// The one symbol the library exports: its operations by ordinal.
extern "C" {
__attribute__((visibility("default"))) extern const ExportEntry pci_kelm_exports[];
const ExportEntry pci_kelm_exports[] = {
    {kelm::board::OrdOpenBoard, entry(simOpenBoard)},
    {kelm::board::OrdInitBoard, entry(simInitBoard)},
    {kelm::board::OrdCloseLogic, entry(simCloseLogic)},
    {kelm::board::OrdSendData, entry(simSendData)},
    {kelm::board::OrdSendManual, entry(simSendManual)},
    {kelm::board::OrdIsTransferDone, entry(simIsTransferDone)},
    {kelm::board::OrdSendReadBack, entry(simSendReadBack)},
    {kelm::board::OrdSetDmaBufferSize, entry(simSetDmaBufferSize)},
    {kelm::board::OrdGetDmaBufferSize, entry(simGetDmaBufferSize)},
    {kelm::board::OrdReadBufferWord, entry(simReadBufferWord)},
    {kelm::board::OrdSetOutputSource, entry(simSetOutputSource)},
    {0, nullptr},
};
}

#endif
