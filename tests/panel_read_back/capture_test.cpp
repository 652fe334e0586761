// "Get Buf data", "Read-Back Send", the DMA buffer size and the output source:
// the driver calls, the capture file's bytes, the fields shown and the beeps.
#include "tests/support/recorded_panel.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

using namespace kelm::test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kFirstWord = 0x11223344; // the recording driver's first word

// n beeps of 100 Hz for 100 ms.
std::vector<std::pair<unsigned, unsigned>> tones(std::size_t n)
{
    return std::vector<std::pair<unsigned, unsigned>>(n, {100u, 100u});
}

// Points the view at a capture file in a scratch folder. The file does not exist until a test or a
// capture creates it.
class Capture : public RecordedPanel
{
protected:
    void SetUp() override
    {
        RecordedPanel::SetUp();
        capture = scratch.path() / "test.dat";
        view().m_strCaptureFile = capture.string();
        driver.firstWord = kFirstWord;
    }

    // The prefix ends before the result, so refused reads are counted along with delivered ones.
    std::size_t wordReads() const { return callsStartingWith("ReadBufferWord(0, 1, 28) = "); }

    ScratchFolder scratch;
    fs::path capture;
};

TEST_F(Capture, FileHoldsTheDeliveredWordsAndTheFieldTheRequest)
{
    struct Case
    {
        const char* what;
        const char* entry;
        int dpramFull;
        std::int32_t delivered;
        // Kept apart from wordsInFile, because a refused read is still a call but puts nothing in
        // the file.
        std::size_t calls;
        std::uint32_t wordsInFile;
        const char* shown;
    };
    // The entry is a byte count in hex, and only whole words are read: 7 / 4 gives one word and
    // shows 4, while 3 gives none. 40 is 64 bytes, so 0x10 reads. DPRAM Full takes 0x8000 words,
    // 131072 bytes, whatever the entry. With every word refused the field still shows the 64
    // requested, though the file stays empty.
    const Case cases[] = {
        {"entry empty", "", 0, 1, 0, 0, "0"},
        {"entry 7: one word", "7", 0, 1, 1, 1, "4"},
        {"entry 3: no word", "3", 0, 1, 0, 0, "0"},
        {"entry 40", "40", 0, 1, 0x10, 0x10, "64"},
        {"DPRAM Full ignores the entry", "3", 1, 1, 0x8000, 0x8000, "131072"},
        {"every word refused", "40", 0, 0, 0x10, 0, "64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(capture, "an older capture"); // is emptied, whatever follows
        driver.clear();
        driver.readWordResult = c.delivered;
        harness->setText(IDC_TRANSFER_LEN, c.entry);
        view().GetDlgItem(IDC_DPRAM_FULL)->SetCheck(c.dpramFull); // hidden: set directly

        view().OnGetBufData();

        EXPECT_EQ(wordReads(), c.calls);
        EXPECT_EQ(driver.calls().size(), c.calls); // nothing but the word reads
        EXPECT_EQ(readFile(capture), countingWords(kFirstWord, c.wordsInFile));
        EXPECT_EQ(harness->text(IDC_CAPTURE_BYTES), c.shown);
        EXPECT_TRUE(harness->messageBoxes.empty());
        EXPECT_TRUE(isIdle()); // neither busy nor idle is set
    }
}

TEST_F(Capture, FileThatCannotBeCreatedIsReportedAndNoWordIsRead)
{
    struct Case
    {
        const char* what;
        std::string path;
        std::string reason;
    };
    // strerror supplies the expected reason, so the text follows the system's own wording.
    std::vector<Case> cases = {
        {"folder missing", (scratch.path() / "missing" / "test.dat").string(), std::strerror(ENOENT)}};
#if !defined(_WIN32)
    // A link planted at the path: the capture must not write through it. (POSIX:
    // on Windows, making a symbolic link needs a privilege.)
    const fs::path target = scratch.path() / "someone_elses_file";
    writeFile(target, "keep me");
    // The link sits at the fixture's capture path and its target exists, so an open that followed
    // it would succeed and overwrite "keep me".
    fs::create_symlink(target, capture);
    cases.push_back({"symbolic link at the path", capture.string(), "A symbolic link, which is never followed"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver.clear();
        harness->messageBoxes.clear();
        view().m_strCaptureFile = c.path;
        harness->setText(IDC_TRANSFER_LEN, "10");
        view().OnGetBufData();

        EXPECT_EQ(wordReads(), 0u); // the words stay on the board
        EXPECT_EQ(harness->text(IDC_CAPTURE_BYTES), "0");
        ASSERT_EQ(harness->messageTexts(), std::vector<std::string>{"Could not create the capture file " +
                                                                    c.path + ": " + c.reason + "."});
        EXPECT_TRUE(harness->messageBoxes[0].fromApplication);
    }
    // The refusal must not create the folder as a side effect.
    EXPECT_FALSE(fs::exists(scratch.path() / "missing"));
#if !defined(_WIN32)
    EXPECT_TRUE(fs::is_symlink(capture));
    EXPECT_EQ(readFile(target), std::vector<std::uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
#endif
}

TEST_F(Capture, NotReadyLeavesTheFileAlone)
{
    writeFile(capture, "old");
    harness->setText(IDC_CAPTURE_BYTES, "12");
    // The refusal has to come before the file is emptied and before the field is reset: both the
    // old bytes and the 12 must survive.
    view().m_bReady = 0;
    view().OnGetBufData();

    ASSERT_EQ(harness->messageTexts(), std::vector<std::string>{"Device Not Ready."});
    EXPECT_TRUE(harness->messageBoxes[0].fromApplication);
    EXPECT_TRUE(driver.calls().empty());
    EXPECT_EQ(readFile(capture), std::vector<std::uint8_t>({'o', 'l', 'd'}));
    EXPECT_EQ(harness->text(IDC_CAPTURE_BYTES), "12");
}

TEST_F(Capture, ReadBackSendSendsThenCaptures)
{
    // An unfinished transfer makes the view call CloseLogic before InitBoard; when IsTransferDone
    // answers 1, as in the not-ready test, CloseLogic is left out.
    driver.doneResult = 0;
    view().m_b16Bit = 1;
    harness->setText(IDC_TRANSFER_LEN, "20");
    view().OnReadBackSend();

    // The second argument of SendReadBack follows m_b16Bit, here 1. Entry 20 is 32 bytes, which
    // the capture reads back as 8 words. Comparing the whole list also fixes the order: the send
    // first, the reads after it.
    Calls expected = {"IsTransferDone(0) = 0", "CloseLogic(0) = 1", "InitBoard(0) = 1",
                      "SendReadBack(0, 1, 32) = 1"};
    expected.insert(expected.end(), 8, "ReadBufferWord(0, 1, 28) = 1");
    EXPECT_EQ(driver.calls(), expected);
    EXPECT_EQ(driver.sends()[0].buffer, view().m_pBuffer.get());
    EXPECT_EQ(readFile(capture), countingWords(kFirstWord, 8));
    EXPECT_EQ(harness->text(IDC_CAPTURE_BYTES), "32");
    EXPECT_TRUE(isIdle());
}

TEST_F(Capture, ReadBackSendNotReadySendsAndRefusesOnlyTheCapture)
{
    view().m_bReady = 0;
    harness->setText(IDC_CAPTURE_BYTES, "12");
    view().OnReadBackSend();

    // A cleared m_bReady does not stop the send: the board is initialised and 0x1000000 bytes go
    // out, although the test enters no length. The refusal comes from the capture that follows.
    EXPECT_EQ(driver.calls(),
              (Calls{"IsTransferDone(0) = 1", "InitBoard(0) = 1", "SendReadBack(0, 0, 16777216) = 1"}));
    EXPECT_EQ(harness->messageTexts(), std::vector<std::string>{"Device Not Ready."});
    EXPECT_EQ(harness->text(IDC_CAPTURE_BYTES), ""); // emptied before the send
    EXPECT_FALSE(fs::exists(capture));
    EXPECT_TRUE(isIdle());
}

TEST_F(Capture, DmaSizeSetChecksTheRangeAndTheDriversAnswer)
{
    struct Case
    {
        const char* entry;
        std::int32_t driverAnswer;
        Calls expected;
        std::size_t beeps;
    };
    // Sizes from 0x1000000 to 0x20000000 are accepted, both ends included: FFFFFF, one below, and
    // 20000001, one above, beep without reaching the driver, as does an empty entry. 8000000 is
    // within the range and is passed on, and there the driver's answer of 0 causes the beep.
    const Case cases[] = {
        {"FFFFFF", 1, {}, 1},
        {"1000000", 1, {"SetDmaBufferSize(0, 16777216) = 1"}, 0},
        {"20000000", 1, {"SetDmaBufferSize(0, 536870912) = 1"}, 0},
        {"20000001", 1, {}, 1},
        {"", 1, {}, 1},
        {"FFFFFFFF", 1, {}, 1},
        {"8000000", 0, {"SetDmaBufferSize(0, 134217728) = 0"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        driver.clear();
        harness->beeps.clear();
        driver.setDmaResult = c.driverAnswer;
        harness->setText(IDC_DMA_SIZE, c.entry);
        harness->click(IDC_SET_DMA_SIZE);

        EXPECT_EQ(driver.calls(), c.expected);
        EXPECT_EQ(harness->beeps, tones(c.beeps));
        EXPECT_EQ(harness->text(IDC_DMA_SIZE), c.entry); // keeps its text
    }
    EXPECT_TRUE(harness->messageBoxes.empty());
}

TEST_F(Capture, DmaSizeGetShowsHexOrZeroWithABeep)
{
    struct Case
    {
        std::int32_t driverAnswer;
        std::uint32_t size;
        const char* shown;
        std::size_t beeps;
    };
    // The size is shown in lower-case hex without a prefix and is not held to the range that
    // setting enforces: 0xABCDEF12 appears as abcdef12. When the driver answers 0, the field shows
    // "0" and not the 0x1000000 configured here.
    const Case cases[] = {
        {1, 0x20000000, "20000000", 0},
        {1, 0x1000000, "1000000", 0},
        {1, 0xABCDEF12, "abcdef12", 0},
        {0, 0x1000000, "0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        driver.clear();
        harness->beeps.clear();
        driver.getDmaResult = c.driverAnswer;
        driver.dmaSize = c.size;
        harness->click(IDC_GET_DMA_SIZE);

        EXPECT_EQ(driver.calls().size(), 1u);
        EXPECT_EQ(harness->text(IDC_DMA_SIZE_READ), c.shown);
        EXPECT_EQ(harness->beeps, tones(c.beeps));
    }
}

TEST_F(Capture, OutputSourcePassesTheListIndex)
{
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        driver.clear();
        view().GetDlgItem(IDC_OUTPUT_SOURCE)->SetCurSel(index);
        view().OnSetOutputSource();
        EXPECT_EQ(driver.calls(), Calls{"SetOutputSource(0, " + std::to_string(index) + ") = 1"});
        EXPECT_EQ(view().m_nOutputSource, index);
    }

    driver.clear();
    // Comes after the loop because m_bReady stays 0 from here on. The single message expected
    // below also shows that the four accepted calls raised none.
    view().m_bReady = 0;
    view().OnSetOutputSource();
    EXPECT_TRUE(driver.calls().empty());
    EXPECT_EQ(harness->messageTexts(), std::vector<std::string>{"Device Not Ready."});
}

// Read-Back Send with a 64 MiB entry: the send is capped, the capture is not.
// 16 Mi word reads are only counted here, not recorded line by line.
namespace counting {

std::vector<std::string> calls;
// Doubles as the value of the next word delivered, so it is set back to 0 before the capture.
std::uint32_t wordReads = 0;

std::int32_t KELM_DRIVER_CALL one(std::int32_t)
{
    return 1;
}
std::int32_t KELM_DRIVER_CALL isTransferDone(std::int32_t)
{
    calls.push_back("IsTransferDone");
    return 1;
}
std::int32_t KELM_DRIVER_CALL initBoard(std::int32_t)
{
    calls.push_back("InitBoard");
    return 1;
}
std::int32_t KELM_DRIVER_CALL send(std::int32_t, std::int32_t width, std::uint32_t bytes, std::uint8_t*)
{
    calls.push_back("Send(" + std::to_string(width) + ", " + std::to_string(bytes) + ")");
    return 1;
}
std::int32_t KELM_DRIVER_CALL setDma(std::int32_t, std::uint32_t)
{
    return 1;
}
std::int32_t KELM_DRIVER_CALL getDma(std::int32_t, std::uint32_t*)
{
    return 1;
}
std::int32_t KELM_DRIVER_CALL readWord(std::int32_t, std::int32_t, std::int32_t, std::uint32_t* word)
{
    *word = wordReads++;
    return 1;
}
std::int32_t KELM_DRIVER_CALL setSource(std::int32_t, std::int32_t)
{
    return 1;
}

// Slots are filled by position. send stands in three of them, so a recorded Send line gives the
// width and size but not which send function was called; calls that land in one leave no record.
const kelm::board::DriverTable table = {one,  initBoard, one,    send,     send,     isTransferDone,
                                        send, setDma,    getDma, readWord, setSource};

} // namespace counting

TEST(CaptureLarge, ReadBackSendCapsTheSendButNotTheCapture)
{
    kelm::board::installDriverTable(&counting::table);
    ScratchFolder scratch;
    {
        // The harness lives in an inner scope so that the panel is gone before the driver table is
        // removed.
        PanelHarness harness;
        harness.view().KillTimer(IDT_ENDLESS);
        harness.view().m_strCaptureFile = (scratch.path() / "test.dat").string();
        // Cleared once the panel exists, so that calls made while it starts are not counted.
        counting::calls.clear();
        counting::wordReads = 0;

        harness.setText(IDC_TRANSFER_LEN, "4000000");
        harness.view().OnReadBackSend();

        // The entry 0x4000000 is 67108864 bytes. The send and m_nTransferLen stop at 0x2000000,
        // 33554432 bytes, but the capture covers the full entry: 0x4000000 / 4 = 0x1000000 reads.
        EXPECT_EQ(counting::calls, (Calls{"IsTransferDone", "InitBoard", "Send(0, 33554432)"}));
        EXPECT_EQ(harness.view().m_nTransferLen, 0x2000000u);
        EXPECT_EQ(counting::wordReads, 0x1000000u);
        EXPECT_EQ(fs::file_size(scratch.path() / "test.dat"), 0x4000000u);
        EXPECT_EQ(harness.text(IDC_CAPTURE_BYTES), "67108864");
    }
    kelm::board::installDriverTable(nullptr);
}

} // namespace
