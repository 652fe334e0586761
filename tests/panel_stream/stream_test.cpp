// File streaming on the recording driver: the worker's calls in order, the
// pieces it hands over, the panel's figures and states, Stop, the refusals and
// the faults, and ending a stream for File New and for closing the window.
#include "harness/panel_harness.h"
#include "tests/support/recording_driver.h"
#include "tests/support/stream_files.h"
#include "tests/support/stream_panel.h"
#include "tests/support/unreadable_file.h"

#include "fw/app.h"
#include "fw/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace kelm::test;

namespace {

using Calls = std::vector<std::string>;

const std::string kDone = "IsTransferDone(0) = 1";
const std::string kNotDone = "IsTransferDone(0) = 0";
const std::string kInit = "InitBoard(0) = 1";
const std::string kClose = "CloseLogic(0) = 1";

std::string sendLine(std::uint32_t bytes, int width = 0)
{
    return "SendData(0, " + std::to_string(width) + ", " + std::to_string(bytes) + ") = 1";
}

// "Run" restarting a board that reports done.
const Calls kRunRestart = {kDone, kInit};

// A worker's calls on a board that always reports done: a done report, the reset
// and the send for each piece, then the done report that ends it and the exit sequence.
Calls workerCalls(const std::vector<std::uint32_t>& pieces, int width = 0)
{
    Calls calls;
    for (std::uint32_t piece : pieces)
        calls.insert(calls.end(), {kDone, kInit, sendLine(piece, width)});
    calls.insert(calls.end(), {kDone, kClose, kInit});
    return calls;
}

Calls concat(Calls a, const Calls& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The calls without the worker's vain polls, which interleave with the user-interface thread's.
Calls withoutPolls(Calls calls)
{
    calls.erase(std::remove(calls.begin(), calls.end(), kNotDone), calls.end());
    return calls;
}

std::size_t count(const Calls& calls, const std::string& line)
{
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), line));
}

class StreamTest : public StreamPanel
{
protected:
    void SetUp() override
    {
        StreamPanel::SetUp();
        m_uiThread = std::this_thread::get_id();
    }

    bool onWorker() const { return std::this_thread::get_id() != m_uiThread; }

    bool waitForSends(std::size_t n)
    {
        return harness->waitFor([&] { return driver.sends().size() >= n; }, 20000);
    }
    // The worker holds the file and polls the board.
    bool waitForPolls(std::size_t n)
    {
        return harness->waitFor([&] { return g_bThreadRunning == 1 && count(driver.calls(), kNotDone) >= n; });
    }

    // From the next send on (or after every send), the board reports no transfer
    // done until the test sets doneResult again. The hold is in place before the
    // send can be seen, so a test may let the board finish as soon as it sees it.
    void holdAfterSend(bool everySend = false)
    {
        driver.holdDoneOnSend(everySend ? RecordingDriver::Hold::everySend : RecordingDriver::Hold::firstSend);
    }
    // The run request is withdrawn, as "Stop" does, right after the worker's first
    // call that gives this line.
    void withdrawAfter(const std::string& line)
    {
        m_withdrawAfter = line;
        m_withdrawn = false;
        driver.onCall = [this](const std::string& call) {
            if (onWorker() && call == m_withdrawAfter && !m_withdrawn.exchange(true))
                g_bRun = 0;
        };
    }

    bool isBusy() const { return !harness->isEnabled(IDC_RUN) && harness->isEnabled(IDC_TRANSFER_STOP); }

private:
    std::thread::id m_uiThread;
    // Set before a worker starts, read by it.
    std::string m_withdrawAfter;
    std::atomic<bool> m_withdrawn{false};
};

