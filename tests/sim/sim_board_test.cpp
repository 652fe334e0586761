// The simulated board's behaviour: DMA timing, abort, read-back, settings, sink.
#include "sim/sim_board.h"
#include "tests/support/file_contents.h"
#include "sim/sim_settings.h"
#include "tests/support/environment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace kelm::sim;
using namespace std::chrono_literals;
using Kind = SimBoard::SendKind;
using kelm::test::processId;
using kelm::test::setVariable;
using kelm::test::unsetVariable;

namespace {

#if defined(_WIN32)

// One page that faults on any access.
struct NoAccessPage
{
    // Reserves and commits the page in one call. A failed allocation leaves data null, which the
    // destructor and the test that uses the page both check for.
    NoAccessPage()
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        size = info.dwPageSize;
        data = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    }
    ~NoAccessPage()
    {
        // MEM_RELEASE requires a size of 0 and frees the whole reservation, so the size member is
        // not passed here. The object owns the page, so it must stay the sole holder: a copy would
        // release the same address again.
        if (data)
            VirtualFree(data, 0, MEM_RELEASE);
    }
    std::size_t size = 0;
    void* data = nullptr;
};

#else

// One page that faults on any access.
struct NoAccessPage
{
    NoAccessPage()
    {
        size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // An anonymous private mapping has no file behind it, hence descriptor -1 and offset 0.
        // PROT_NONE makes reads fault as well as writes.
        data = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, which is not null. It is turned into null here so
        // that the destructor skips munmap and the caller can test for one failure value on both
        // platforms.
        if (data == MAP_FAILED)
            data = nullptr;
    }
    ~NoAccessPage()
    {
        if (data)
            munmap(data, size);
    }
    std::size_t size = 0;
    void* data = nullptr;
};

#endif

// Changes only the rate and leaves the other settings at SimConfig's defaults. A rate of 0 stands
// for transfers that take no time, which the tests of data content use to avoid waiting.
SimConfig atRate(double rate)
{
    SimConfig c;
    c.rateMBps = rate;
    return c;
}

// A board clock that moves only when the test moves it.
struct ManualClock
{
    // Starts an hour past the clock's epoch, so the first reading differs from a
    // default-constructed time point.
    SimBoard::Clock::time_point now{std::chrono::hours(1)};
};

// The config holds a reference to the test's clock, and so does each copy of it. The ManualClock
// must therefore outlive the boards made from the config, which the tests ensure by declaring it
// first.
SimConfig atRate(double rate, ManualClock& clock)
{
    SimConfig c = atRate(rate);
    c.clock = [&clock] { return clock.now; };
    return c;
}

