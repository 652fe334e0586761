// The chosen file and the figures of a stream, on the recording driver: files
// that are not regular are refused without waiting, the path and the length shown
// always describe the file being sent and counted, and the end of a stream says
// what went short of the file: bytes the file no longer held, pieces cut short.
#include "harness/panel_harness.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/recording_driver.h"
#include "tests/support/stream_files.h"
#include "tests/support/stream_panel.h"

#include "fw/app.h"
#include "fw/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace kelm::test;

namespace {

using Texts = std::vector<std::string>;

const std::string kNotDone = "IsTransferDone(0) = 0";

std::string cannotOpen(const std::string& path, const std::string& reason)
{
    return "Could not open \"" + path + "\": " + reason + ".";
}

class StreamMends : public StreamPanel
{
protected:
    void TearDown() override
    {
        // A reader left waiting on a FIFO goes on, so that no stream outlives its test.
        if (fifo)
            fifo->release();
        StreamPanel::TearDown();
    }

    void makeFifo() { fifo = std::make_unique<FifoGuard>(dir.file("fifo")); }

    std::string text(int id) const { return harness->text(id); }

    // The worker has polled the board in vain since the last send (or since it
    // started): a hold set by the send is in place, and the stream waits.
    bool waitForHeldAfterSend(std::size_t sends)
    {
        return harness->waitFor(
            [&] {
                if (driver.sends().size() != sends || g_bThreadRunning != 1)
                    return false;
                const auto calls = driver.calls();
                auto from = calls.begin();
                for (auto it = calls.begin(); it != calls.end(); ++it) {
                    if (it->rfind("SendData", 0) == 0)
                        from = it;
                }
                return std::find(from, calls.end(), kNotDone) != calls.end();
            },
            60000);
    }
    // The board reports no transfer done after the send with this number (1: the first).
    void holdAfterSend(std::size_t send)
    {
        m_holdAt = send;
        m_sendsSeen = 0;
        driver.onCall = [this](const std::string& line) {
            if (line.rfind("SendData", 0) == 0 && ++m_sendsSeen == m_holdAt)
                driver.doneResult = 0;
        };
    }

