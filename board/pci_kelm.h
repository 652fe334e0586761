// The board driver library's eleven operations, as the panel calls them.
//
// Every call goes through one table of function addresses that the loader fills
// from the driver library, all eleven at once. Until a library has been loaded
// successfully, every operation answers as an absent board does: OpenBoard gives
// -1, every other operation 0.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
#define KELM_DRIVER_CALL __stdcall
#else
#define KELM_DRIVER_CALL
#endif

namespace kelm::board {

// Ordinals of the maker's library.
enum Ordinal : std::int32_t
{
    OrdOpenBoard = 1,
    OrdInitBoard = 10,
    OrdCloseLogic = 11,
    OrdSendData = 12,
    OrdSendManual = 14,
    OrdIsTransferDone = 15,
    OrdSendReadBack = 17,
    OrdSetDmaBufferSize = 18,
    OrdGetDmaBufferSize = 19,
    OrdReadBufferWord = 30,
    OrdSetOutputSource = 31,
};

using BoardFn = std::int32_t(KELM_DRIVER_CALL*)(std::int32_t board);
using SendFn = std::int32_t(KELM_DRIVER_CALL*)(std::int32_t board, std::int32_t width, std::uint32_t bytes,
                                               std::uint8_t* buffer);
using SetDmaBufferSizeFn = std::int32_t(KELM_DRIVER_CALL*)(std::int32_t board, std::uint32_t size);
using GetDmaBufferSizeFn = std::int32_t(KELM_DRIVER_CALL*)(std::int32_t board, std::uint32_t* size);
using ReadBufferWordFn = std::int32_t(KELM_DRIVER_CALL*)(std::int32_t board, std::int32_t a, std::int32_t b,
                                                         std::uint32_t* word);
using SetOutputSourceFn = std::int32_t(KELM_DRIVER_CALL*)(std::int32_t board, std::int32_t source);

// The resolved operations. A table is complete or it is not used at all.
struct DriverTable
{
    BoardFn OpenBoard;
    BoardFn InitBoard;
    BoardFn CloseLogic;
    SendFn SendData;
    SendFn SendManual;
    BoardFn IsTransferDone;
    SendFn SendReadBack;
    SetDmaBufferSizeFn SetDmaBufferSize;
    GetDmaBufferSizeFn GetDmaBufferSize;
    ReadBufferWordFn ReadBufferWord;
    SetOutputSourceFn SetOutputSource;
};

// ELF has no ordinals. A driver library for this program exports exactly one
// symbol, pci_kelm_exports: an array of these pairs ending with {0, nullptr}. The
// loader takes the eleven ordinals above from it and nothing else.
using AnyFn = void (*)();
struct ExportEntry
{
    std::int32_t ordinal;
    AnyFn function;
};
inline constexpr const char* kExportsSymbol = "pci_kelm_exports";

// The operation's name for an ordinal of the table ("SetDmaBufferSize"), or nullptr.
const char* ordinalName(std::int32_t ordinal);

// The table of an absent board: OpenBoard -1, everything else 0.
const DriverTable& absentBoardTable();

struct LoadResult
{
    bool ok = false;
    std::string library; // the path that was tried (empty when none was named)
    std::string error;   // what is missing, in words for the engineer; empty when ok
};

// Loads the driver library once and installs its table; later calls return the
// first result. Linux: the path in KELM_DRIVER. Windows: KELM_DRIVER, else
// pci_kelm.dll in the program's own folder.
const LoadResult& loadDriver();

// Loads a given library path without installing it (used by loadDriver and tests).
LoadResult resolveLibrary(const std::string& path, DriverTable& out);

// Replaces the table the operations call through; nullptr restores the loaded
// driver (or the absent board when none loaded). For tests' recording drivers.
void installDriverTable(const DriverTable* table);
// The table installed by installDriverTable (nullptr: none), and the one the
// operations call through now; a table that wraps the driver calls these.
const DriverTable* installedDriverTable();
const DriverTable& currentDriverTable();

} // namespace kelm::board

// The operations, named as the maker names them. Board index first.
std::int32_t OpenBoard(std::int32_t board);
std::int32_t InitBoard(std::int32_t board);
std::int32_t CloseLogic(std::int32_t board);
std::int32_t SendData(std::int32_t board, std::int32_t width, std::uint32_t bytes, std::uint8_t* buffer);
std::int32_t SendManual(std::int32_t board, std::int32_t width, std::uint32_t bytes, std::uint8_t* buffer);
std::int32_t IsTransferDone(std::int32_t board);
std::int32_t SendReadBack(std::int32_t board, std::int32_t width, std::uint32_t bytes, std::uint8_t* buffer);
std::int32_t SetDmaBufferSize(std::int32_t board, std::uint32_t size);
std::int32_t GetDmaBufferSize(std::int32_t board, std::uint32_t* size);
std::int32_t ReadBufferWord(std::int32_t board, std::int32_t a, std::int32_t b, std::uint32_t* word);
std::int32_t SetOutputSource(std::int32_t board, std::int32_t source);