TEST_F(StreamTest, SendsEachPieceOnADoneReportStraightFromTheBuffer)
{
    const std::uint64_t lengths[] = {1, kPiece, kPiece + 1, 2ull * kPiece + 0x1234};
    for (std::uint64_t length : lengths) {
        SCOPED_TRACE(length);
        const std::string path = file("stream" + std::to_string(length), length);
        select(path);
        EXPECT_EQ(harness->text(IDC_FILE_LEN), std::to_string(length));
        driver.clear();

        harness->click(IDC_RUN);
        ASSERT_TRUE(waitForEnd());

        EXPECT_EQ(driver.calls(), concat(kRunRestart, workerCalls(expectedPieces(length))));
        for (const auto& send : driver.sends())
            EXPECT_EQ(send.buffer, view().m_pBuffer.get()); // read in place, never copied
        EXPECT_EQ(view().m_nSentBytes, length);
        EXPECT_EQ(harness->text(IDC_SENT_BYTES), std::to_string(length));
        EXPECT_EQ(g_bThreadRunning, 0);
        EXPECT_EQ(g_bRun, 1); // a stream that ends by itself leaves the request
        EXPECT_TRUE(isIdle());
        EXPECT_TRUE(harness->messageBoxes.empty());
    }
}

TEST_F(StreamTest, WaitsForADoneReportBeforeEveryPieceAndBeforeEnding)
{
    select(file("two_pieces", kPiece + 1));
    // Each send starts a transfer that stays unfinished until the test finishes it.
    holdAfterSend(true);
    driver.doneResult = 0;
    harness->click(IDC_RUN);
    ASSERT_TRUE(isBusy());

    const std::size_t piecesSeen[] = {0, 1, 2};
    for (std::size_t sent : piecesSeen) {
        SCOPED_TRACE(sent);
        const std::size_t polls = count(driver.calls(), kNotDone);
        ASSERT_TRUE(waitForPolls(polls + 3));
        EXPECT_EQ(driver.sends().size(), sent);
        EXPECT_TRUE(view().IsStreamActive());
        harness->processEvents(20); // progress shown, panel still busy
        EXPECT_EQ(harness->text(IDC_SENT_BYTES), std::to_string(sent == 2 ? kPiece + 1 : sent * kPiece));
        EXPECT_TRUE(isBusy());
        driver.doneResult = 1;
        if (sent < 2) {
            ASSERT_TRUE(waitForSends(sent + 1));
        }
    }
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(pieces(), (std::vector<std::uint32_t>{kPiece, 1}));
    const Calls calls = driver.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()), (Calls{kDone, kClose, kInit}));
    EXPECT_TRUE(isIdle());
}

TEST_F(StreamTest, CountsBeyond32BitsInPlainDecimal)
{
    const std::uint64_t length = 0x100000000ull + 5; // sparse: costs no disk
    select(file("beyond_4gib", length));
    EXPECT_EQ(harness->text(IDC_FILE_LEN), "4294967301");

    harness->click(IDC_RUN);
    ASSERT_TRUE(waitForEnd(240000));
    const auto sent = pieces();
    ASSERT_EQ(sent.size(), 129u);
    EXPECT_EQ(sent.back(), 5u);
    EXPECT_EQ(harness->text(IDC_SENT_BYTES), "4294967301");
    EXPECT_EQ(harness->text(IDC_FILE_LEN), "4294967301");

    // The next stream resets the count, but the field keeps the last figure until
    // its first piece has gone.
    driver.doneResult = 0;
    harness->click(IDC_RUN);
    ASSERT_TRUE(waitForPolls(3));
    harness->processEvents(20);
    EXPECT_EQ(view().m_nSentBytes, 0u);
    EXPECT_EQ(harness->text(IDC_SENT_BYTES), "4294967301");
    harness->click(IDC_STOP);
    ASSERT_TRUE(waitForEnd());
}

TEST_F(StreamTest, StreamsTheLengthFoundWhenItStarts)
{
    struct Case
    {
        const char* name;
        std::uint64_t selected;
        std::uint64_t atRun;
    };
    const Case cases[] = {
        {"shrank", kPiece + 1, 10},
        {"grew", 10, kPiece + 3},
        {"emptied", 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, c.selected);
        select(path);
        setFileLength(path, c.atRun);
        driver.clear();

        harness->messageBoxes.clear();

        harness->click(IDC_RUN);
        ASSERT_TRUE(waitForEnd());
        // Run measured it again: the length field shows what is streamed.
        EXPECT_EQ(harness->text(IDC_FILE_LEN), std::to_string(c.atRun));
        EXPECT_TRUE(isIdle());
        if (c.atRun == 0) {
            EXPECT_EQ(harness->messageTexts(), std::vector<std::string>{"File is NOT Ready."});
            EXPECT_TRUE(driver.calls().empty());
            continue;
        }
        EXPECT_EQ(driver.calls(), concat(kRunRestart, workerCalls(expectedPieces(c.atRun))));
        EXPECT_EQ(view().m_nSentBytes, c.atRun);
        EXPECT_TRUE(harness->messageBoxes.empty());
    }
}