// Binary mode keeps the bytes as they are on Windows, where text mode would alter line ends. A
// file that cannot be opened gives an empty string rather than an error.
std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The result points into the string's own storage, so a later change such as a[0] = 'A' is visible
// through it. It stays valid only while the string lives and does not reallocate.
const std::uint8_t* bytesOf(const std::string& s)
{
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

TEST(SimTiming, TransferTimeIsBytesOverRate)
{
    // A megabyte is 1,000,000 bytes here, so the time in nanoseconds is bytes * 1000 / rate:
    // 5,000,000 bytes at 100 MB/s take 50 ms, and one byte at 0.5 MB/s takes 2 us. Rate 0 gives no
    // time at all, even for 0x80000000 bytes.
    struct Case
    {
        double rate;
        std::uint32_t bytes;
        std::chrono::nanoseconds expected;
    } cases[] = {
        {1000, 16777216, 16777216ns}, // 1000 MB/s: one byte per nanosecond
        {100, 5000000, 50ms},         {0.5, 1, 2us}, {0, 0x80000000u, 0ns}, {10, 0, 0ns},
    };
    for (const Case& c : cases) {
        SimBoard board(atRate(c.rate));
        EXPECT_EQ(board.transferTime(c.bytes), c.expected) << c.rate << " MB/s, " << c.bytes << " bytes";
    }
}

TEST(SimTiming, TransferCompletesAfterBytesOverRateOnTheMonotonicClock)
{
    // On the board's own clock: not done a nanosecond before bytes / rate, done at it.
    ManualClock clock;
    SimBoard board(atRate(10, clock)); // 2,000,000 bytes: 200 ms
    std::vector<std::uint8_t> data(2000000);
    EXPECT_TRUE(board.transferDone()) << "no transfer has run yet";
    board.send(Kind::Data, data.data(), 2000000);
    EXPECT_FALSE(board.transferDone());
    // The manual clock allows an exact edge: 2,000,000 bytes at 10 MB/s end at 200 ms, so the poll
    // one nanosecond earlier must still find the transfer running.
    clock.now += 200ms - 1ns;
    EXPECT_FALSE(board.transferDone());
    clock.now += 1ns;
    EXPECT_TRUE(board.transferDone());

    // The clock a board has when none is given is the monotonic one.
    SimBoard real(atRate(10));
    // The start is taken before the send, so the measured time can only be longer than the
    // transfer itself. There is no upper limit in the check, because sleeping and scheduling may
    // add to it.
    const auto start = std::chrono::steady_clock::now();
    real.send(Kind::Data, data.data(), 2000000);
    while (!real.transferDone())
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

TEST(SimTiming, APauseCountsFromTheFirstSendAndHoldsBackTheTransfersInIt)
{
    ManualClock clock;
    SimConfig c = atRate(1, clock); // 1,000,000 bytes: 1 s
    // The pause begins 0.5 s after the first send and lasts 2 s.
    c.pause = SimConfig::Pause{0.5, 2.0};
    SimBoard board(c);
    std::vector<std::uint8_t> data(1000000);
    clock.now += 10s; // however long the program takes to start its run
    board.send(Kind::Data, data.data(), 1000000);
    // The transfer needs 1 s of running time. It runs 0.5 s, is held for 2 s and then runs its
    // other 0.5 s, so it ends 3 s after the send. At 1 s, where it would end without a pause, it
    // must still be running.
    clock.now += 1s;
    EXPECT_FALSE(board.transferDone()) << "in flight when the pause began: it ends 2 s later";
    clock.now += 2s - 1ns;
    EXPECT_FALSE(board.transferDone());
    clock.now += 1ns;
    EXPECT_TRUE(board.transferDone());

    // Sent in the pause, a transfer starts when the pause ends.
    SimBoard again(c);
    // A new board from the same config counts the pause from its own first send, not from the
    // first board's. The single byte takes 1 us, so it is over long before the pause begins.
    again.send(Kind::Data, data.data(), 1); // the first send: the pause is from 0.5 s to 2.5 s
    clock.now += 1s;
    // This send comes at 1 s, inside the pause. It starts at 2.5 s and runs for 1 s, ending at 3.5
    // s, which is 2.5 s after the call.
    again.send(Kind::Data, data.data(), 1000000);
    clock.now += 2500ms - 1ns;
    EXPECT_FALSE(again.transferDone());
    clock.now += 1ns;
    EXPECT_TRUE(again.transferDone());
}

TEST(SimTiming, RateZeroCompletesAtOnce)
{
    SimBoard board(atRate(0));
    std::vector<std::uint8_t> data(1 << 20);
    board.send(Kind::Manual, data.data(), 1 << 20);
    EXPECT_TRUE(board.transferDone());
}

// These boards run on the real clock with transfers of 10 s. A done report within the few moments
// the test takes therefore means that the call before it ended the transfer, not that its time ran
// out.
TEST(SimEngine, AbortResetAndANewSendEndTheRunningTransfer)
{
    SimConfig notReady = atRate(1); // 10,000,000 bytes: 10 s
    notReady.notReady = true;
    SimBoard board(atRate(1)), unready(notReady);
    std::vector<std::uint8_t> data(10000000);

    board.send(Kind::Data, data.data(), 10000000);
    EXPECT_FALSE(board.transferDone());
    board.abort();
    EXPECT_TRUE(board.transferDone()) << "CloseLogic aborts";

    board.send(Kind::Data, data.data(), 10000000);
    EXPECT_TRUE(board.reset());
    EXPECT_TRUE(board.transferDone()) << "InitBoard resets the engine";

    board.send(Kind::Data, data.data(), 10000000);
    // A send of no bytes needs no time, so the done report can be true only if the 10 s transfer
    // before it no longer counts. The engine holds one transfer, not a queue.
    board.send(Kind::Manual, data.data(), 0);
    EXPECT_TRUE(board.transferDone()) << "a send replaces the running transfer";

    unready.send(Kind::Data, data.data(), 10000000);
    // The result of reset tells whether the board is ready, not whether the engine was reset. The
    // next check relies on the transfer being ended even when the result is false.
    EXPECT_FALSE(unready.reset()) << "not ready";
    EXPECT_TRUE(unready.transferDone()) << "the reset still happened";
}

TEST(SimEngine, NeverDoneKeepsEveryTransferRunningUntilAborted)
{
    // At rate 0 a transfer would otherwise be done at once, so a running report can only come from
    // neverDone.
    SimConfig c = atRate(0);
    c.neverDone = true;
    SimBoard board(c);
    std::uint8_t b[4] = {};
    // The setting affects transfers, not an idle board: before the first send, and again after the
    // abort, the board reports done.
    EXPECT_TRUE(board.transferDone());
    board.send(Kind::Data, b, 4);
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(board.transferDone());
    board.abort();
    EXPECT_TRUE(board.transferDone());
}

TEST(SimReadBack, WordsComeInOrderLittleEndianUntilNoWholeWordIsLeft)
{
    SimBoard board(atRate(0));
    // Ten bytes make two whole words and leave two bytes over, so the third read finds no word to
    // deliver.
    std::uint8_t buf[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    std::uint32_t w = 0;
    EXPECT_FALSE(board.readWord(w)) << "nothing sent yet";

    board.send(Kind::ReadBack, buf, 10);
    buf[0] = 0xFF; // the board took its bytes at the call
    std::uint8_t other[8] = {};
    board.send(Kind::Data, other, 8); // not a read-back: the board buffer stays
    ASSERT_TRUE(board.readWord(w));
    EXPECT_EQ(w, 0x04030201u);
    ASSERT_TRUE(board.readWord(w));
    EXPECT_EQ(w, 0x08070605u);
    // A recognisable value is put in first, so that a write by the failing read would show.
    w = 0x5A5A5A5A;
    EXPECT_FALSE(board.readWord(w)) << "two bytes left are not a word";
    EXPECT_EQ(w, 0x5A5A5A5Au) << "the word is not written when none is delivered";

    // buf[0] is 0xFF by now, so a low byte of 0xFF in the word proves that the new bytes are read.
    // The two bytes left from the earlier read-back are dropped, and four new bytes give exactly
    // one word.
    board.send(Kind::ReadBack, buf, 4); // a new read-back starts over
    ASSERT_TRUE(board.readWord(w));
    EXPECT_EQ(w, 0x040302FFu);
    EXPECT_FALSE(board.readWord(w));

    SimConfig failing = atRate(0);
    // With this fault the read-back send itself still goes through; it is the reading of words
    // that gives false, although eight bytes were sent.
    failing.readBackFail = true;
    SimBoard broken(failing);
    broken.send(Kind::ReadBack, buf, 8);
    EXPECT_FALSE(broken.readWord(w));
}

// The board lies about one byte of the read-back data: its lowest bit is flipped
// in what ReadBufferWord delivers, never in what was sent.
TEST(SimReadBack, CorruptOffsetFlipsOneBitOfTheReadBackData)
{
    // Offsets count bytes, and the words are little-endian. Offset 5 is the second byte of word1:
    // 0x06 becomes 0x07, so 0x08070605 reads as 0x08070705. Offset 0 turns 0x01 into 0x00, and
    // offset 7 turns 0x08 into 0x09.
    struct Case
    {
        std::uint64_t offset;
        std::uint32_t word0, word1; // expected read back
    } cases[] = {
        {0, 0x04030200u, 0x08070605u},
        {5, 0x04030201u, 0x08070705u},
        {7, 0x04030201u, 0x09070605u},
        {8, 0x04030201u, 0x08070605u}, // beyond the data: nothing to corrupt
        {0xFFFFFFFFFFull, 0x04030201u, 0x08070605u},
    };
    const std::uint8_t sent[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const auto sink = std::filesystem::temp_directory_path() / ("kelm_sim_corrupt_" + std::to_string(getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // The board appends to an existing sink, so bytes left by the case before would make the
        // comparison with the eight sent bytes fail.
        std::filesystem::remove(sink);
        SimConfig config = atRate(0);
        config.readBackCorrupt = c.offset;
        config.sinkPath = sink.string();
        SimBoard board(config);
        board.send(Kind::ReadBack, sent, 8);
        std::uint32_t w0 = 0, w1 = 0;
        ASSERT_TRUE(board.readWord(w0));
        ASSERT_TRUE(board.readWord(w1));
        EXPECT_EQ(w0, c.word0);
        EXPECT_EQ(w1, c.word1);
        EXPECT_EQ(readFile(sink), std::string(reinterpret_cast<const char*>(sent), 8))
            << "the sink holds what was sent";
    }
    std::filesystem::remove(sink);
}

TEST(SimSettings, DmaBufferSizeBounds)
{
    SimBoard board(atRate(0));
    EXPECT_EQ(board.dmaBufferSize(), 0x1000000u);
    // Both ends of the range, 0x1000000 and 0x20000000, are accepted, and the sizes one beyond
    // them are refused. 0x1800000 shows that a size in between need not be a power of two.
    struct Case
    {
        std::uint32_t size;
        bool accepted;
    } cases[] = {{0, false},         {0xFFFFFF, false},   {0x1000000, true}, {0x20000001, false},
                 {0x20000000, true}, {0xFFFFFFFF, false}, {0x1800000, true}};
    // Follows the last accepted size, beginning with the default. After a refusal the board must
    // still hold it: 0x20000001 comes right after 0x1000000 was accepted, so 0x1000000 has to
    // remain.
    std::uint32_t stored = 0x1000000;
    for (const Case& c : cases) {
        EXPECT_EQ(board.setDmaBufferSize(c.size), c.accepted) << std::hex << c.size;
        if (c.accepted)
            stored = c.size;
        EXPECT_EQ(board.dmaBufferSize(), stored) << "after " << std::hex << c.size;
    }
}

TEST(SimSettings, OutputSourceZeroToThree)
{
    SimBoard board(atRate(0));
    EXPECT_EQ(board.outputSource(), 0);
    // The order ends with 0, so the final check can tell that the refused values after it left the
    // last accepted source in place.
    for (std::int32_t source : {3, 1, 2, 0})
        EXPECT_TRUE(board.setOutputSource(source));
    for (std::int32_t source : {-1, 4, 1000})
        EXPECT_FALSE(board.setOutputSource(source));
    EXPECT_EQ(board.outputSource(), 0);
}

TEST(SimSink, EveryByteOfEverySendIsAppendedInOrder)
{
    const auto sink =
        std::filesystem::temp_directory_path() / ("kelm_sim_sink_" + std::to_string(processId()));
    // The file has content before the board opens it, so a board that truncated its sink would
    // lose "earlier|". The temporary stream closes at the end of this statement, before the board
    // is made.
    std::ofstream(sink, std::ios::binary) << "earlier|";
    {
        SimConfig c = atRate(0);
        c.sinkPath = sink.string();
        SimBoard board(c);
        std::string data = "data-bytes|", manual = "manual|", readBack = "read-back";
        board.send(Kind::Data, bytesOf(data), static_cast<std::uint32_t>(data.size()));
        data[0] = 'X'; // sent already
        board.send(Kind::Manual, bytesOf(manual), static_cast<std::uint32_t>(manual.size()));
        // A null buffer is allowed with a length of 0, and such a send adds nothing to the sink.
        board.send(Kind::Data, nullptr, 0);
        board.send(Kind::ReadBack, bytesOf(readBack), static_cast<std::uint32_t>(readBack.size()));
        EXPECT_EQ(readFile(sink), "earlier|data-bytes|manual|read-back") << "written before the call returns";
    }
    std::filesystem::remove(sink);
}

TEST(SimSink, AtTheEndTheSinkGetsTheBytesAsTheyAreWhenEachTransferEnds)
{
    const auto sink =
        std::filesystem::temp_directory_path() / ("kelm_sim_sink_end_" + std::to_string(processId()));
    std::filesystem::remove(sink);
    {
        SimConfig c = atRate(0);
        c.sinkPath = sink.string();
        // With this setting the bytes are taken from the caller's buffer when the transfer ends,
        // not at the call. The buffer must therefore stay valid, and its address unchanged, until
        // then.
        c.sinkAtEnd = true;
        SimBoard board(c);
        std::string a = "aaaa|", b = "bbbb|", d = "dddd|";
        board.send(Kind::Data, bytesOf(a), static_cast<std::uint32_t>(a.size()));
        a[0] = 'A'; // changed in flight: the board reads it so
        // Even at rate 0 nothing is written yet: the end of the transfer is taken up by a done
        // report, a new send or an abort, and none of these has happened.
        EXPECT_EQ(readFile(sink), "");
        EXPECT_TRUE(board.transferDone());
        a[1] = 'A'; // after the done report: no longer the board's
        board.send(Kind::Data, bytesOf(b), static_cast<std::uint32_t>(b.size()));
        b[0] = 'B';
        // This send ends the transfer of b, so b's bytes are written now with the change to b[0]
        // in them. The board then holds d, which the abort below ends in the same way.
        board.send(Kind::Manual, bytesOf(d),
                   static_cast<std::uint32_t>(d.size())); // replaces the running one
        d[0] = 'D';
        board.abort();
        d[1] = 'D';
        // Each transfer shows the change made while it was running. The second change to a and to
        // d came after the end of their transfers and must not show.
        EXPECT_EQ(readFile(sink), "Aaaa|Bbbb|Dddd|");
    }
    std::filesystem::remove(sink);
}

TEST(SimTimeline, EachSendAndEachFirstDoneReportWithTheLastPollThatFoundTheTransferRunning)
{
    const auto path =
        std::filesystem::temp_directory_path() / ("kelm_sim_timeline_" + std::to_string(processId()));
    std::filesystem::remove(path);
    // Whether a poll finds the transfer running depends on scheduling: if this thread is held up
    // for more than 1 ms after the send, the first poll already reports done. The flag records
    // which of the two happened, so that the check of the third field can follow it.
    bool sawRunning = false;
    {
        SimConfig c = atRate(100); // 100,000 bytes: 1 ms
        c.timelinePath = path.string();
        SimBoard board(c);
        std::string data(100000, 'x');
        board.send(Kind::Data, bytesOf(data), static_cast<std::uint32_t>(data.size()));
        while (!board.transferDone())
            sawRunning = true;
        EXPECT_TRUE(board.transferDone()); // a second done report is not written
        // This transfer is never polled, so it leaves a send line and no done line.
        board.send(Kind::Data, bytesOf(data), 1);
    }
    std::istringstream lines(readFile(path));
    std::string send1, done, last, send2, word;
    long long t1 = 0, td = 0, t2 = 0;
    // The fields are "send" and a time, "done" with its time and the time of the last running
    // poll, then the second "send" and its time. Extraction splits at white space, so line ends
    // are not checked here.
    lines >> send1 >> t1 >> done >> td >> last >> send2 >> t2;
    EXPECT_EQ(send1, "send");
    EXPECT_EQ(done, "done");
    EXPECT_EQ(send2, "send");
    // One more word in the file would mean that the second done report was written too, or that
    // the unpolled transfer got a done line.
    EXPECT_FALSE(lines >> word) << "nothing more: " << word;
    EXPECT_GE(td - t1, 1000000) << "the transfer takes 1 ms";
    EXPECT_LE(td, t2);
    // A poll that found the transfer running must lie between the send and the done report. If
    // there was none, the field holds "-", which is why it is read as text and converted only
    // here.
    if (sawRunning) {
        const long long running = std::stoll(last);
        EXPECT_GE(running, t1);
        EXPECT_LE(running, td);
    } else {
        EXPECT_EQ(last, "-");
    }
    std::filesystem::remove(path);
}

TEST(SimSink, WithoutASinkADataSendDoesNotReadTheBuffer)
{
    // A read of this page would end the whole test process, so there is no result to compare. A
    // read-back send is left out because it takes its bytes at the call.
    const NoAccessPage page;
    ASSERT_NE(page.data, nullptr);
    SimBoard board(atRate(0));
    board.send(Kind::Data, static_cast<const std::uint8_t*>(page.data),
               static_cast<std::uint32_t>(page.size));
    board.send(Kind::Manual, static_cast<const std::uint8_t*>(page.data),
               static_cast<std::uint32_t>(page.size));
    EXPECT_TRUE(board.transferDone()); // reaching here means the buffer was not touched
}

TEST(SimConfigTest, ReadsTheEnvironment)
{
    // A flag is off when unset, empty or "0" and on for other text, such as "yes". A rate that is
    // not a number or is negative keeps the default of 1000, while "0" is a valid rate.
    struct Case
    {
        const char* rate;
        const char* flag; // value of every fault flag
        double expectedRate;
        bool expectedFlag;
    } cases[] = {
        {nullptr, nullptr, 1000, false}, {"250", "1", 250, true},   {"0", "0", 0, false},
        {"0.5", "yes", 0.5, true},       {"fast", "", 1000, false}, {"-5", nullptr, 1000, false},
    };
    const char* flags[] = {"KELM_SIM_ABSENT", "KELM_SIM_NOT_READY", "KELM_SIM_NEVER_DONE",
                           "KELM_SIM_READBACK_FAIL"};
    for (const Case& c : cases) {
        // Each pass sets or unsets the rate and the four flags, so no value of the case before
        // reaches this one.
        c.rate ? setVariable("KELM_SIM_RATE", c.rate) : unsetVariable("KELM_SIM_RATE");
        for (const char* f : flags)
            c.flag ? setVariable(f, c.flag) : unsetVariable(f);
        SimConfig cfg = SimConfig::fromEnvironment();
        SCOPED_TRACE(c.rate ? c.rate : "(unset)");
        EXPECT_EQ(cfg.rateMBps, c.expectedRate);
        EXPECT_EQ(cfg.absent, c.expectedFlag);
        EXPECT_EQ(cfg.notReady, c.expectedFlag);
        EXPECT_EQ(cfg.neverDone, c.expectedFlag);
        EXPECT_EQ(cfg.readBackFail, c.expectedFlag);
    }
    // The whole text must be a decimal number or a hexadecimal one with 0x or 0X. "ff" lacks the
    // prefix, "12z" has a tail, and " 4" and "-1" are refused although strtoull would accept both.
    // Offset 0 is a real offset, so only an empty optional means no corruption.
    struct Offset
    {
        const char* text;
        std::optional<std::uint64_t> expected;
    } offsets[] = {
        {nullptr, std::nullopt}, {"", std::nullopt},    {"0", 0},
        {"1000", 1000},          {"0x1F", 0x1F},        {"0X10", 0x10},
        {"0x", std::nullopt},    {"12z", std::nullopt}, {"-1", std::nullopt},
        {" 4", std::nullopt},    {"ff", std::nullopt},
    };
    for (const Offset& o : offsets) {
        o.text ? setVariable("KELM_SIM_READBACK_CORRUPT", o.text)
               : unsetVariable("KELM_SIM_READBACK_CORRUPT");
        SCOPED_TRACE(o.text ? o.text : "(unset)");
        EXPECT_EQ(SimConfig::fromEnvironment().readBackCorrupt, o.expected);
    }
    unsetVariable("KELM_SIM_READBACK_CORRUPT");

    // The range is that of a signed 32-bit integer, with both ends taken. One step beyond either
    // end, 2147483648 or -0x80000001, keeps the default 1 instead of wrapping or clamping.
    struct Result
    {
        const char* text;
        std::int32_t expected; // 1: the default kept
    } results[] = {
        {nullptr, 1},
        {"", 1},
        {"0", 0},
        {"-1", -1},
        {"7", 7},
        {"0x10", 16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 1},
        {"-0x80000001", 1},
        {"--1", 1},
        {"1.0", 1},
        {"yes", 1},
    };
    for (const Result& r : results) {
        r.text ? setVariable("KELM_SIM_SEND_RESULT", r.text) : unsetVariable("KELM_SIM_SEND_RESULT");
        SCOPED_TRACE(r.text ? r.text : "(unset)");
        EXPECT_EQ(SimConfig::fromEnvironment().sendResult, r.expected);
    }
    unsetVariable("KELM_SIM_SEND_RESULT");

    setVariable("KELM_SIM_SINK", "/dev/null");
    setVariable("KELM_SIM_TRACE", "trace.txt");
    SimConfig cfg = SimConfig::fromEnvironment();
    EXPECT_EQ(cfg.sinkPath, "/dev/null");
    EXPECT_EQ(cfg.tracePath, "trace.txt");
}

} // namespace

namespace {

using Variables = std::map<std::string, std::string>;

// Reads the settings from a map instead of the process environment, so these tests need no
// clean-up. A name not in the map gives nullopt and one with empty text gives an empty string; the
// two must stay distinct, because an empty board variable still hides the general one.
SimConfig settingsOf(const Variables& variables, std::int32_t board = 0,
                     std::vector<std::string>* problems = nullptr)
{
    const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    return readSettings(lookup, board, problems);
}

// What a value of each kind of setting makes of SimConfig, told as text.
std::string shown(const SimConfig& c, const std::string& variable)
{
    // Serves both the stuck and the flipping setting, which are optionals with a line member; "-"
    // stands for a setting that is not there.
    const auto line = [](auto& v) { return v ? std::to_string(v->line) : std::string("-"); };
    const std::map<std::string, std::string> fields = {
        {"KELM_SIM_BOARDS", std::to_string(c.boards)},
        {"KELM_SIM_RATE", std::to_string(c.rateMBps)},
        {"KELM_SIM_SINK", c.sinkPath},
        {"KELM_SIM_NEVER_DONE", c.neverDone ? "on" : "off"},
        {"KELM_SIM_STUCK", line(c.stuck) + (c.stuck ? ":" + std::to_string(c.stuck->level) : "")},
        {"KELM_SIM_FLIP", line(c.flipping) + (c.flipping ? ":" + std::to_string(c.flipping->rate) : "")},
        {"KELM_SIM_PAUSE",
         c.pause ? std::to_string(c.pause->at) + ":" + std::to_string(c.pause->seconds) : std::string("-")},
        {"KELM_SIM_READBACK_CORRUPT", c.readBackCorrupt ? std::to_string(*c.readBackCorrupt) : "-"},
        {"KELM_SIM_SEND_RESULT", std::to_string(c.sendResult)},
    };
    // A variable without a row above makes at() throw, so a new variable in the cases needs a row
    // here too. std::to_string writes doubles with six decimals, which is why the cases expect
    // "0.500000" for 0.5.
    return fields.at(variable);
}

// Each kind of value, read by its row of the table: what is taken, and what is
// refused with the default kept and the reason told.
TEST(SimSettingsTable, EachKindOfValueIsTakenWithinItsRangeAndRefusedOutsideIt)
{
    // Pairs show where the limits lie. A stuck line of 31 is taken and 32 is not, and its level
    // must be exactly 0 or 1, so "01" fails. A flip rate must be above 0 and at most 1. A pause
    // may start at 0 but must last longer than 0. 1e400 is too large for a double.
    struct Case
    {
        const char* variable;
        const char* text;
        std::string expected; // as shown()
        bool refused;
    } cases[] = {
        {"KELM_SIM_BOARDS", "4", "4", false},
        {"KELM_SIM_BOARDS", "0", "1", true},
        {"KELM_SIM_BOARDS", "65", "1", true},
        {"KELM_SIM_RATE", "0.5", "0.500000", false},
        {"KELM_SIM_RATE", "-1", "1000.000000", true},
        {"KELM_SIM_RATE", "1e400", "1000.000000", true},
        {"KELM_SIM_RATE", "nan", "1000.000000", true},
        {"KELM_SIM_RATE", " 5", "1000.000000", true},
        {"KELM_SIM_SINK", "a b/c", "a b/c", false},
        {"KELM_SIM_NEVER_DONE", "0", "off", false},
        {"KELM_SIM_NEVER_DONE", "no", "on", false},
        {"KELM_SIM_STUCK", "27:0", "27:0", false},
        {"KELM_SIM_STUCK", "0x1F:1", "31:1", false},
        {"KELM_SIM_STUCK", "32:1", "-", true},
        {"KELM_SIM_STUCK", "3:2", "-", true},
        {"KELM_SIM_STUCK", "3:01", "-", true},
        {"KELM_SIM_STUCK", "3", "-", true},
        {"KELM_SIM_FLIP", "5:0.25", "5:0.250000", false},
        {"KELM_SIM_FLIP", "5:1", "5:1.000000", false},
        {"KELM_SIM_FLIP", "5:0", "-", true},
        {"KELM_SIM_FLIP", "5:1.5", "-", true},
        {"KELM_SIM_FLIP", ":0.5", "-", true},
        {"KELM_SIM_PAUSE", "0:2.5", "0.000000:2.500000", false},
        {"KELM_SIM_PAUSE", "1.5:0", "-", true},
        {"KELM_SIM_PAUSE", "-1:2", "-", true},
        {"KELM_SIM_PAUSE", "1:", "-", true},
        {"KELM_SIM_PAUSE", "1e9:1", "-", true},
        {"KELM_SIM_READBACK_CORRUPT", "0x3E8", "1000", false},
        {"KELM_SIM_READBACK_CORRUPT", "-1", "-", true},
        {"KELM_SIM_SEND_RESULT", "-2147483648", "-2147483648", false},
        {"KELM_SIM_SEND_RESULT", "0x7FFFFFFF", "2147483647", false},
        {"KELM_SIM_SEND_RESULT", "2147483648", "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.text);
        std::vector<std::string> problems;
        const SimConfig config = settingsOf({{c.variable, c.text}}, 0, &problems);
        EXPECT_EQ(shown(config, c.variable), c.expected);
        if (c.refused) {
            // Stops the test if no problem was reported, since the next check reads problems[0].
            ASSERT_EQ(problems.size(), 1u);
            // rfind with position 0 matches only at the start, so this is a prefix test. For
            // KELM_SIM_BOARDS and "0" the message must begin with: KELM_SIM_BOARDS "0" is not, and
            // the rest of its wording is free.
            EXPECT_EQ(problems[0].rfind(std::string(c.variable) + " \"" + c.text + "\" is not ", 0), 0u)
                << problems[0];
        } else {
            // The message reads problems[0] only when the check fails, which is when the list has
            // an element.
            EXPECT_TRUE(problems.empty()) << problems[0];
        }
    }
}

// A board's own variable takes the place of every board's, also when it is empty;
// the driver's settings have no board's variable.
TEST(SimSettingsTable, ABoardsOwnVariableComesBeforeEveryBoards)
{
    const Variables variables = {
        {"KELM_SIM_STUCK", "1:1"},       {"KELM_SIM_2_STUCK", "27:0"},   {"KELM_SIM_3_STUCK", ""},
        {"KELM_SIM_RATE", "5"},          {"KELM_SIM_BOARDS", "4"},       {"KELM_SIM_2_BOARDS", "9"},
        {"KELM_SIM_2_TRACE", "two.txt"}, {"KELM_SIM_2_NEVER_DONE", "1"},
    };
    const SimConfig zero = settingsOf(variables, 0), two = settingsOf(variables, 2),
                    three = settingsOf(variables, 3);
    EXPECT_EQ(shown(zero, "KELM_SIM_STUCK"), "1:1");
    EXPECT_EQ(shown(two, "KELM_SIM_STUCK"), "27:0");
    // Board 3's variable is there but empty, so the general "1:1" does not apply and no line is
    // stuck.
    EXPECT_EQ(shown(three, "KELM_SIM_STUCK"), "-");
    EXPECT_FALSE(zero.neverDone);
    EXPECT_TRUE(two.neverDone);
    // The rate and the board count come from the general variables for all three boards. Board 2's
    // own BOARDS and TRACE entries must have no effect, so the count stays 4 and the trace path
    // empty.
    for (const SimConfig* c : {&zero, &two, &three}) {
        EXPECT_EQ(c->rateMBps, 5);
        EXPECT_EQ(c->boards, 4);
        EXPECT_EQ(c->tracePath, "");
    }
    // Relies on the rate being the second row of the table, so moving rows means changing this
    // index. Board 12 shows that the number may have two digits.
    EXPECT_EQ(boardVariable(kSettings[1], 12), "KELM_SIM_12_RATE");
}

TEST(SimSettingsTable, NamesAreThoseOfTheSimulatedBoardOnce)
{
    std::set<std::string> names;
    for (const Setting& s : kSettings) {
        EXPECT_EQ(std::string(s.name).rfind("KELM_SIM_", 0), 0u) << s.name;
        EXPECT_TRUE(names.insert(s.name).second) << s.name << " twice";
        // The prefix KELM_SIM_ is nine characters long, so index 9 is the first one after it. A
        // digit there would look like the board number in KELM_SIM_2_STUCK. The cast is needed
        // because isdigit is undefined for negative values.
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(s.name[9]))) << "read as a board's: " << s.name;
        EXPECT_NE(std::string(s.help), "") << s.name;
    }
    // The driver's library is found by this one, not the board's.
    EXPECT_EQ(names.count("KELM_SIM_LIBRARY"), 0u);
}

#if defined(KELM_SIM_DOCS)

// The documentation's table of the settings is the table the board reads.
TEST(SimSettingsTable, TheDocumentationShowsEveryRowAsTheTableHasIt)
{
    // The two tables are compared as one text, so a change to a row, its help or its order has to
    // be made in the documentation as well. A failure prints the table as it should stand there.
    const std::string documented = kelm::test::markdownTable(KELM_SIM_DOCS, "| Variable | Value | Values |");
    EXPECT_EQ(documented, settingsTable())
        << "the simulated board's table in " << KELM_SIM_DOCS << " should read:\n"
        << settingsTable();
}

#endif

} // namespace