    std::unique_ptr<FifoGuard> fifo;

private:
    std::size_t m_holdAt = 0; // set before a worker starts
    std::atomic<std::size_t> m_sendsSeen{0};
};

// ---- Files that are not regular --------------------------------------------

TEST_F(StreamMends, SelectFileAndRunRefuseWhatIsNotARegularFileWithItsReasonAlone)
{
    makeFifo();
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    struct Case
    {
        const char* name;
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"a FIFO without a writer", fifo->path(), "Not a regular file but a FIFO"},
        {"a folder", folder, "Is a directory"},
        {"a device", "/dev/zero", "Not a regular file but a character device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(file("earlier.bin", 12345));
        ASSERT_EQ(text(IDC_FILE_LEN), "12345");
        harness->messageBoxes.clear();

        EXPECT_TRUE(fifo->returnsWithoutAWriter([&] { select(c.path); })) << "Select File waited";
        EXPECT_EQ(harness->messageTexts(), Texts{cannotOpen(c.path, c.reason)});
        EXPECT_EQ(text(IDC_FILE_PATH), c.path);
        EXPECT_EQ(text(IDC_FILE_LEN), "0");

        harness->messageBoxes.clear();
        driver.clear();
        EXPECT_TRUE(fifo->returnsWithoutAWriter([&] { harness->click(IDC_RUN); })) << "Run waited";
        // One box for one fault: the reason alone.
        EXPECT_EQ(harness->messageTexts(), Texts{cannotOpen(c.path, c.reason)});
        EXPECT_FALSE(view().IsStreamActive());
        EXPECT_TRUE(driver.calls().empty());
        EXPECT_TRUE(isIdle());
    }
}

TEST_F(StreamMends, ATypedFifoNeverReachesAWorkerAndNothingWaitsForIt)
{
    // As an engineer would: type the path, let a form read take it, press Run.
    makeFifo();
    select(file("earlier.bin", 100));
    harness->setText(IDC_FILE_PATH, fifo->path());
    harness->click(IDC_SEND_MANUAL);
    ASSERT_EQ(view().m_strFilePath, fifo->path());
    harness->messageBoxes.clear();
    driver.clear();

    EXPECT_TRUE(fifo->returnsWithoutAWriter([&] { harness->click(IDC_RUN); }));
    EXPECT_EQ(harness->messageTexts(), Texts{cannotOpen(fifo->path(), "Not a regular file but a FIFO")});
    EXPECT_FALSE(view().IsStreamActive());
    EXPECT_EQ(g_bRun, 0);
    EXPECT_TRUE(driver.calls().empty());
    EXPECT_EQ(text(IDC_FILE_LEN), "0");

    // Stop and File New's end of a stream have nothing to wait for.
    EXPECT_TRUE(fifo->returnsWithoutAWriter([&] {
        harness->click(IDC_STOP);
        view().EndStream();
    }));
    EXPECT_EQ(g_bThreadRunning, 0);
    EXPECT_TRUE(isIdle());
}

TEST_F(StreamMends, GenDataRefusesWhatIsNotARegularFileAndPassesOverTheRestInSilence)
{
    makeFifo();
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    const std::string held = file("held.bin", 100);
    fw::CFile holder;
    ASSERT_TRUE(holder.Open(held, fw::CFile::modeRead | fw::CFile::shareExclusive));
    struct Case
    {
        const char* name;
        std::string path;
        std::optional<std::string> message; // none: passed over in silence
    };
    const Case cases[] = {
        {"a FIFO without a writer", fifo->path(), cannotOpen(fifo->path(), "Not a regular file but a FIFO")},
        {"a folder", folder, cannotOpen(folder, "Is a directory")},
        {"a missing file", dir.file("missing.bin"), std::nullopt},
        {"a file held by another opener", held, std::nullopt},
    };
    view().GetDlgItem(IDC_DATA_TYPE)->SetCurSel(5); // "File"
    harness->setText(IDC_TRANSFER_LEN, "100");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill_n(view().m_pBuffer.get(), 0x100, std::uint8_t{0x5A});
        harness->messageBoxes.clear();
        harness->fileDialogAnswers.push_back(c.path);

        EXPECT_TRUE(fifo->returnsWithoutAWriter([&] { harness->click(IDC_GEN_DATA); })) << "Gen. Data waited";
        EXPECT_EQ(harness->messageTexts(), c.message ? Texts{*c.message} : Texts{});
        EXPECT_TRUE(std::all_of(view().m_pBuffer.get(), view().m_pBuffer.get() + 0x100,
                                [](std::uint8_t b) { return b == 0x5A; }));
        EXPECT_EQ(view().m_nTransferLen, 0x100u);
        EXPECT_TRUE(isIdle());
    }
}

// ---- Select File and Run: what the fields show -----------------------------