TEST_F(StreamTest, SelectFileStoresPathAndLengthAndAlwaysRefreshes)
{
    const std::string chosen = file("chosen.bin", 12345);
    select(chosen);
    ASSERT_EQ(harness->fileDialogs.size(), 1u);
    const fw::FileDialogRequest& request = harness->fileDialogs[0];
    EXPECT_TRUE(request.open);
    EXPECT_EQ(request.defExt, "");
    EXPECT_EQ(request.fileName, "*.*");
    EXPECT_EQ(request.flags, fw::OFN_HIDEREADONLY | fw::OFN_OVERWRITEPROMPT);
    EXPECT_EQ(request.filter, "Data File (*.*)|*.*|All Files (*.*)|*.*|");
    EXPECT_EQ(view().m_strFilePath, chosen);
    EXPECT_EQ(view().m_nFileLen, 12345u);
    EXPECT_EQ(harness->text(IDC_FILE_PATH), chosen);
    EXPECT_EQ(harness->text(IDC_FILE_LEN), "12345");

    // Cancelled: no member changes, every bound control shows its member again.
    harness->setText(IDC_FILE_PATH, "typed but not taken");
    view().m_nSentBytes = 42;
    harness->click(IDC_SELECT_FILE);
    EXPECT_EQ(view().m_strFilePath, chosen);
    EXPECT_EQ(view().m_nFileLen, 12345u);
    EXPECT_EQ(harness->text(IDC_FILE_PATH), chosen);
    EXPECT_EQ(harness->text(IDC_SENT_BYTES), "42");

    // A file that does not open: the path is taken, the length is 0, and the
    // engineer is told why.
    const std::string missing = dir.file("missing.bin");
    select(missing);
    EXPECT_EQ(view().m_strFilePath, missing);
    EXPECT_EQ(harness->text(IDC_FILE_PATH), missing);
    EXPECT_EQ(harness->text(IDC_FILE_LEN), "0");
    EXPECT_EQ(harness->messageTexts(),
              std::vector<std::string>{"Could not open \"" + missing + "\": No such file or directory."});
    EXPECT_TRUE(driver.calls().empty());
}

