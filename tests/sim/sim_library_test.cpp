// The simulated board as a driver library: its entry points, trace lines, sink,
// faults, settings read afresh at each OpenBoard, several boards and two threads
// calling at once. The settings are set on this thread before the OpenBoard that
// reads them, while no other thread runs.
#include "board/pci_kelm.h"
#include "tests/support/environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

using kelm::board::DriverTable;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using kelm::test::processId;
using kelm::test::setVariable;
using kelm::test::unsetVariable;

// Reads the file as it stands at the call, without line-end conversion, so sink bytes can be
// compared one for one. A file that cannot be opened reads as empty.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The loaded library, its table and its directory are shared by the whole suite, and a board keeps
// its state from one test to the next. A test that changes a setting or the buffer size therefore
// puts it back before it ends.
class SimLibrary : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The process id gives each running test process a directory of its own, so processes
        // running side by side do not write to the same trace and sink.
        s_dir = fs::temp_directory_path() / ("kelm_sim_library_" + std::to_string(processId()));
        fs::create_directories(s_dir);
        setVariable("KELM_SIM_TRACE", (s_dir / "trace.txt").string().c_str());
        setVariable("KELM_SIM_SINK", (s_dir / "sink.bin").string().c_str());
        setVariable("KELM_SIM_RATE", "0");
        // Clears faults that the process may have inherited from its caller, since the tests
        // expect a board without faults unless they set one themselves.
        for (const char* f : {"KELM_SIM_ABSENT", "KELM_SIM_NOT_READY", "KELM_SIM_NEVER_DONE",
                              "KELM_SIM_READBACK_FAIL", "KELM_SIM_READBACK_CORRUPT", "KELM_SIM_SEND_RESULT"})
            unsetVariable(f);
        // The path has to come from whoever runs the tests. Without it nothing is loaded and the
        // table stays at its null entries.
        const char* lib = std::getenv("KELM_SIM_LIBRARY");
        ASSERT_TRUE(lib) << "KELM_SIM_LIBRARY is not set";
        kelm::board::LoadResult r = kelm::board::resolveLibrary(lib, s_sim);
        ASSERT_TRUE(r.ok) << r.error;
    }
    // The library keeps its files open to the end (where Windows cannot remove them).
    static void TearDownTestSuite()
    {
        // The overload with an error code does not throw, so files that are still open and cannot
        // be removed do not fail the suite.
        std::error_code ignored;
        fs::remove_all(s_dir, ignored);
    }

    // Each test starts from empty files (the library appends to them).
    void SetUp() override
    {
        std::ofstream(s_dir / "trace.txt", std::ios::trunc);
        std::ofstream(s_dir / "sink.bin", std::ios::trunc);
    }

    static std::vector<std::string> traceLines()
    {
        std::istringstream in(readFile(s_dir / "trace.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    static std::string sink() { return readFile(s_dir / "sink.bin"); }

    // Inline static members are defined here in the class, with no separate definition. The table
    // is zeroed until SetUpTestSuite fills it.
    static inline fs::path s_dir;
    static inline DriverTable s_sim{};
};

TEST_F(SimLibrary, EachCallWritesOneTraceLine)
{
    const DriverTable& t = s_sim;
    std::uint8_t data[16] = {'d', 'a', 't', 'a'}, manual[8] = {'m'};
    // Six bytes hold one little-endian word, 0x12345678, and two bytes that do not make another.
    // The first read delivers the word and the second gives 0.
    std::uint8_t readBack[6] = {0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
    std::uint32_t size = 0, word = 0;

    EXPECT_EQ(t.OpenBoard(0), 1);
    EXPECT_EQ(t.InitBoard(0), 1);
    EXPECT_EQ(t.SetDmaBufferSize(0, 0xFFFFFF), 0);
    // The trace must show this size as 4294967295, so it is written as unsigned and not as -1.
    EXPECT_EQ(t.SetDmaBufferSize(0, 0xFFFFFFFF), 0);
    EXPECT_EQ(t.SetDmaBufferSize(0, 0x20000000), 1);
    EXPECT_EQ(t.GetDmaBufferSize(0, &size), 1);
    EXPECT_EQ(size, 0x20000000u);
    EXPECT_EQ(t.SetOutputSource(0, 3), 1);
    EXPECT_EQ(t.SetOutputSource(0, 4), 0);
    EXPECT_EQ(t.SendData(0, 1, 16, data), 1);
    EXPECT_EQ(t.SendManual(0, 0, 8, manual), 1);
    EXPECT_EQ(t.IsTransferDone(0), 1);
    EXPECT_EQ(t.SendReadBack(0, 0, 6, readBack), 1);
    EXPECT_EQ(t.ReadBufferWord(0, 1, 28, &word), 1);
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_EQ(t.ReadBufferWord(0, 1, 28, &word), 0);
    EXPECT_EQ(t.CloseLogic(0), 1);
    // Puts back the default size, because a size stored on the board outlasts a later OpenBoard
    // and would reach the other tests.
    EXPECT_EQ(t.SetDmaBufferSize(0, 0x1000000), 1);

    const std::vector<std::string> expected = {
        "OpenBoard(0) = 1",
        "InitBoard(0) = 1",
        "SetDmaBufferSize(0, 16777215) = 0",
        "SetDmaBufferSize(0, 4294967295) = 0",
        "SetDmaBufferSize(0, 536870912) = 1",
        "GetDmaBufferSize(0) = 1",
        "SetOutputSource(0, 3) = 1",
        "SetOutputSource(0, 4) = 0",
        "SendData(0, 1, 16) = 1",
        "SendManual(0, 0, 8) = 1",
        "IsTransferDone(0) = 1",
        "SendReadBack(0, 0, 6) = 1",
        "ReadBufferWord(0, 1, 28) = 1",
        "ReadBufferWord(0, 1, 28) = 0",
        "CloseLogic(0) = 1",
        "SetDmaBufferSize(0, 16777216) = 1",
    };
    EXPECT_EQ(traceLines(), expected);
    // The lengths are given because the arrays contain zero bytes, at which a plain C string would
    // end. The sink holds the padding too, and all six read-back bytes although only one word was
    // read from them.
    const std::string sent = std::string(reinterpret_cast<char*>(data), 16) +
                             std::string(reinterpret_cast<char*>(manual), 8) +
                             std::string(reinterpret_cast<char*>(readBack), 6);
    EXPECT_EQ(sink(), sent);
}

// Another board index is an absent board; calls the board cannot take are refused.
TEST_F(SimLibrary, AbsentBoardsAndRefusedArguments)
{
    const DriverTable& t = s_sim;
    std::uint8_t buf[4] = {1, 2, 3, 4};
    // A value that no call here should replace; the check after the loop shows that the failing
    // reads wrote nothing through the pointer.
    std::uint32_t word = 7;
    // An absent board gives -1 from OpenBoard and 0 from the other calls. On board 0 the cases
    // show that a second argument of 2 is refused by SendData and one of 0 by ReadBufferWord, and
    // that a null buffer is refused with 4 bytes but taken with none.
    struct Case
    {
        std::function<std::int32_t()> call;
        const char* line;
    } cases[] = {
        {[&] { return t.OpenBoard(1); }, "OpenBoard(1) = -1"},
        {[&] { return t.OpenBoard(-1); }, "OpenBoard(-1) = -1"},
        {[&] { return t.InitBoard(1); }, "InitBoard(1) = 0"},
        {[&] { return t.CloseLogic(1); }, "CloseLogic(1) = 0"},
        {[&] { return t.SendData(1, 0, 4, buf); }, "SendData(1, 0, 4) = 0"},
        {[&] { return t.SendManual(1, 0, 4, buf); }, "SendManual(1, 0, 4) = 0"},
        {[&] { return t.SendReadBack(1, 0, 4, buf); }, "SendReadBack(1, 0, 4) = 0"},
        {[&] { return t.IsTransferDone(1); }, "IsTransferDone(1) = 0"},
        {[&] { return t.SetDmaBufferSize(1, 0x1000000); }, "SetDmaBufferSize(1, 16777216) = 0"},
        {[&] { return t.GetDmaBufferSize(1, &word); }, "GetDmaBufferSize(1) = 0"},
        {[&] { return t.ReadBufferWord(1, 1, 28, &word); }, "ReadBufferWord(1, 1, 28) = 0"},
        {[&] { return t.SetOutputSource(1, 0); }, "SetOutputSource(1, 0) = 0"},
        {[&] { return t.SendData(0, 2, 4, buf); }, "SendData(0, 2, 4) = 0"},
        {[&] { return t.SendManual(0, 0, 4, nullptr); }, "SendManual(0, 0, 4) = 0"},
        {[&] { return t.SendData(0, 0, 0, nullptr); }, "SendData(0, 0, 0) = 1"},
        {[&] { return t.GetDmaBufferSize(0, nullptr); }, "GetDmaBufferSize(0) = 0"},
        {[&] { return t.ReadBufferWord(0, 0, 28, &word); }, "ReadBufferWord(0, 0, 28) = 0"},
        {[&] { return t.ReadBufferWord(0, 1, 28, nullptr); }, "ReadBufferWord(0, 1, 28) = 0"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        std::int32_t result = c.call();
        expected.push_back(c.line);
        // The expected result is the text after the last space of the trace line, so "OpenBoard(1)
        // = -1" gives "-1". Each case thus states its result once, for both the return value and
        // the trace.
        EXPECT_EQ(std::to_string(result), expected.back().substr(expected.back().rfind(' ') + 1)) << c.line;
    }
    EXPECT_EQ(traceLines(), expected);
    EXPECT_EQ(word, 7u) << "no word delivered";
    EXPECT_EQ(sink(), "") << "no refused send reached the board";
}

// Both threads call at once: every line whole, every send's bytes together in the sink.
TEST_F(SimLibrary, TwoThreadsCallAtOnce)
{
    const DriverTable& t = s_sim;
    constexpr int kRounds = 2000;
    // The thread only makes calls and checks nothing itself. Damage from calls that overlap would
    // show in the trace and the sink, which are examined after the join.
    std::thread streamer([&] {
        std::vector<std::uint8_t> piece(64, 'A');
        for (int i = 0; i < kRounds; ++i) {
            t.IsTransferDone(0);
            t.InitBoard(0);
            t.SendData(0, 0, 64, piece.data());
        }
    });
    std::vector<std::uint8_t> block(32, 'B');
    std::uint32_t size = 0, word = 0;
    for (int i = 0; i < kRounds; ++i) {
        t.SetDmaBufferSize(0, 0x2000000);
        t.GetDmaBufferSize(0, &size);
        // A block of 32 bytes gives eight words and one is read per round, so the read must
        // succeed each time. That holds only if the other thread's InitBoard and SendData leave
        // the read-back buffer alone, which is why the allowed lines have no failed read.
        t.SendReadBack(0, 1, 32, block.data());
        t.ReadBufferWord(0, 1, 28, &word);
        t.CloseLogic(0);
    }
    // The files are read only after the thread has ended, so that its last lines and bytes are in
    // them.
    streamer.join();

    const std::set<std::string> allowed = {
        "IsTransferDone(0) = 1",
        "IsTransferDone(0) = 0",
        "InitBoard(0) = 1",
        "SendData(0, 0, 64) = 1",
        "SetDmaBufferSize(0, 33554432) = 1",
        "GetDmaBufferSize(0) = 1",
        "SendReadBack(0, 1, 32) = 1",
        "ReadBufferWord(0, 1, 28) = 1",
        "CloseLogic(0) = 1",
    };
    const std::vector<std::string> lines = traceLines();
    // Three calls per round on the thread and five here make eight lines per round, 16,000 in all.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kRounds) * 8);
    for (const std::string& line : lines)
        ASSERT_TRUE(allowed.count(line)) << "broken line: " << line;

    const std::string bytes = sink();
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kRounds) * (64 + 32));
    // Walks the sink one send at a time: a run that starts with 'A' must be 64 equal bytes,
    // another one 32. If two sends were mixed, a run would contain the other letter and the
    // comparison would fail at its position.
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t run = bytes[pos] == 'A' ? 64 : 32;
        ASSERT_EQ(bytes.substr(pos, run), std::string(run, bytes[pos])) << "at " << pos;
        pos += run;
    }
    t.SetDmaBufferSize(0, 0x1000000);
}

// One fault to try: the variable to set, its value, and a check that runs while the board has the
// fault. The value is "1" unless a case gives another.
struct FaultCase
{
    const char* flag;
    std::function<bool(const DriverTable&)> check;
    const char* value = "1";
};

// The setting for the OpenBoard that starts the check; back to none afterwards.
bool checkFault(const FaultCase& c, const DriverTable& t)
{
    setVariable(c.flag, c.value);
    t.OpenBoard(0);
    const bool good = c.check(t);
    unsetVariable(c.flag);
    t.OpenBoard(0);
    return good;
}

TEST_F(SimLibrary, Faults)
{
    // Static, so that the lambdas below can use it without capturing it.
    static std::uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const FaultCase cases[] = {
        {"KELM_SIM_ABSENT",
         [](const DriverTable& t) {
             std::uint32_t w = 0;
             // The calls are joined with &&, so they run in this order and stop at the first wrong
             // result.
             return t.OpenBoard(0) == -1 && t.InitBoard(0) == 0 && t.SendData(0, 0, 8, buf) == 0 &&
                    t.IsTransferDone(0) == 0 && t.GetDmaBufferSize(0, &w) == 0 &&
                    t.SetOutputSource(0, 0) == 0;
         }},
        {"KELM_SIM_NOT_READY",
         [](const DriverTable& t) {
             // The fault shows only in InitBoard: the board still opens and takes sends.
             return t.OpenBoard(0) == 1 && t.InitBoard(0) == 0 && t.SendData(0, 0, 8, buf) == 1;
         }},
        {"KELM_SIM_NEVER_DONE",
         [](const DriverTable& t) {
             // At KELM_SIM_RATE 0 any other transfer is done as soon as it is sent.
             bool idle = t.IsTransferDone(0) == 1 && t.SendData(0, 0, 8, buf) == 1;
             // CloseLogic aborts the transfer, so the board must report done again afterwards even
             // with this fault set.
             bool running = t.IsTransferDone(0) == 0;
             return idle && running && t.CloseLogic(0) == 1 && t.IsTransferDone(0) == 1;
         }},
        {"KELM_SIM_READBACK_FAIL",
         [](const DriverTable& t) {
             std::uint32_t w = 0;
             return t.SendReadBack(0, 0, 8, buf) == 1 && t.ReadBufferWord(0, 1, 28, &w) == 0;
         }},
        {"KELM_SIM_READBACK_CORRUPT", // "1": byte 1 of the read-back data
         [](const DriverTable& t) {
             // Offset 1 is the second byte of the first word: 0x02 becomes 0x03, so 0x04030201
             // reads as 0x04030301. The second word must arrive unchanged.
             std::uint32_t w = 0;
             return t.SendReadBack(0, 0, 8, buf) == 1 && t.ReadBufferWord(0, 1, 28, &w) == 1 &&
                    w == 0x04030301u && t.ReadBufferWord(0, 1, 28, &w) == 1 && w == 0x08070605u;
         }},
        // Every send the board takes gives the result and still transfers: the
        // sink gets its bytes, the read-back send's become the board's buffer and
        // the trace shows the result. A send it cannot take still gives 0.
        {"KELM_SIM_SEND_RESULT",
         [](const DriverTable& t) {
             // Empties the sink so that it holds only this check's bytes. With the result set to
             // 0, a send that was taken and one that was refused return the same value, and only
             // the sink tells them apart: 8 + 4 + 8 bytes from the three taken, none from the one
             // with argument 2.
             std::ofstream(std::getenv("KELM_SIM_SINK"), std::ios::binary | std::ios::trunc);
             std::uint32_t w = 0;
             const bool sends = t.SendData(0, 0, 8, buf) == 0 && t.SendManual(0, 1, 4, buf) == 0 &&
                                t.SendReadBack(0, 0, 8, buf) == 0 && t.ReadBufferWord(0, 1, 28, &w) == 1 &&
                                w == 0x04030201u;
             return sends && t.SendData(0, 2, 8, buf) == 0 &&
                    readFile(std::getenv("KELM_SIM_SINK")) ==
                        std::string(buf, buf + 8) + std::string(buf, buf + 4) + std::string(buf, buf + 8);
         },
         "0"},
        {"KELM_SIM_SEND_RESULT",
         [](const DriverTable& t) {
             // Removes the line of the OpenBoard that came before the check, so the trace can be
             // compared as a whole. Board 1 is absent, so its send gives 0 and not the -7 that was
             // set.
             std::ofstream(std::getenv("KELM_SIM_TRACE"), std::ios::trunc);
             const bool sends = t.SendData(0, 1, 8, buf) == -7 && t.SendManual(0, 0, 2, buf) == -7 &&
                                t.SendReadBack(0, 0, 4, buf) == -7 && t.SendReadBack(1, 0, 4, buf) == 0;
             return sends && readFile(std::getenv("KELM_SIM_TRACE")) ==
                                 "SendData(0, 1, 8) = -7\nSendManual(0, 0, 2) = -7\n"
                                 "SendReadBack(0, 0, 4) = -7\nSendReadBack(1, 0, 4) = 0\n";
         },
         "-7"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.flag) + "=" + c.value);
        EXPECT_TRUE(checkFault(c, s_sim));
    }
}

