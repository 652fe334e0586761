// The driver loader: resolves the eleven operations of the driver library into
// one table, all at once, and routes every operation through the current table.
#include "board/pci_kelm.h"

#include "board/pe_bitness.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kelm::board {

namespace {

// The ordinals in the order of DriverTable's members.
struct OrdinalName
{
    // The key for finding a function: compared with the export array's ordinals on ELF, and passed
    // as a WORD to GetProcAddress() on Windows, so it must fit in 16 bits.
    std::int32_t ordinal;
    // Serves messages and ordinalName(); the library itself is not searched by this name.
    const char* name;
};

// The position of a row matters: tableFrom() picks the resolved addresses by index. A row moved
// without its line there would cast one operation's address to another operation's type.
constexpr OrdinalName kOrdinals[] = {
    {OrdOpenBoard, "OpenBoard"},
    {OrdInitBoard, "InitBoard"},
    {OrdCloseLogic, "CloseLogic"},
    {OrdSendData, "SendData"},
    {OrdSendManual, "SendManual"},
    {OrdIsTransferDone, "IsTransferDone"},
    {OrdSendReadBack, "SendReadBack"},
    {OrdSetDmaBufferSize, "SetDmaBufferSize"},
    {OrdGetDmaBufferSize, "GetDmaBufferSize"},
    {OrdReadBufferWord, "ReadBufferWord"},
    {OrdSetOutputSource, "SetOutputSource"},
};
// A row added above lengthens ResolvedFns and the check for missing ordinals by itself;
// DriverTable, tableFrom() and kAbsentTable need their own new entry.
constexpr std::size_t kOrdinalCount = sizeof(kOrdinals) / sizeof(kOrdinals[0]);
using ResolvedFns = AnyFn[kOrdinalCount];

// Casts each untyped address back to its operation's function type. Callers run missingOrdinals()
// first, so no null address reaches the table.
DriverTable tableFrom(const ResolvedFns& fns)
{
    // Not initialised here; the eleven assignments below set every member.
    DriverTable t;
    t.OpenBoard = reinterpret_cast<BoardFn>(fns[0]);
    t.InitBoard = reinterpret_cast<BoardFn>(fns[1]);
    t.CloseLogic = reinterpret_cast<BoardFn>(fns[2]);
    t.SendData = reinterpret_cast<SendFn>(fns[3]);
    t.SendManual = reinterpret_cast<SendFn>(fns[4]);
    t.IsTransferDone = reinterpret_cast<BoardFn>(fns[5]);
    t.SendReadBack = reinterpret_cast<SendFn>(fns[6]);
    t.SetDmaBufferSize = reinterpret_cast<SetDmaBufferSizeFn>(fns[7]);
    t.GetDmaBufferSize = reinterpret_cast<GetDmaBufferSizeFn>(fns[8]);
    t.ReadBufferWord = reinterpret_cast<ReadBufferWordFn>(fns[9]);
    t.SetOutputSource = reinterpret_cast<SetOutputSourceFn>(fns[10]);
    return t;
}

// Names the ordinals that could not be resolved, or returns "" when none is missing.
std::string missingOrdinals(const ResolvedFns& fns)
{
    std::string list;
    int count = 0;
    for (std::size_t i = 0; i < kOrdinalCount; ++i) {
        if (fns[i])
            continue;
        // Tests the count before raising it, so the comma comes before the second and later
        // entries. With 12 and 30 unresolved the result is "ordinals 12 (SendData), 30
        // (ReadBufferWord) missing".
        if (count++)
            list += ", ";
        list += std::to_string(kOrdinals[i].ordinal) + " (" + kOrdinals[i].name + ")";
    }
    if (count == 0)
        return {};
    return (count == 1 ? "ordinal " : "ordinals ") + list + " missing";
}

// Leaves ok at its default, false. An empty library means that no path was named, and the message
// then goes without the "driver library" prefix.
LoadResult failure(const std::string& library, const std::string& what)
{
    LoadResult r;
    r.library = library;
    r.error = library.empty() ? what : "driver library " + library + ": " + what;
    return r;
}

std::int32_t KELM_DRIVER_CALL absentOpen(std::int32_t)
{
    return -1;
}
// Serves InitBoard, CloseLogic and IsTransferDone, so a caller that polls for a nonzero answer
// does not get one from the absent board.
std::int32_t KELM_DRIVER_CALL absentBoard(std::int32_t)
{
    return 0;
}
// Serves SendData, SendManual and SendReadBack; the buffer is neither read nor written.
std::int32_t KELM_DRIVER_CALL absentSend(std::int32_t, std::int32_t, std::uint32_t, std::uint8_t*)
{
    return 0;
}
std::int32_t KELM_DRIVER_CALL absentSetDma(std::int32_t, std::uint32_t)
{
    return 0;
}
// Leaves *size unwritten, so the caller's variable keeps what it held before.
std::int32_t KELM_DRIVER_CALL absentGetDma(std::int32_t, std::uint32_t*)
{
    return 0;
}
// Leaves *word unwritten, as absentGetDma() does with its size.
std::int32_t KELM_DRIVER_CALL absentReadWord(std::int32_t, std::int32_t, std::int32_t, std::uint32_t*)
{
    return 0;
}
std::int32_t KELM_DRIVER_CALL absentSetSource(std::int32_t, std::int32_t)
{
    return 0;
}

// Filled by position, so the entries must follow the order of DriverTable's members.
const DriverTable kAbsentTable = {absentOpen,   absentBoard,    absentBoard,    absentSend,
                                  absentSend,   absentBoard,    absentSend,     absentSetDma,
                                  absentGetDma, absentReadWord, absentSetSource};

// The operations are called from two threads while a test may swap tables, so
// the table in use is one atomic pointer; null stands for the absent board.
std::mutex g_stateMutex;
// Guarded by g_stateMutex. The table belongs to whoever installed it; just its address is kept
// here.
const DriverTable* g_installed = nullptr; // a test's table
// Null until loadDriver() succeeds, then the address of g_loadedStorage for the rest of the
// process.
const DriverTable* g_loaded = nullptr;    // the loaded driver's table
// Written once, before its address is published, and not changed afterwards; that is why readers
// can use it without the lock.
DriverTable g_loadedStorage;
std::atomic<const DriverTable*> g_current{nullptr};

// The caller must hold g_stateMutex, because both pointers are read here. An installed table goes
// before the loaded one; with neither, null is stored and currentDriverTable() answers with
// kAbsentTable.
void publishLocked()
{
    // The release pairs with the acquire in currentDriverTable(): a thread that sees the new
    // pointer also sees the table contents written before it.
    g_current.store(g_installed ? g_installed : g_loaded, std::memory_order_release);
}

#if defined(_WIN32)

// Converts in two calls, one that measures and one that fills. Empty text returns early because
// Windows treats a length of 0 as an error.
std::string toUtf8(const std::wstring& w)
{
    if (w.empty())
        return {};
    // The length is passed explicitly, so n counts no terminating null and the string gets just
    // the converted bytes.
    int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring fromUtf8(const std::string& s)
{
    if (s.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The folder of the running program, with a trailing backslash.
std::wstring programFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A buffer that is too small gets a cut path and a result equal to its size, so only a
        // smaller result is a whole path. Otherwise the buffer doubles from MAX_PATH: 260, 520,
        // 1040 and so on.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    // The + 1 keeps the backslash, so a file name can be appended directly.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// The system's text for a Windows error on one line, "%1" standing for the file.
std::wstring systemText(DWORD code, const std::wstring& file)
{
    wchar_t* buffer = nullptr;
    // The system allocates the text and stores its address in buffer, hence the cast of the
    // pointer's own address. Inserts are ignored because no arguments are passed, which leaves
    // "%1" in the text for the loop below.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
    LocalFree(buffer);
    // The search goes on after the inserted name, so a file name that itself contains "%1" is not
    // expanded again.
    for (std::size_t at = 0; (at = text.find(L"%1", at)) != std::wstring::npos; at += file.size())
        text.replace(at, 2, file);
    for (wchar_t& c : text) {
        if (c == L'\r' || c == L'\n')
            c = L' ';
    }
    // Removes the spaces that a closing line break has become. For text of spaces alone, npos + 1
    // wraps to 0 and everything is erased.
    text.erase(text.find_last_not_of(L' ') + 1);
    return text;
}

// 32 or 64 for a PE file of that bitness, 0 for any other file.
int dllBitness(const std::wstring& path)
{
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    // Supplies positioned reads for peBitness(), which does the header checks. A short read counts
    // as a failure, so a file that ends inside its headers gives 0.
    const int bitness = peBitness([file](std::uint64_t offset, void* into, std::size_t size) {
        LARGE_INTEGER at{};
        at.QuadPart = LONGLONG(offset);
        DWORD got = 0;
        return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
               ReadFile(file, into, DWORD(size), &got, nullptr) && got == size;
    });
    CloseHandle(file);
    return bitness;
}

// Why the driver at full could not be loaded: Windows' number and text, and what
// that means for this program where it can tell.
std::string loadError(DWORD code, const std::wstring& full)
{
    std::string what = "cannot be loaded (Windows error " + std::to_string(code);
    // The file's name without its folder takes the place of "%1" in the system's text.
    const std::wstring text = systemText(code, full.substr(full.find_last_of(L"\\/") + 1));
    if (!text.empty())
        what += ": " + toUtf8(text);
    what += ")";
    constexpr int ownBitness = sizeof(void*) * 8;
    // The file is examined for a bad format only; with any other code bitness stays 0 and the
    // first branch is skipped. A 32-bit DLL in a 64-bit program ends the message with "take the
    // 32-bit program".
    const int bitness = code == ERROR_BAD_EXE_FORMAT ? dllBitness(full) : 0;
    if (bitness && bitness != ownBitness) {
        what += "; the DLL is " + std::to_string(bitness) + "-bit and this program is " +
                std::to_string(ownBitness) + "-bit: take the " + std::to_string(bitness) + "-bit program";
    } else if (code == ERROR_MOD_NOT_FOUND && GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // Windows reports the same code for a missing DLL and for a missing import of it; that the
        // file's attributes can be read tells the two apart.
        what += "; the DLL is there, but a DLL that it needs was not found";
    }
    return what;
}

// The Windows loading path behind both resolveLibrary() and loadConfigured(). It assigns out after
// the last check, so a failure leaves the caller's table as it was.
LoadResult resolveWide(const std::wstring& given, DriverTable& out)
{
    const std::string shown = toUtf8(given);
    if (given.find_first_of(L"\\/") == std::wstring::npos)
        return failure(shown, "not a path; name the library by its full path");
    // Always a full path: LoadLibraryExW then never searches the current folder.
    DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    if (n == 0)
        return failure(shown, "not a valid path");
    // The first call counted the terminating null and the second does not, so this cuts it off.
    full.resize(n);

    // The driver's own imports are found as for any DLL loaded by its full path:
    // its folder first, then the standard order, PATH included. A maker's DLL may
    // need a runtime that only PATH leads to.
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return failure(toUtf8(full), loadError(GetLastError(), full));

    ResolvedFns fns{};
    // Looks up by number, not by name. The loop goes on after a null result so that the message
    // can list every missing ordinal.
    for (std::size_t i = 0; i < kOrdinalCount; ++i)
        fns[i] = reinterpret_cast<AnyFn>(
            GetProcAddress(module, MAKEINTRESOURCEA(static_cast<WORD>(kOrdinals[i].ordinal))));
    std::string missing = missingOrdinals(fns);
    if (!missing.empty()) {
        // Addresses already found in fns are invalid from here on; they are dropped with the
        // return.
        FreeLibrary(module);
        return failure(toUtf8(full), missing);
    }
    out = tableFrom(fns); // the library stays loaded for the life of the process
    LoadResult r;
    r.ok = true;
    r.library = toUtf8(full);
    return r;
}

LoadResult loadConfigured(DriverTable& out)
{
    // An empty KELM_DRIVER counts as unset, and both lead to the DLL in the program's folder.
    const wchar_t* named = _wgetenv(L"KELM_DRIVER");
    if (named && *named)
        return resolveWide(named, out);
    const std::wstring folder = programFolder();
    // Without this check the bare file name would reach resolveWide() and be refused as "not a
    // path", which hides the real cause.
    if (folder.empty())
        return failure("pci_kelm.dll", "the program's own folder is unknown");
    return resolveWide(folder + L"pci_kelm.dll", out);
}

#else

// There is no default library on this side: an unset or empty KELM_DRIVER is a failure.
LoadResult loadConfigured(DriverTable& out)
{
    const char* named = std::getenv("KELM_DRIVER");
    if (!named || !*named)
        return failure({}, "no driver library: KELM_DRIVER is not set; set it to the driver library's path "
                           "(the simulated board is libpci_kelm_sim.so)");
    return resolveLibrary(named, out);
}

#endif

} // namespace

// Returns a string literal from kOrdinals, so the pointer stays valid and must not be freed.
const char* ordinalName(std::int32_t ordinal)
{
    for (const OrdinalName& entry : kOrdinals) {
        if (entry.ordinal == ordinal)
            return entry.name;
    }
    return nullptr;
}

// Refers to a constant of static lifetime, so its address may be kept or given to
// installDriverTable().
const DriverTable& absentBoardTable()
{
    return kAbsentTable;
}

#if defined(_WIN32)

LoadResult resolveLibrary(const std::string& path, DriverTable& out)
{
    if (path.empty())
        return failure({}, "no driver library named");
    return resolveWide(fromUtf8(path), out);
}

#else

LoadResult resolveLibrary(const std::string& path, DriverTable& out)
{
    if (path.empty())
        return failure({}, "no driver library named");
    // A bare name would go through the loader's search path; only a path is accepted.
    if (path.find('/') == std::string::npos)
        return failure(path, "not a path; name the library by its path (absolute, or relative with a '/')");

    // Clears an older error, so that the text read below belongs to this dlopen().
    dlerror();
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // with a message and not a later board call. RTLD_LOCAL keeps its symbols from serving
    // libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return failure(path, std::string("cannot be loaded (") + (why ? why : "unknown reason") + ")");
    }
    const auto* exports = static_cast<const ExportEntry*>(dlsym(handle, kExportsSymbol));
    if (!exports) {
        dlclose(handle);
        return failure(path, std::string("no ") + kExportsSymbol + " table");
    }

    ResolvedFns fns{};
    // Ordinal 0 is the only end mark, so an array without it would be read past its end. An entry
    // with a null function leaves its slot open.
    for (const ExportEntry* e = exports; e->ordinal != 0; ++e) {
        for (std::size_t i = 0; i < kOrdinalCount; ++i) {
            // The first entry of an ordinal counts; entries of other ordinals are ignored.
            if (kOrdinals[i].ordinal == e->ordinal && !fns[i])
                fns[i] = e->function;
        }
    }
    std::string missing = missingOrdinals(fns);
    if (!missing.empty()) {
        dlclose(handle);
        return failure(path, missing);
    }
    out = tableFrom(fns); // the library stays loaded for the life of the process
    LoadResult r;
    r.ok = true;
    r.library = path;
    return r;
}

#endif

// The static's initialiser runs once, and threads that arrive meanwhile wait for it. A failure is
// kept as well: setting KELM_DRIVER afterwards changes nothing in this process.
const LoadResult& loadDriver()
{
    static const LoadResult result = [] {
        // The library is resolved into a local table without the lock, so table swaps are not held
        // up by a slow load.
        DriverTable table{};
        LoadResult r = loadConfigured(table);
        if (r.ok) {
            std::lock_guard lock(g_stateMutex);
            g_loadedStorage = table;
            g_loaded = &g_loadedStorage;
            // If a test's table is installed, it stays in use; the loaded driver takes over once
            // that table is removed.
            publishLocked();
        }
        return r;
    }();
    return result;
}

// The caller must keep the table alive, with all its members set, until it has been replaced and
// no thread is still using it.
void installDriverTable(const DriverTable* table)
{
    std::lock_guard lock(g_stateMutex);
    g_installed = table;
    publishLocked();
}

const DriverTable* installedDriverTable()
{
    std::lock_guard lock(g_stateMutex);
    return g_installed;
}

// Takes no lock, so board calls do not wait for the loader or for each other.
const DriverTable& currentDriverTable()
{
    const DriverTable* t = g_current.load(std::memory_order_acquire);
    return t ? *t : kAbsentTable;
}

} // namespace kelm::board

namespace {

// Asked anew by each operation below, so a swapped table takes effect with the next call, while a
// call already under way finishes in the old one.
const kelm::board::DriverTable& current()
{
    return kelm::board::currentDriverTable();
}

} // namespace

// Like the operations after it, passes its arguments on unchecked and returns the table function's
// answer unchanged.
std::int32_t OpenBoard(std::int32_t board)
{
    return current().OpenBoard(board);
}
std::int32_t InitBoard(std::int32_t board)
{
    return current().InitBoard(board);
}
std::int32_t CloseLogic(std::int32_t board)
{
    return current().CloseLogic(board);
}
std::int32_t SendData(std::int32_t board, std::int32_t width, std::uint32_t bytes, std::uint8_t* buffer)
{
    return current().SendData(board, width, bytes, buffer);
}
std::int32_t SendManual(std::int32_t board, std::int32_t width, std::uint32_t bytes, std::uint8_t* buffer)
{
    return current().SendManual(board, width, bytes, buffer);
}
std::int32_t IsTransferDone(std::int32_t board)
{
    return current().IsTransferDone(board);
}
std::int32_t SendReadBack(std::int32_t board, std::int32_t width, std::uint32_t bytes, std::uint8_t* buffer)
{
    return current().SendReadBack(board, width, bytes, buffer);
}
std::int32_t SetDmaBufferSize(std::int32_t board, std::uint32_t size)
{
    return current().SetDmaBufferSize(board, size);
}
std::int32_t GetDmaBufferSize(std::int32_t board, std::uint32_t* size)
{
    return current().GetDmaBufferSize(board, size);
}
std::int32_t ReadBufferWord(std::int32_t board, std::int32_t a, std::int32_t b, std::uint32_t* word)
{
    return current().ReadBufferWord(board, a, b, word);
}
std::int32_t SetOutputSource(std::int32_t board, std::int32_t source)
{
    return current().SetOutputSource(board, source);
}