TEST_F(StreamTest, RunRefusesWithoutReadyDeviceOrFileOrWithEndlessMode)
{
    const std::string present = file("present", 5);
    const std::string empty = file("empty", 0);
    struct Case
    {
        const char* name;
        std::int32_t ready;
        std::string path;
        std::uint64_t length;
        std::int32_t endless;
        std::string message;
    };
    const Case cases[] = {
        {"not ready, no file", 0, "", 0, 0, "Device Not Ready."},
        {"not ready, good file", 0, present, 5, 0, "Device Not Ready."},
        {"no file chosen", 1, "", 0, 0, "File is NOT Ready."},
        {"empty file chosen", 1, empty, 0, 0, "File is NOT Ready."},
        {"a length but no path", 1, "", 5, 0, "File is NOT Ready."},
        {"endless mode on", 1, present, 5, 1, "Endless mode is on."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view().m_bReady = c.ready;
        view().m_strFilePath = c.path;
        view().m_nFileLen = c.length;
        view().m_bEndless = c.endless;
        harness->setText(IDC_FILE_PATH, c.path); // what Run streams
        harness->messageBoxes.clear();
        driver.clear();
        g_bRun = 0;

        harness->click(IDC_RUN);
        ASSERT_EQ(harness->messageBoxes.size(), 1u);
        EXPECT_EQ(harness->messageBoxes[0].text, c.message);
        EXPECT_TRUE(harness->messageBoxes[0].fromApplication);
        EXPECT_EQ(harness->messageBoxes[0].type, fw::MB_OK | fw::MB_ICONWARNING);
        EXPECT_TRUE(driver.calls().empty());
        EXPECT_FALSE(view().IsStreamActive());
        EXPECT_EQ(g_bRun, 0);
        EXPECT_TRUE(isIdle());
    }
}

TEST_F(StreamTest, SecondRunIsRefusedWhileAWorkerExists)
{
    struct Case
    {
        const char* name;
        std::function<void()> reach;
    };
    const Case cases[] = {
        {"streaming",
         [&] {
             select(file("streaming", 100));
             driver.doneResult = 0;
             harness->click(IDC_RUN);
             ASSERT_TRUE(waitForPolls(1));
         }},
        {"ended, its end not yet handled",
         [&] {
             select(file("ended", 100));
             driver.doneResult = 0;
             harness->click(IDC_RUN);
             ASSERT_TRUE(waitForPolls(1));
             harness->click(IDC_STOP); // the worker has gone; its end message waits
             ASSERT_EQ(g_bThreadRunning, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness->messageBoxes.clear();
        c.reach();
        ASSERT_TRUE(view().IsStreamActive());
        // As if something had set the panel idle meanwhile.
        view().EnableControls(1);
        driver.clear();
        const std::int32_t request = g_bRun;

        view().OnRun();
        EXPECT_EQ(harness->messageTexts(), std::vector<std::string>{"A file transfer is already running."});
        EXPECT_TRUE(withoutPolls(driver.calls()).empty());
        EXPECT_EQ(g_bRun, request);
        EXPECT_TRUE(view().IsStreamActive());

        driver.doneResult = 1;
        view().EndStream();
        harness->processEvents();
    }
}

TEST_F(StreamTest, StopWithoutAWorkerOnlyWithdrawsTheRequestAndRestartsTheBoard)
{
    const bool busyStates[] = {false, true};
    for (bool busy : busyStates) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        view().EnableControls(busy ? 0 : 1);
        g_bRun = 1;
        driver.clear();
        harness->click(IDC_STOP);
        EXPECT_EQ(driver.calls(), kRunRestart);
        EXPECT_EQ(g_bRun, 0);
        EXPECT_EQ(isBusy(), busy);
        EXPECT_EQ(isIdle(), !busy);
    }
}

TEST_F(StreamTest, StopWhileStreamingWaitsForTheWorkersExitSequence)
{
    struct Case
    {
        const char* name;
        std::size_t piecesBefore; // 0: the board never reports done
    };
    const Case cases[] = {{"board never done", 0}, {"after one piece", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(file(c.name, 3ull * kPiece));
        driver.clear();
        holdAfterSend(); // the piece stays in flight
        driver.doneResult = c.piecesBefore > 0 ? 1 : 0;
        harness->click(IDC_RUN);
        if (c.piecesBefore > 0) {
            ASSERT_TRUE(waitForSends(c.piecesBefore));
        }
        ASSERT_TRUE(waitForPolls(3));

        harness->click(IDC_STOP);
        // Stop came back only once the worker had stopped and reset the board.
        EXPECT_EQ(g_bThreadRunning, 0);
        EXPECT_EQ(g_bRun, 0);
        const Calls calls = driver.calls();
        ASSERT_GE(calls.size(), 5u);
        EXPECT_EQ(Calls(calls.end() - 5, calls.end()), (Calls{kClose, kInit, kNotDone, kClose, kInit}));
        EXPECT_EQ(driver.sends().size(), c.piecesBefore);
        EXPECT_EQ(view().m_nSentBytes, c.piecesBefore * kPiece);

        ASSERT_TRUE(waitForEnd());
        EXPECT_TRUE(isIdle());
        EXPECT_EQ(driver.calls().size(), calls.size()); // the end set the panel idle, no driver call
        driver.holdDoneOnSend(RecordingDriver::Hold::none); // case "board never done" sent nothing
    }
}

TEST_F(StreamTest, AWithdrawnRequestEndsTheStreamAtEachOfItsThreeTests)
{
    struct Case
    {
        const char* name;
        std::string withdrawAfter; // the worker's first call with this line
        Calls workerCalls;
        std::uint64_t sent;
    };
    const Case cases[] = {
        // The read is skipped, the board is reset, and the next test leaves.
        {"after the done report", kDone, {kDone, kInit, kClose, kInit}, 0},
        {"after the reset", kInit, {kDone, kInit, kClose, kInit}, 0},
        // Too late for this piece: it is sent and counted, the loop test leaves.
        {"after the send", sendLine(kPiece), {kDone, kInit, sendLine(kPiece), kClose, kInit}, kPiece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(file("three_pieces", 3ull * kPiece));
        driver.clear();
        withdrawAfter(c.withdrawAfter);
        harness->click(IDC_RUN);
        ASSERT_TRUE(waitForEnd());
        driver.onCall = nullptr;
        EXPECT_EQ(driver.calls(), concat(kRunRestart, c.workerCalls));
        EXPECT_EQ(view().m_nSentBytes, c.sent);
        EXPECT_TRUE(isIdle());
    }
}

TEST_F(StreamTest, TransferStopResetsTheBoardButTheStreamGoesOn)
{
    const std::uint64_t length = 2ull * kPiece + 7;
    select(file("stream", length));
    holdAfterSend();
    harness->click(IDC_RUN);
    ASSERT_TRUE(waitForSends(1));
    ASSERT_TRUE(waitForPolls(2));

    driver.clear();
    harness->click(IDC_TRANSFER_STOP);
    EXPECT_EQ(withoutPolls(driver.calls()), (Calls{kClose, kInit}));
    EXPECT_TRUE(view().IsStreamActive());
    EXPECT_EQ(g_bThreadRunning, 1);
    EXPECT_TRUE(isBusy());

    driver.doneResult = 1;
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(pieces(), (std::vector<std::uint32_t>{kPiece, 7})); // the rest, after the one in flight
    EXPECT_EQ(view().m_nSentBytes, length);
    EXPECT_EQ(harness->text(IDC_SENT_BYTES), std::to_string(length));
}

TEST_F(StreamTest, SixteenBitDataTakesEffectAtTheNextPiece)
{
    select(file("stream", kPiece + 1));
    holdAfterSend();
    harness->click(IDC_RUN);
    ASSERT_TRUE(waitForSends(1));
    harness->click(IDC_16BIT);
    ASSERT_EQ(view().m_b16Bit, 1);
    driver.doneResult = 1;
    ASSERT_TRUE(waitForEnd());
    const auto sends = driver.sends();
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].width, 0);
    EXPECT_EQ(sends[1].width, 1);
}

TEST_F(StreamTest, AHeldSendIsHeldBeforeAnyoneCanSeeIt)
{
    // The quickest test there can be: it lets the board finish at the very moment
    // the send becomes visible, before the worker goes on. The hold must not
    // overtake it, or the worker would wait for a done report for good.
    select(file("stream", kPiece + 1));
    holdAfterSend();
    std::atomic<std::int32_t> doneWhenSeen{-1};
    driver.onCall = [this, &doneWhenSeen](const std::string& line) {
        if (line == sendLine(kPiece)) {
            doneWhenSeen = driver.doneResult.load();
            driver.doneResult = 1;
        }
    };
    harness->click(IDC_RUN);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(doneWhenSeen, 0);
    EXPECT_EQ(pieces(), (std::vector<std::uint32_t>{kPiece, 1}));
}

TEST_F(StreamTest, AFileThatRunCannotOpenIsReportedAndNoWorkerStarts)
{
    struct Case
    {
        const char* name;
        bool hold; // held by another opener, else removed
        std::string reason;
    };
    const Case cases[] = {
        {"removed after it was chosen", false, "No such file or directory"},
        {"held by another opener", true, "The file is in use: another opener holds it without sharing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, 100);
        select(path);
        fw::CFile otherOpener;
        if (c.hold) {
            ASSERT_TRUE(otherOpener.Open(path, fw::CFile::modeRead | fw::CFile::shareExclusive));
        } else {
            std::filesystem::remove(path);
        }
        view().m_nSentBytes = 77;
        harness->messageBoxes.clear();
        driver.clear();

        harness->click(IDC_RUN);
        EXPECT_FALSE(view().IsStreamActive());
        // One box for one fault: the reason alone.
        EXPECT_EQ(harness->messageTexts(),
                  std::vector<std::string>{"Could not open \"" + path + "\": " + c.reason + "."});
        EXPECT_TRUE(harness->messageBoxes[0].fromApplication);
        EXPECT_TRUE(driver.calls().empty()); // the board was not touched
        EXPECT_EQ(harness->text(IDC_FILE_LEN), "0");
        EXPECT_EQ(view().m_nSentBytes, 77u); // the same file's count
        EXPECT_EQ(g_bRun, 0);
        EXPECT_TRUE(isIdle());
    }
}

TEST_F(StreamTest, AReadErrorEndsTheStreamAndIsReported)
{
    // A file that opens, has a length, and fails every read.
    const std::string unreadable = fileWhoseReadsFail();
    if (unreadable.empty())
        GTEST_SKIP() << "no file here whose reads fail";
    select(unreadable);

    harness->click(IDC_RUN);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(harness->messageTexts(),
              std::vector<std::string>{"Reading the file failed; the transfer was stopped."});
    EXPECT_EQ(driver.calls(), concat(kRunRestart, Calls{kDone, kClose, kInit}));
    EXPECT_EQ(view().m_nSentBytes, 0u);
    EXPECT_TRUE(isIdle());
}

TEST_F(StreamTest, EndStreamForFileNewEndsTheWorkerAndALaterStreamIsLeftAlone)
{
    select(file("stream", 3ull * kPiece));
    holdAfterSend();
    harness->click(IDC_RUN);
    ASSERT_TRUE(waitForSends(1));
    ASSERT_TRUE(waitForPolls(1));
    driver.clear();

    // As File New does: end the stream, then the initial update.
    view().EndStream();
    EXPECT_FALSE(view().IsStreamActive());
    EXPECT_EQ(g_bThreadRunning, 0);
    const Calls ended = driver.calls();
    ASSERT_GE(ended.size(), 5u);
    EXPECT_EQ(Calls(ended.end() - 5, ended.end()), (Calls{kClose, kInit, kNotDone, kClose, kInit}));
    EXPECT_TRUE(isIdle());
    view().OnInitialUpdate();
    EXPECT_EQ(view().m_nSentBytes, kPiece);

    // The ended worker's last message is still queued; a new stream starts first.
    driver.doneResult = 0;
    harness->click(IDC_RUN);
    ASSERT_TRUE(view().IsStreamActive());
    harness->processEvents(20);
    EXPECT_TRUE(view().IsStreamActive());
    EXPECT_TRUE(isBusy());
    EXPECT_TRUE(harness->messageBoxes.empty());

    // With no stream, EndStream touches nothing.
    harness->click(IDC_STOP);
    ASSERT_TRUE(waitForEnd());
    driver.clear();
    view().EndStream();
    EXPECT_TRUE(driver.calls().empty());
}

TEST_F(StreamTest, ClosingTheWindowDuringAStreamEndsItFirst)
{
    struct Case
    {
        const char* name;
        bool endStreamFirst; // the frame ends the stream before it closes
    };
    const Case cases[] = {{"frame ends the stream, then closes", true}, {"destructor alone", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!harness)
            harness = std::make_unique<PanelHarness>();
        select(file(c.name, 3ull * kPiece));
        holdAfterSend();
        driver.doneResult = 1;
        harness->click(IDC_RUN);
        ASSERT_TRUE(waitForSends(1));
        ASSERT_TRUE(waitForPolls(1));
        driver.clear();

        if (c.endStreamFirst)
            view().EndStream();
        harness->destroy();
        EXPECT_EQ(g_bThreadRunning, 0);
        const Calls calls = driver.calls();
        // The worker's exit sequence, Stop's restart, then the destructor's reset.
        ASSERT_GE(calls.size(), 7u);
        EXPECT_EQ(Calls(calls.end() - 7, calls.end()), (Calls{kClose, kInit, kNotDone, kClose, kInit, kClose, kInit}));
        EXPECT_EQ(driver.sends().size(), 0u);
        harness->processEvents(20); // the worker's end message finds no window
        harness.reset();
    }
}

} // namespace
