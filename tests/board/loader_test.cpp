// The driver loader: resolving the eleven ordinals of a library as a whole, the
// absent board, and loadDriver's use of KELM_DRIVER (in child processes, since
// loadDriver keeps its first result for the life of the process). On Windows
// also: the driver comes from the program's own folder and from nowhere else.
#include "board/pci_kelm.h"
#include "tests/support/environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace kelm::board;
using kelm::test::processId;
using kelm::test::setVariable;
using kelm::test::unsetVariable;

namespace {

std::string simLibrary()
{
    const char* p = std::getenv("KELM_SIM_LIBRARY");
    return p ? p : "";
}

#if defined(_WIN32)

std::string utf8(const std::wstring& w)
{
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring ownProgram()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// The fakes lie in loader_fakes beside the test program.
std::string fakeLibrary(const char* name)
{
    const std::wstring program = ownProgram();
    return utf8(program.substr(0, program.find_last_of(L'\\') + 1)) + "loader_fakes\\" + name;
}

const char* const kBareName = "pci_kelm.dll";
const char* const kJunkSuffix = ".dll";
const char* const kNoTableError =
    "ordinals 1 (OpenBoard), 10 (InitBoard), 11 (CloseLogic), 12 (SendData), 14 (SendManual), "
    "15 (IsTransferDone), 17 (SendReadBack), 18 (SetDmaBufferSize), 19 (GetDmaBufferSize), "
    "30 (ReadBufferWord), 31 (SetOutputSource) missing";

#else

std::string fakeLibrary(const char* path)
{
    return path;
}

const char* const kBareName = "libc.so.6";
const char* const kJunkSuffix = ".so";
const char* const kNoTableError = "no pci_kelm_exports table";

#endif

bool sameTable(const DriverTable& a, const DriverTable& b)
{
    return a.OpenBoard == b.OpenBoard && a.InitBoard == b.InitBoard && a.CloseLogic == b.CloseLogic &&
           a.SendData == b.SendData && a.SendManual == b.SendManual && a.IsTransferDone == b.IsTransferDone &&
           a.SendReadBack == b.SendReadBack && a.SetDmaBufferSize == b.SetDmaBufferSize &&
           a.GetDmaBufferSize == b.GetDmaBufferSize && a.ReadBufferWord == b.ReadBufferWord &&
           a.SetOutputSource == b.SetOutputSource;
}

struct ResolveCase
{
    const char* label;
    std::string path;
    std::string error; // expected error text; a trailing '*' matches only the beginning
};

TEST(ResolveLibrary, FailsAsAWholeAndNamesWhatIsMissing)
{
    ASSERT_FALSE(simLibrary().empty()) << "KELM_SIM_LIBRARY is not set";
    // Named per process: other runs of this test may share the folder.
    const std::filesystem::path junk = std::filesystem::temp_directory_path() /
                                       ("kelm_loader_junk_" + std::to_string(processId()) + kJunkSuffix);
    std::ofstream(junk) << "not a library";
    const std::string missing18 = fakeLibrary(FAKE_MISSING18),
                      missing18and30 = fakeLibrary(FAKE_MISSING18_30);
    const std::string noTable = fakeLibrary(FAKE_NO_TABLE), missingFile = fakeLibrary(FAKE_FULL) + ".absent";

    const ResolveCase cases[] = {
        {"simulated board", simLibrary(), ""},
        {"one ordinal missing", missing18,
         "driver library " + missing18 + ": ordinal 18 (SetDmaBufferSize) missing"},
        {"two ordinals missing", missing18and30,
         "driver library " + missing18and30 +
             ": ordinals 18 (SetDmaBufferSize), 30 (ReadBufferWord) missing"},
        {"no table", noTable, "driver library " + noTable + ": " + kNoTableError},
        {"no such file", missingFile, "driver library " + missingFile + ": cannot be loaded (*"},
        {"not a library", junk.string(), "driver library " + junk.string() + ": cannot be loaded (*"},
        {"bare name", kBareName, "driver library " + std::string(kBareName) + ": not a path*"},
        {"empty", "", "no driver library named"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.label);
        DriverTable table = absentBoardTable();
        LoadResult r = resolveLibrary(c.path, table);
        EXPECT_EQ(r.library, c.path);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.error, "");
            EXPECT_FALSE(sameTable(table, absentBoardTable()));
            continue;
        }
        EXPECT_FALSE(r.ok);
        if (c.error.back() == '*')
            EXPECT_EQ(r.error.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1))
                << r.error;
        else
            EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(sameTable(table, absentBoardTable())) << "a failed load must leave the table alone";
    }
    std::filesystem::remove(junk);
}