// One process, one library: each OpenBoard reads the settings as they are then,
// and the board it opens starts afresh from them.
TEST_F(SimLibrary, EachOpenBoardReadsTheSettingsAsTheyAreThen)
{
    const DriverTable& t = s_sim;
    std::uint8_t buf[8] = {};
    struct Case
    {
        const char* variable;
        const char* value;
        std::int32_t open; // what OpenBoard gives
        std::int32_t send; // what SendData gives
    } cases[] = {
        {"KELM_SIM_SEND_RESULT", "5", 1, 5},
        {"KELM_SIM_SEND_RESULT", "-7", 1, -7},
        {"KELM_SIM_ABSENT", "1", -1, 0},
        {"KELM_SIM_ABSENT", "0", 1, 1},
    };
    ASSERT_EQ(t.OpenBoard(0), 1); // read before the first setting
    // What a send gives under the settings of the last OpenBoard. In the second case the variable
    // already says -7, but the send before OpenBoard must still give 5 from the first case.
    std::int32_t before = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        setVariable(c.variable, c.value);
        EXPECT_EQ(t.SendData(0, 0, 8, buf), before) << "read at the OpenBoard, not before";
        EXPECT_EQ(t.OpenBoard(0), c.open);
        EXPECT_EQ(t.SendData(0, 0, 8, buf), c.send);
        before = c.send;
        // The board is not reopened here on purpose of the next pass: it keeps the old setting,
        // which the first send of that pass then expects.
        unsetVariable(c.variable);
    }
    EXPECT_EQ(t.OpenBoard(0), 1);
    EXPECT_EQ(t.SendData(0, 0, 8, buf), 1);
}

