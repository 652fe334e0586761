// The simulated board's driver entry points: argument checks, the call trace and
// the exports table. The behaviour lives in SimBoard.
#include "board/pci_kelm.h"
#include "sim/sim_board.h"

#include <charconv>
#include <initializer_list>

using kelm::sim::SimBoard;

namespace {

struct Driver
{
    explicit Driver(const kelm::sim::SimConfig& config)
        : board(config), trace(config.tracePath), sendResult(config.sendResult)
    {}

    SimBoard board;
    kelm::sim::TraceLog trace;
    const std::int32_t sendResult;

    // Board 0 is the only board; an absent board answers nothing.
    bool isBoard(std::int32_t index) const { return index == 0 && board.present(); }

    // Writes "Name(a, b) = result" when tracing and hands the result back.
    std::int32_t traced(const char* name, std::initializer_list<long long> args, std::int32_t result)
    {
        if (!trace.enabled())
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
        trace.write(std::string_view(line, static_cast<std::size_t>(p - line)));
        return result;
    }

    std::int32_t send(const char* name, SimBoard::SendKind kind, std::int32_t index, std::int32_t width,
                      std::uint32_t bytes, const std::uint8_t* buffer)
    {
        bool ok = isBoard(index) && (width == 0 || width == 1) && (buffer || bytes == 0);
        if (ok)
            board.send(kind, buffer, bytes, width == 1);
        // A send the board took gives the configured result; one it cannot take, 0.
        return traced(name, {index, width, bytes}, ok ? sendResult : 0);
    }
};

// The environment is read once, at the first call. Never destroyed: the program's
// threads may still call while it exits.
Driver& driver()
{
    static Driver* d = new Driver(kelm::sim::SimConfig::fromEnvironment());
    return *d;
}

} // namespace

// The entry points. Plain C names so that the Windows module-definition file can
// list them under their ordinals; on Linux they stay hidden behind the table.
extern "C" {

std::int32_t KELM_DRIVER_CALL simOpenBoard(std::int32_t index)
{
    Driver& d = driver();
    return d.traced("OpenBoard", {index}, d.isBoard(index) ? 1 : -1);
}

std::int32_t KELM_DRIVER_CALL simInitBoard(std::int32_t index)
{
    Driver& d = driver();
    return d.traced("InitBoard", {index}, d.isBoard(index) && d.board.reset() ? 1 : 0);
}

std::int32_t KELM_DRIVER_CALL simCloseLogic(std::int32_t index)
{
    Driver& d = driver();
    bool ok = d.isBoard(index);
    if (ok)
        d.board.abort();
    return d.traced("CloseLogic", {index}, ok ? 1 : 0);
}

std::int32_t KELM_DRIVER_CALL simSendData(std::int32_t index, std::int32_t width, std::uint32_t bytes,
                                          std::uint8_t* buffer)
{
    return driver().send("SendData", SimBoard::SendKind::Data, index, width, bytes, buffer);
}

std::int32_t KELM_DRIVER_CALL simSendManual(std::int32_t index, std::int32_t width, std::uint32_t bytes,
                                            std::uint8_t* buffer)
{
    return driver().send("SendManual", SimBoard::SendKind::Manual, index, width, bytes, buffer);
}

std::int32_t KELM_DRIVER_CALL simIsTransferDone(std::int32_t index)
{
    Driver& d = driver();
    return d.traced("IsTransferDone", {index}, d.isBoard(index) && d.board.transferDone() ? 1 : 0);
}

std::int32_t KELM_DRIVER_CALL simSendReadBack(std::int32_t index, std::int32_t width, std::uint32_t bytes,
                                              std::uint8_t* buffer)
{
    return driver().send("SendReadBack", SimBoard::SendKind::ReadBack, index, width, bytes, buffer);
}

std::int32_t KELM_DRIVER_CALL simSetDmaBufferSize(std::int32_t index, std::uint32_t size)
{
    Driver& d = driver();
    return d.traced("SetDmaBufferSize", {index, size},
                    d.isBoard(index) && d.board.setDmaBufferSize(size) ? 1 : 0);
}

std::int32_t KELM_DRIVER_CALL simGetDmaBufferSize(std::int32_t index, std::uint32_t* size)
{
    Driver& d = driver();
    bool ok = d.isBoard(index) && size;
    if (ok)
        *size = d.board.dmaBufferSize();
    return d.traced("GetDmaBufferSize", {index}, ok ? 1 : 0);
}

std::int32_t KELM_DRIVER_CALL simReadBufferWord(std::int32_t index, std::int32_t a, std::int32_t b,
                                                std::uint32_t* word)
{
    Driver& d = driver();
    // 1 and 28 are the only arguments the board knows: read one 32-bit word.
    bool ok = d.isBoard(index) && a == 1 && b == 28 && word && d.board.readWord(*word);
    return d.traced("ReadBufferWord", {index, a, b}, ok ? 1 : 0);
}

std::int32_t KELM_DRIVER_CALL simSetOutputSource(std::int32_t index, std::int32_t source)
{
    Driver& d = driver();
    return d.traced("SetOutputSource", {index, source},
                    d.isBoard(index) && d.board.setOutputSource(source) ? 1 : 0);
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