// Every operation reaches the function listed under its own ordinal; the fake
// answers 1000 + ordinal, and the first of two entries for ordinal 1 counts.
TEST(ResolveLibrary, EveryOperationCallsItsOrdinal)
{
    DriverTable table{};
    ASSERT_TRUE(resolveLibrary(fakeLibrary(FAKE_FULL), table).ok);
    installDriverTable(&table);
    std::uint8_t buf[4] = {};
    std::uint32_t size = 0, word = 0;
    EXPECT_EQ(OpenBoard(0), 1001);
    EXPECT_EQ(InitBoard(0), 1010);
    EXPECT_EQ(CloseLogic(0), 1011);
    EXPECT_EQ(SendData(0, 0, 4, buf), 1012);
    EXPECT_EQ(SendManual(0, 0, 4, buf), 1014);
    EXPECT_EQ(IsTransferDone(0), 1015);
    EXPECT_EQ(SendReadBack(0, 0, 4, buf), 1017);
    EXPECT_EQ(SetDmaBufferSize(0, 0x1000000), 1018);
    EXPECT_EQ(GetDmaBufferSize(0, &size), 1019);
    EXPECT_EQ(size, 0x2000000u);
    EXPECT_EQ(ReadBufferWord(0, 1, 28, &word), 1030);
    EXPECT_EQ(word, 0xCAFEF00Du);
    EXPECT_EQ(SetOutputSource(0, 1), 1031);
    installDriverTable(nullptr);
}

TEST(AbsentBoard, AnswersMinusOneForOpenAndZeroOtherwise)
{
    installDriverTable(nullptr); // nothing was loaded in this process
    std::uint8_t buf[4] = {};
    std::uint32_t size = 7, word = 7;
    EXPECT_EQ(OpenBoard(0), -1);
    EXPECT_EQ(InitBoard(0), 0);
    EXPECT_EQ(CloseLogic(0), 0);
    EXPECT_EQ(SendData(0, 0, 4, buf), 0);
    EXPECT_EQ(SendManual(0, 0, 4, buf), 0);
    EXPECT_EQ(IsTransferDone(0), 0);
    EXPECT_EQ(SendReadBack(0, 0, 4, buf), 0);
    EXPECT_EQ(SetDmaBufferSize(0, 0x1000000), 0);
    EXPECT_EQ(GetDmaBufferSize(0, &size), 0);
    EXPECT_EQ(ReadBufferWord(0, 1, 28, &word), 0);
    EXPECT_EQ(SetOutputSource(0, 1), 0);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(word, 7u);
}

struct LoadCase
{
    const char* label;
    const char* driver; // KELM_DRIVER, nullptr: unset
    bool ok;
    std::string error; // must occur in the error text
    int openResult;
};