// An OpenBoard ends the running transfer and starts the flipping line's sequence
// again; what driver calls stored on the board stays.
TEST_F(SimLibrary, AnOpenBoardStartsTheBoardAfreshAndKeepsWhatCallsStored)
{
    const DriverTable& t = s_sim;
    setVariable("KELM_SIM_FLIP", "0:0.5");
    setVariable("KELM_SIM_RATE", "1"); // 10,000,000 bytes: 10 s
    ASSERT_EQ(t.OpenBoard(0), 1);
    std::vector<std::uint8_t> zeros(256);
    const auto flips = [&] {
        std::string seen;
        t.SendReadBack(0, 0, static_cast<std::uint32_t>(zeros.size()), zeros.data());
        for (std::uint32_t word = 0; t.ReadBufferWord(0, 1, 28, &word) == 1;)
            seen += word ? '1' : '0';
        return seen;
    };
    const std::string first = flips();
    // At least one flip is needed, or the comparisons that follow would only compare strings
    // without flips.
    EXPECT_NE(first.find('1'), std::string::npos);
    EXPECT_NE(first, flips()) << "the sequence goes on within one opening";
    ASSERT_EQ(t.OpenBoard(0), 1);
    EXPECT_EQ(flips(), first) << "and starts again at the next";

    std::vector<std::uint8_t> big(10000000);
    ASSERT_EQ(t.SetDmaBufferSize(0, 0x3000000), 1);
    ASSERT_EQ(t.SetOutputSource(0, 2), 1);
    // At 1 MB/s this transfer takes 10 s, so it is still running when OpenBoard is called below.
    // The done report after that call comes from the reopening and not from elapsed time.
    ASSERT_EQ(t.SendData(0, 0, static_cast<std::uint32_t>(big.size()), big.data()), 1);
    ASSERT_EQ(t.IsTransferDone(0), 0);
    unsetVariable("KELM_SIM_FLIP");
    setVariable("KELM_SIM_RATE", "0"); // the suite's
    EXPECT_EQ(t.OpenBoard(0), 1);
    EXPECT_EQ(t.IsTransferDone(0), 1);
    std::uint32_t size = 0, word = 0;
    EXPECT_EQ(t.GetDmaBufferSize(0, &size), 1);
    EXPECT_EQ(size, 0x3000000u);
    EXPECT_EQ(t.ReadBufferWord(0, 1, 28, &word), 0) << "the read-back data was read to its end";
    // The stored size and source have just been shown to outlast OpenBoard or were set along with
    // it, so they are put back by hand for the tests that follow.
    t.SetDmaBufferSize(0, 0x1000000);
    t.SetOutputSource(0, 0);
}

