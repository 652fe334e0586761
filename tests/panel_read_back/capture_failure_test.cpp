// "Get Buf data" when the capture file cannot take the words: the engineer is told
// the path and the system's reason, and field 1019 shows the bytes that reached
// the file. The field's count is unsigned.
#include "tests/support/recorded_panel.h"
#include "tests/support/fifo_guard.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

using namespace kelm::test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kFirstCapturedWord = 0x5A000000;

// A limit on the size of the files this process writes, for one scope. A write
// beyond it fails with EFBIG instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool isSet() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
};

class CaptureFailure : public RecordedPanel
{
protected:
    void SetUp() override
    {
        RecordedPanel::SetUp();
        driver.firstWord = kFirstCapturedWord;
    }

    std::size_t wordReads() const { return callsStartingWith("ReadBufferWord(0, 1, 28) = "); }

    ScratchFolder scratch;
};

TEST_F(CaptureFailure, SomethingOtherThanAFileAtThePathIsRefusedAtOnceAndNoWordIsRead)
{
    // None of these is opened for writing: a FIFO would wait for a reader, and a
    // device would take the words away.
    const fs::path fifo = scratch.path() / "fifo";
    kelm::test::FifoGuard guard(fifo.string());
    const fs::path folder = scratch.path() / "folder";
    fs::create_directory(folder);
    struct Case
    {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {{fifo.string(), "Not a regular file but a FIFO"},
                               {folder.string(), std::strerror(EISDIR)}};
    if (fs::exists("/dev/full"))
        cases.push_back({"/dev/full", "Not a regular file but a character device"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        driver.clear();
        harness->messageBoxes.clear();
        view().m_strCaptureFile = c.path;
        harness->setText(IDC_TRANSFER_LEN, "40");
        EXPECT_TRUE(guard.returnsWithoutAWriter([&] { view().OnGetBufData(); }));

        EXPECT_EQ(wordReads(), 0u);
        EXPECT_EQ(harness->text(IDC_CAPTURE_BYTES), "0");
        ASSERT_EQ(harness->messageTexts(),
                  std::vector<std::string>{"Could not create the capture file " + c.path + ": " + c.reason + "."});
        EXPECT_TRUE(harness->messageBoxes[0].fromApplication);
    }
}

TEST_F(CaptureFailure, WriteThatStopsHalfwayShowsTheBytesInTheFileAndReadsNoFurther)
{
    // Room for one whole chunk of the capture and part of the next.
    constexpr std::uint32_t kRoom = 300000;
    const fs::path capture = scratch.path() / "test.dat";
    view().m_strCaptureFile = capture.string();
    harness->setText(IDC_TRANSFER_LEN, "C0000"); // 0x30000 words, 768 KiB
    {
        FileSizeLimit limit(kRoom);
        ASSERT_TRUE(limit.isSet());
        view().OnGetBufData();
    }

    EXPECT_EQ(readFile(capture), countingWords(kFirstCapturedWord, kRoom / 4));
    EXPECT_EQ(harness->text(IDC_CAPTURE_BYTES), "300000");
    ASSERT_EQ(harness->messageTexts(),
              std::vector<std::string>{"Could not write the capture file " + capture.string() + ": " +
                                       std::strerror(EFBIG) + ". 300000 bytes were written."});
    // Reading stops with the write that failed: far fewer than the 0x30000 asked for.
    EXPECT_LT(wordReads(), 0x30000u);
    EXPECT_GE(wordReads(), kRoom / 4);
}

TEST_F(CaptureFailure, SuccessfulCaptureAfterAFailureIsSilentAgain)
{
    view().m_strCaptureFile = (scratch.path() / "missing" / "test.dat").string();
    harness->setText(IDC_TRANSFER_LEN, "8");
    view().OnGetBufData();
    ASSERT_EQ(harness->messageBoxes.size(), 1u);

    const fs::path capture = scratch.path() / "test.dat";
    view().m_strCaptureFile = capture.string();
    view().OnGetBufData();
    EXPECT_EQ(harness->messageBoxes.size(), 1u);
    EXPECT_EQ(readFile(capture), countingWords(kFirstCapturedWord, 2));
    EXPECT_EQ(harness->text(IDC_CAPTURE_BYTES), "8");
}

// A board that delivers no word, counting the reads: half a billion of them are
// too many to record line by line.
namespace refusing {

std::uint64_t wordReads = 0;

std::int32_t one(std::int32_t)
{
    return 1;
}
std::int32_t send(std::int32_t, std::int32_t, std::uint32_t, std::uint8_t*)
{
    return 1;
}
std::int32_t setDma(std::int32_t, std::uint32_t)
{
    return 1;
}
std::int32_t getDma(std::int32_t, std::uint32_t*)
{
    return 1;
}
std::int32_t readWord(std::int32_t, std::int32_t, std::int32_t, std::uint32_t*)
{
    ++wordReads;
    return 0;
}
std::int32_t setSource(std::int32_t, std::int32_t)
{
    return 1;
}

const kelm::board::DriverTable table = {one,  one,    one,    send,     send,     one,
                                        send, setDma, getDma, readWord, setSource};

} // namespace refusing

TEST(CaptureCount, RequestBeyondTwoGibibytesIsShownUnsigned)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Half a billion driver calls and nothing else: a matter for the plain build.
    GTEST_SKIP() << "too slow under a sanitizer";
#endif
    kelm::board::installDriverTable(&refusing::table);
    ScratchFolder scratch;
    {
        PanelHarness harness;
        harness.view().KillTimer(IDT_ENDLESS);
        harness.view().m_strCaptureFile = (scratch.path() / "test.dat").string();
        refusing::wordReads = 0;

        harness.setText(IDC_TRANSFER_LEN, "80000000");
        harness.view().OnGetBufData();

        EXPECT_EQ(refusing::wordReads, 0x20000000u);
        EXPECT_EQ(fs::file_size(scratch.path() / "test.dat"), 0u);
        EXPECT_EQ(harness.text(IDC_CAPTURE_BYTES), "2147483648");
        EXPECT_TRUE(harness.messageBoxes.empty());
    }
    kelm::board::installDriverTable(nullptr);
}

} // namespace