// Runs in a child process and exits 0 when loadDriver behaved as the case says.
[[noreturn]] void checkLoadDriver(const LoadCase& c)
{
    if (c.driver)
        setVariable("KELM_DRIVER", c.driver);
    else
        unsetVariable("KELM_DRIVER");
    unsetVariable("KELM_SIM_ABSENT");
    const LoadResult& r = loadDriver();
    const int open = OpenBoard(0);
    bool good = r.ok == c.ok && r.error.find(c.error) != std::string::npos && open == c.openResult &&
                &loadDriver() == &r && (r.ok || InitBoard(0) == 0);
    if (good && r.ok) {
        // A test's table takes over while installed; nullptr gives the loaded driver back.
        DriverTable fake{};
        good = resolveLibrary(fakeLibrary(FAKE_FULL), fake).ok;
        installDriverTable(&fake);
        good = good && OpenBoard(0) == 1001;
        installDriverTable(nullptr);
        good = good && OpenBoard(0) == c.openResult;
    }
    if (!good)
        std::fprintf(stderr, "ok=%d library=%s error=%s OpenBoard=%d\n", r.ok, r.library.c_str(),
                     r.error.c_str(), open);
    std::fflush(stderr);
    std::_Exit(good ? 0 : 1);
}

TEST(LoadDriver, UsesKelmDriverAndNeverFallsBack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string sim = simLibrary(), missing18 = fakeLibrary(FAKE_MISSING18);
    const LoadCase cases[] = {
        {"simulated board", sim.c_str(), true, "", 1},
#if defined(_WIN32)
        // The simulated board is built as pci_kelm.dll beside the test programs.
        {"unset: pci_kelm.dll beside the program", nullptr, true, "", 1},
        {"bare name", "pci_kelm.dll", false, "pci_kelm.dll: not a path", -1},
#else
        {"unset", nullptr, false, "KELM_DRIVER is not set", -1},
        {"empty", "", false, "KELM_DRIVER is not set", -1},
        {"bare name", "libpci_kelm_sim.so", false, "libpci_kelm_sim.so: not a path", -1},
#endif
        {"ordinal missing", missing18.c_str(), false, ": ordinal 18 (SetDmaBufferSize) missing", -1},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EXIT(checkLoadDriver(c), testing::ExitedWithCode(0), "");
    }
}

#if defined(_WIN32)

std::wstring wide(const std::string& s)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

struct DriverReport
{
    bool ok = false;
    int open = 0;
    std::string library, error;
};

// Runs program --report-driver in folder cwd with PATH leading to cwd, and reads
// what its loader did.
DriverReport runReporting(const std::filesystem::path& program, const std::filesystem::path& cwd)
{
    const std::filesystem::path report = cwd / "report.txt";
    std::filesystem::remove(report);
    std::wstring oldPath(32768, L'\0');
    oldPath.resize(GetEnvironmentVariableW(L"PATH", oldPath.data(), static_cast<DWORD>(oldPath.size())));
    SetEnvironmentVariableW(L"PATH", (cwd.wstring() + L";" + oldPath).c_str());
    SetEnvironmentVariableW(L"KELM_DRIVER", nullptr);

    std::wstring command = L"\"" + program.wstring() + L"\" --report-driver \"" + report.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, cwd.wstring().c_str(), &startup, &process);
    SetEnvironmentVariableW(L"PATH", oldPath.c_str());
    DriverReport r;
    EXPECT_TRUE(started) << "cannot start " << program.string() << ": Windows error " << GetLastError();
    if (!started)
        return r;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);

    std::ifstream in(report);
    in >> r.ok >> r.open;
    in.ignore(1);
    std::getline(in, r.library);
    std::getline(in, r.error);
    return r;
}

// The system's text for a Windows error with the file's name for its insert, on
// one line: what a load error quotes.
std::string systemText(DWORD code, const std::wstring& fileName)
{
    wchar_t text[1024] = {};
    const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(fileName.c_str())};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, code, 0,
                             text, 1024, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)));
    std::wstring line(text, n);
    for (wchar_t& c : line) {
        if (c == L'\r' || c == L'\n')
            c = L' ';
    }
    line.erase(line.find_last_not_of(L' ') + 1);
    return utf8(line);
}