TEST_F(StreamMends, SelectFileThatCannotOpenTellsWhyAndShowsNoLength)
{
    const std::string held = file("held.bin", 100);
    fw::CFile holder;
    ASSERT_TRUE(holder.Open(held, fw::CFile::modeRead | fw::CFile::shareExclusive));
    struct Case
    {
        const char* name;
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", dir.file("missing.bin"), "No such file or directory"},
        {"held by another opener", held, "The file is in use: another opener holds it without sharing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(file("earlier.bin", 12345));
        harness->messageBoxes.clear();

        select(c.path);
        EXPECT_EQ(harness->messageTexts(), Texts{cannotOpen(c.path, c.reason)});
        EXPECT_TRUE(harness->messageBoxes[0].fromApplication);
        EXPECT_EQ(view().m_nFileLen, 0u);
        EXPECT_EQ(text(IDC_FILE_PATH), c.path);
        EXPECT_EQ(text(IDC_FILE_LEN), "0");

        harness->messageBoxes.clear();
        driver.clear();
        harness->click(IDC_RUN);
        EXPECT_EQ(harness->messageTexts(), Texts{cannotOpen(c.path, c.reason)});
        EXPECT_FALSE(view().IsStreamActive());
        EXPECT_TRUE(driver.calls().empty());
    }
}

TEST_F(StreamMends, RunStreamsTheFileThePathFieldShowsAtItsLengthNow)
{
    struct Case
    {
        const char* name;
        bool typed;       // another file's path typed into the field
        bool formRead;    // ...and taken by a form read before Run
        std::uint64_t at; // the streamed file's length when Run is pressed
    };
    const Case cases[] = {
        {"typed, not taken", true, false, 7},
        {"typed and taken by a form read", true, true, 7},
        {"the chosen file grew since", false, false, 9},
        {"the chosen file shrank since", false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chosen = file("chosen.bin", 5);
        select(chosen);
        std::string streamed = chosen;
        if (c.typed) {
            streamed = file("typed.bin", c.at);
            harness->setText(IDC_FILE_PATH, streamed);
            if (c.formRead)
                harness->click(IDC_SEND_MANUAL);
        } else {
            setFileLength(chosen, c.at);
        }
        driver.clear();
        harness->messageBoxes.clear();

        harness->click(IDC_RUN);
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(pieces(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.at)});
        EXPECT_EQ(view().m_strFilePath, streamed);
        EXPECT_EQ(text(IDC_FILE_PATH), streamed);
        EXPECT_EQ(text(IDC_FILE_LEN), std::to_string(c.at));
        EXPECT_EQ(text(IDC_SENT_BYTES), std::to_string(c.at));
        EXPECT_TRUE(harness->messageBoxes.empty());
    }
}

TEST_F(StreamMends, SelectFileIsRefusedWhileAStreamRunsAndTheFieldsKeepToOneFile)
{
    const std::string streamed = file("streamed.bin", 300);
    const std::string other = file("other.bin", 500);
    select(streamed);
    driver.doneResult = 0;
    harness->click(IDC_RUN);
    ASSERT_TRUE(waitForHeldAfterSend(0));

    const std::size_t dialogs = harness->fileDialogs.size();
    harness->fileDialogAnswers.push_back(other);
    harness->click(IDC_SELECT_FILE);
    EXPECT_EQ(harness->messageTexts(),
              Texts{"A file transfer is running: stop it before choosing another file."});
    EXPECT_EQ(harness->fileDialogs.size(), dialogs); // no dialog came up
    harness->fileDialogAnswers.clear();
    EXPECT_EQ(view().m_strFilePath, streamed);
    EXPECT_EQ(text(IDC_FILE_LEN), "300");

    driver.doneResult = 1;
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(pieces(), std::vector<std::uint32_t>{300});
    EXPECT_EQ(text(IDC_FILE_PATH), streamed);
    EXPECT_EQ(text(IDC_SENT_BYTES), "300");
    EXPECT_EQ(text(IDC_FILE_LEN), "300");

    // Another file chosen afterwards: nothing of it has been sent.
    select(other);
    EXPECT_EQ(text(IDC_SENT_BYTES), "0");
    EXPECT_EQ(text(IDC_FILE_LEN), "500");
    // The same file again: its last stream's count stays beside it.
    view().m_nSentBytes = 500;
    select(other);
    EXPECT_EQ(text(IDC_SENT_BYTES), "500");
}

// ---- The end of a stream ------------------------------------------------------

TEST_F(StreamMends, TheEndOfAStreamThatSentNothingShowsItsCount)
{
    select(file("stream.bin", 100));
    harness->click(IDC_RUN);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(text(IDC_SENT_BYTES), "100");

    // Stopped before its first piece: the count of 0 is shown, not the last stream's.
    driver.clear();
    driver.doneResult = 0;
    harness->click(IDC_RUN);
    ASSERT_TRUE(waitForHeldAfterSend(0));
    harness->click(IDC_STOP);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(view().m_nSentBytes, 0u);
    EXPECT_EQ(text(IDC_SENT_BYTES), "0");
    EXPECT_EQ(text(IDC_FILE_LEN), "100");
    EXPECT_TRUE(harness->messageBoxes.empty());
}

TEST_F(StreamMends, AFileThatHoldsLessThanItsLengthEndsWithHowMuchWasSent)
{
    struct Case
    {
        const char* name;
        std::uint64_t length;      // when Run opens it
        std::size_t cutAfterSends; // the file is cut once this many pieces were sent
        std::uint64_t cutTo;
        std::uint64_t sent;
    };
    const Case cases[] = {
        {"emptied before its first piece", 100, 0, 0, 0},
        {"shrank during its stream", 2ull * kPiece + 5, 1, kPiece + 3, kPiece + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, c.length);
        select(path);
        driver.clear();
        harness->messageBoxes.clear();
        if (c.cutAfterSends == 0)
            driver.doneResult = 0;
        else
            holdAfterSend(c.cutAfterSends);

        harness->click(IDC_RUN);
        ASSERT_TRUE(waitForHeldAfterSend(c.cutAfterSends));
        setFileLength(path, c.cutTo);
        driver.doneResult = 1;
        ASSERT_TRUE(waitForEnd());
        driver.onCall = nullptr;

        EXPECT_EQ(view().m_nSentBytes, c.sent);
        EXPECT_EQ(text(IDC_SENT_BYTES), std::to_string(c.sent));
        EXPECT_EQ(text(IDC_FILE_LEN), std::to_string(c.length));
        EXPECT_EQ(harness->messageTexts(),
                  Texts{"The file ended early: " + std::to_string(c.sent) + " of the expected " +
                        std::to_string(c.length) + " bytes were sent."});
        EXPECT_TRUE(isIdle());
    }
}

TEST_F(StreamMends, AFileThatStatesMoreThanItHoldsEndsWithHowMuchWasSent)
{
    // Files under /sys state a length of a page and hold a few bytes.
    const std::string path = "/sys/class/net/lo/mtu";
    struct stat info
    {
    };
    std::ifstream in(path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || content.empty() ||
        static_cast<std::uint64_t>(info.st_size) <= content.size())
        GTEST_SKIP() << path << " is not a file that states more than it holds here";

    select(path);
    ASSERT_EQ(text(IDC_FILE_LEN), std::to_string(info.st_size));
    harness->click(IDC_RUN);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(pieces(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(content.size())});
    EXPECT_EQ(harness->messageTexts(),
              Texts{"The file ended early: " + std::to_string(content.size()) + " of the expected " +
                    std::to_string(info.st_size) + " bytes were sent."});
}

// A stop of the board that nobody asked of the stream is told at its end. "Stop"
// is asked: the piece it cuts short is no fault, and the message pane's total
// already says what the board completed.
TEST_F(StreamMends, PiecesCutShortByAStopOfTheBoardAreReportedAtTheEnd)
{
    struct Case
    {
        const char* name;
        std::uint64_t length;
        int stopButton;        // pressed while the held piece is in flight; 0: File New or File Open
        std::size_t heldPiece; // the piece that the board holds (1: the first)
        std::uint64_t sent;
        std::uint64_t completed;
        bool told; // the end's box tells of the piece cut short
    };
    const Case cases[] = {
        // Transfer Stop: the stream goes on with the next piece, which completes.
        {"Transfer Stop cuts the second piece", 2ull * kPiece + 7, IDC_TRANSFER_STOP, 2, 2ull * kPiece + 7,
         kPiece + 7, true},
        // Stop: the stream ends with its piece in flight.
        {"Stop during the first piece", 2ull * kPiece, IDC_STOP, 1, kPiece, 0, false},
        {"Stop during the second piece", 2ull * kPiece + 7, IDC_STOP, 2, 2ull * kPiece, kPiece, false},
        // File New and File Open end the stream first, as closing the window does.
        {"File New during the first piece", 2ull * kPiece, 0, 1, kPiece, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(file(c.name, c.length));
        driver.clear();
        harness->messageBoxes.clear();
        holdAfterSend(c.heldPiece);

        harness->click(IDC_RUN);
        ASSERT_TRUE(waitForHeldAfterSend(c.heldPiece));
        if (c.stopButton != 0)
            harness->click(c.stopButton);
        else
            view().EndStream();
        driver.doneResult = 1; // a stopped board has no transfer running
        ASSERT_TRUE(waitForEnd());
        // The end's report comes with the worker's last message.
        if (c.told) {
            ASSERT_TRUE(harness->waitFor([&] { return !harness->messageBoxes.empty(); }));
        }
        driver.onCall = nullptr;

        // The count is of the bytes handed to the board; the end says what it completed.
        EXPECT_EQ(view().m_nSentBytes, c.sent);
        EXPECT_EQ(text(IDC_SENT_BYTES), std::to_string(c.sent));
        const Texts told{"1 piece was cut short by a stop of the board: it completed " +
                         std::to_string(c.completed) + " of the " + std::to_string(c.sent) + " bytes sent."};
        EXPECT_EQ(harness->messageTexts(), c.told ? told : Texts{});
        EXPECT_TRUE(isIdle());
    }
}

} // namespace
