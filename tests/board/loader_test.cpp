// The driver loader: resolving the eleven ordinals of a library as a whole, the
// absent board, and loadDriver's use of KELM_DRIVER (in child processes, since
// loadDriver keeps its first result for the life of the process).
#include "pci_kelm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace kelm::board;

namespace {

std::string simLibrary()
{
    const char* p = std::getenv("KELM_SIM_LIBRARY");
    return p ? p : "";
}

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
    const std::filesystem::path junk =
        std::filesystem::temp_directory_path() / ("kelm_loader_junk_" + std::to_string(::getpid()) + ".so");
    std::ofstream(junk) << "not a library";
    const std::string missingFile = std::string(FAKE_FULL) + ".absent";

    const ResolveCase cases[] = {
        {"simulated board", simLibrary(), ""},
        {"one ordinal missing", FAKE_MISSING18,
         "driver library " FAKE_MISSING18 ": ordinal 18 (SetDmaBufferSize) missing"},
        {"two ordinals missing", FAKE_MISSING18_30,
         "driver library " FAKE_MISSING18_30 ": ordinals 18 (SetDmaBufferSize), 30 (ReadBufferWord) missing"},
        {"no table", FAKE_NO_TABLE, "driver library " FAKE_NO_TABLE ": no pci_kelm_exports table"},
        {"no such file", missingFile, "driver library " + missingFile + ": cannot be loaded (*"},
        {"not a library", junk.string(), "driver library " + junk.string() + ": cannot be loaded (*"},
        {"bare name", "libc.so.6", "driver library libc.so.6: not a path*"},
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
    ASSERT_TRUE(resolveLibrary(FAKE_FULL, table).ok);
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
        setenv("KELM_DRIVER", c.driver, 1);
    else
        unsetenv("KELM_DRIVER");
    unsetenv("KELM_SIM_ABSENT");
    const LoadResult& r = loadDriver();
    const int open = OpenBoard(0);
    bool good = r.ok == c.ok && r.error.find(c.error) != std::string::npos && open == c.openResult &&
                &loadDriver() == &r && (r.ok || InitBoard(0) == 0);
    if (good && r.ok) {
        // A test's table takes over while installed; nullptr gives the loaded driver back.
        DriverTable fake{};
        good = resolveLibrary(FAKE_FULL, fake).ok;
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
    const std::string sim = simLibrary();
    const LoadCase cases[] = {
        {"simulated board", sim.c_str(), true, "", 1},
        {"unset", nullptr, false, "KELM_DRIVER is not set", -1},
        {"empty", "", false, "KELM_DRIVER is not set", -1},
        {"ordinal missing", FAKE_MISSING18, false, ": ordinal 18 (SetDmaBufferSize) missing", -1},
        {"bare name", "libpci_kelm_sim.so", false, "libpci_kelm_sim.so: not a path", -1},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EXIT(checkLoadDriver(c), testing::ExitedWithCode(0), "");
    }
}

} // namespace