std::string loadError(const std::string& library, DWORD code, const std::string& meaning)
{
    const std::wstring name = std::filesystem::path(wide(library)).filename().wstring();
    return "driver library " + library + ": cannot be loaded (Windows error " + std::to_string(code) + ": " +
           systemText(code, name) + ")" + meaning;
}

// The headers of a DLL of the other bitness than this program's, and no more.
void writeOtherBitnessDll(const std::filesystem::path& path)
{
    std::vector<unsigned char> bytes(0x400, 0);
    auto put = [&bytes](std::size_t at, std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + std::size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    const bool other64 = sizeof(void*) == 4;
    put(0x00, 0x5A4D, 2); // "MZ"
    put(0x3C, 0x80, 4);   // where the PE headers start
    put(0x80, 0x4550, 4); // "PE\0\0"
    put(0x84, other64 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386, 2);
    put(0x86, 1, 2);                     // one section
    put(0x94, other64 ? 0xF0 : 0xE0, 2); // the optional header's size
    put(0x96,
        IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE |
            (other64 ? IMAGE_FILE_LARGE_ADDRESS_AWARE : IMAGE_FILE_32BIT_MACHINE),
        2);
    const std::size_t optional = 0x98;
    put(optional, other64 ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC, 2);
    put(optional + 4, 0x200, 4);   // code's size: an image with code, which no loader maps
    put(optional + 16, 0x1000, 4); // entry point
    if (other64)
        put(optional + 24, 0x180000000ull, 8); // image base
    else
        put(optional + 28, 0x10000000, 4);
    put(optional + 32, 0x1000, 4); // section alignment
    put(optional + 36, 0x200, 4);  // file alignment
    put(optional + 40, 4, 2);      // operating system version
    put(optional + 48, 4, 2);      // subsystem version
    put(optional + 56, 0x2000, 4); // image size
    put(optional + 60, 0x200, 4);  // headers' size
    put(optional + 68, IMAGE_SUBSYSTEM_WINDOWS_GUI, 2);
    put(optional + (other64 ? 108 : 92), 16, 4); // data directories
    // The one section: code, at 0x1000 in the image and 0x200 in the file.
    const std::size_t section = optional + (other64 ? 0xF0 : 0xE0);
    put(section, 0x747865742E, 8); // ".text"
    put(section + 8, 0x200, 4);    // its size in the image
    put(section + 12, 0x1000, 4);  // its address
    put(section + 16, 0x200, 4);   // its size in the file
    put(section + 20, 0x200, 4);   // its place in the file
    put(section + 36, IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ, 4);
    bytes[0x200] = 0xC3; // ret
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Each failure of Windows' loader is given with its number, the system's text,
// and what it means here where the loader can tell.
TEST(ResolveLibrary, LoadErrorsGiveTheSystemsTextAndWhatItMeansHere)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("kelm_load_errors_" + std::to_string(processId()));
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root);
    const fs::path junk = root / "junk.dll", otherBitness = root / "other_bitness.dll";
    std::ofstream(junk) << "not a library";
    writeOtherBitnessDll(otherBitness);
    const int own = sizeof(void*) * 8, other = own == 64 ? 32 : 64;
    const std::string absent = fakeLibrary(FAKE_FULL) + ".absent";

    const struct
    {
        const char* label;
        std::string path;
        DWORD code;
        std::string meaning;
    } cases[] = {
        {"no such file", absent, ERROR_MOD_NOT_FOUND, ""},
        {"not a DLL", junk.string(), ERROR_BAD_EXE_FORMAT, ""},
        {"a DLL of the other bitness", otherBitness.string(), ERROR_BAD_EXE_FORMAT,
         "; the DLL is " + std::to_string(other) + "-bit and this program is " + std::to_string(own) +
             "-bit: take the " + std::to_string(other) + "-bit program"},
        {"its initialisation fails", fakeLibrary(FAKE_INIT_FAILS), ERROR_DLL_INIT_FAILED, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DriverTable table = absentBoardTable();
        const LoadResult r = resolveLibrary(c.path, table);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, loadError(c.path, c.code, c.meaning));
        EXPECT_TRUE(sameTable(table, absentBoardTable()));
    }
    fs::remove_all(root, ignored);
}