// KELM_SIM_BOARDS boards, each with its own state; a board's own variable sets a
// fault on it alone. Fewer boards again: the others are absent.
TEST_F(SimLibrary, SeveralBoardsEachWithItsOwnStateAndFaults)
{
    const DriverTable& t = s_sim;
    // Three boards have the indexes 0 to 2, so index 3 is absent by number, while board 2 is
    // within the count and absent through its own variable.
    setVariable("KELM_SIM_BOARDS", "3");
    setVariable("KELM_SIM_1_STUCK", "3:1");
    setVariable("KELM_SIM_1_SEND_RESULT", "9");
    setVariable("KELM_SIM_2_ABSENT", "1");
    EXPECT_EQ(t.OpenBoard(0), 1);
    EXPECT_EQ(t.OpenBoard(1), 1);
    EXPECT_EQ(t.OpenBoard(2), -1);
    EXPECT_EQ(t.OpenBoard(3), -1);

    EXPECT_EQ(t.SetDmaBufferSize(0, 0x1000000), 1);
    EXPECT_EQ(t.SetDmaBufferSize(1, 0x2000000), 1);
    EXPECT_EQ(t.SetDmaBufferSize(2, 0x2000000), 0);
    std::uint32_t size0 = 0, size1 = 0;
    EXPECT_EQ(t.GetDmaBufferSize(0, &size0), 1);
    EXPECT_EQ(t.GetDmaBufferSize(1, &size1), 1);
    EXPECT_EQ(size0, 0x1000000u);
    EXPECT_EQ(size1, 0x2000000u);

    // Bit 3 is clear in both patterns, so a line stuck at 1 shows in either: the zeros read as 0x8
    // on board 1, and the ones would read as 0x01010109 if the fault reached board 0.
    std::uint8_t zeros[8] = {}, ones[4] = {1, 1, 1, 1};
    EXPECT_EQ(t.SendReadBack(0, 0, 4, ones), 1);
    // The 9 is board 1's own send result. The send is still carried out, as the two words read
    // below show.
    EXPECT_EQ(t.SendReadBack(1, 0, 8, zeros), 9);
    std::uint32_t word = 0;
    EXPECT_EQ(t.ReadBufferWord(1, 1, 28, &word), 1);
    EXPECT_EQ(word, 0x8u) << "board 1's line 3 is stuck at 1";
    EXPECT_EQ(t.ReadBufferWord(0, 1, 28, &word), 1);
    EXPECT_EQ(word, 0x01010101u) << "board 0 holds its own data, unharmed";
    // The reads of the two boards alternate, so each must keep its own place: board 0 is out of
    // words after one, while board 1 still has its second.
    EXPECT_EQ(t.ReadBufferWord(0, 1, 28, &word), 0);
    EXPECT_EQ(t.ReadBufferWord(1, 1, 28, &word), 1);
    EXPECT_EQ(word, 0x8u);

    // The variables go before the reopening, so that OpenBoard finds one board without faults, as
    // the other tests expect.
    for (const char* v :
         {"KELM_SIM_BOARDS", "KELM_SIM_1_STUCK", "KELM_SIM_1_SEND_RESULT", "KELM_SIM_2_ABSENT"})
        unsetVariable(v);
    EXPECT_EQ(t.OpenBoard(0), 1);
    EXPECT_EQ(t.OpenBoard(1), -1) << "one board again";
    EXPECT_EQ(t.GetDmaBufferSize(1, &size1), 0);
}

} // namespace