// A driver that imports a helper DLL lying in a folder that only PATH names: it
// is found as Windows finds a DLL's imports when the DLL is loaded by full path.
TEST(ResolveLibrary, FindsTheDriversOwnDllsThroughPath)
{
    const std::string driver = fakeLibrary(FAKE_USES_HELPER);
    const std::wstring helperFolder = wide(fakeLibrary(FAKE_HELPER_FOLDER));
    ASSERT_TRUE(std::filesystem::exists(helperFolder + L"\\kelm_fake_helper.dll"));
    std::wstring oldPath(32768, L'\0');
    oldPath.resize(GetEnvironmentVariableW(L"PATH", oldPath.data(), static_cast<DWORD>(oldPath.size())));

    // Not on PATH: the driver is there, a DLL that it needs is not.
    DriverTable table = absentBoardTable();
    LoadResult r = resolveLibrary(driver, table);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, loadError(driver, ERROR_MOD_NOT_FOUND,
                                 "; the DLL is there, but a DLL that it needs was not found"));

    SetEnvironmentVariableW(L"PATH", (helperFolder + L";" + oldPath).c_str());
    r = resolveLibrary(driver, table);
    SetEnvironmentVariableW(L"PATH", oldPath.c_str());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.library, driver);
    installDriverTable(&table);
    EXPECT_EQ(OpenBoard(0), 1101) << "OpenBoard answers through the helper";
    EXPECT_EQ(InitBoard(0), 1010);
    installDriverTable(nullptr);
}

// Copies of this program in folders of their own, started in a folder whose
// pci_kelm.dll (a fake that answers 1001) is also first on PATH: the loader
// takes pci_kelm.dll from the program's folder or fails, and never searches.
TEST(LoadDriver, TakesTheDriverFromTheProgramsFolderOnly)
{
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("kelm_loader_" + std::to_string(GetCurrentProcessId()));
    const fs::path with = root / "with", without = root / "without", decoy = root / "decoy";
    // Wine numbers processes afresh in each session: a folder left by an earlier
    // run that ended early may carry this number.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    for (const fs::path& dir : {with, without, decoy})
        fs::create_directories(dir);
    const fs::path self(ownProgram());
    fs::copy_file(self, with / "loader.exe");
    fs::copy_file(self, without / "loader.exe");
    fs::copy_file(fs::path(wide(simLibrary())), with / "pci_kelm.dll");
    fs::copy_file(fs::path(wide(fakeLibrary(FAKE_FULL))), decoy / "pci_kelm.dll");

    const DriverReport found = runReporting(with / "loader.exe", decoy);
    EXPECT_TRUE(found.ok) << found.error;
    EXPECT_EQ(found.open, 1) << "the simulated board beside the program, not the fake elsewhere";
    EXPECT_EQ(found.library, (with / "pci_kelm.dll").string());

    const DriverReport absent = runReporting(without / "loader.exe", decoy);
    EXPECT_FALSE(absent.ok);
    EXPECT_EQ(absent.open, -1) << "no fallback to the current folder or PATH";
    EXPECT_EQ(absent.library, (without / "pci_kelm.dll").string());
    EXPECT_NE(absent.error.find(": cannot be loaded ("), std::string::npos) << absent.error;

    fs::remove_all(root, ignored);
}

#endif

} // namespace

#if defined(_WIN32)

// "--report-driver FILE": load the driver as the program does and write what
// happened to FILE (for the test above); otherwise run the tests.
int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--report-driver") {
        const LoadResult& r = loadDriver();
        std::ofstream(argv[2]) << r.ok << ' ' << OpenBoard(0) << '\n' << r.library << '\n' << r.error << '\n';
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#endif
