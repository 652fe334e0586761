// File streaming to a simulated board that never completes a transfer and that
// refuses a send of a width it does not know: pieces cut short by a stop of the
// board are told at the end of the stream, and a send that gives 0 ends nothing.
#include "board/pci_kelm.h"
#include "harness/panel_harness.h"
#include "tests/support/simulated_board.h"
#include "tests/support/stream_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kelm::test;

namespace {

using Texts = std::vector<std::string>;

class NeverDoneStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        board.emplace(SimSettings{{"KELM_SIM_NEVER_DONE", "1"}});
        ASSERT_TRUE(board->loaded()) << board->error();
        g_bRun = 0;
        g_bThreadRunning = 0;
        harness = std::make_unique<PanelHarness>();
    }
    void TearDown() override
    {
        if (harness && harness->hasWindow())
            view().EndStream();
        harness.reset();
        board.reset();
    }

    CKelm_TestView& view() { return harness->view(); }
    std::string text(int id) const { return harness->text(id); }

    void run(std::uint64_t length)
    {
        const std::string path = dir.file("stream.bin");
        setFileLength(path, length); // sparse: costs no disk
        harness->fileDialogAnswers.push_back(path);
        harness->click(IDC_SELECT_FILE);
        harness->messageBoxes.clear();
        harness->click(IDC_RUN);
        ASSERT_TRUE(view().IsStreamActive());
    }
    // The worker has handed this many bytes to the board.
    bool waitForSent(std::uint64_t bytes)
    {
        return harness->waitFor([&] { return view().m_nSentBytes == bytes; }, 60000);
    }
    bool waitForEnd()
    {
        return harness->waitFor([&] { return !view().IsStreamActive(); }, 60000);
    }

    ScratchFolder dir;
    std::optional<SimulatedBoard> board;
    std::unique_ptr<PanelHarness> harness;
};

TEST_F(NeverDoneStreamTest, FourTransferStopsDuringA96MiBStreamAreToldAtItsEnd)
{
    const std::uint64_t length = 3 * kPiece + 7;
    run(length);
    // Each Transfer Stop ends the piece in flight, and the worker sends the next.
    const std::uint64_t handedOver[] = {kPiece, 2 * kPiece, 3 * kPiece, length};
    for (std::uint64_t sent : handedOver) {
        SCOPED_TRACE(sent);
        ASSERT_TRUE(waitForSent(sent));
        harness->click(IDC_TRANSFER_STOP);
    }
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(text(IDC_SENT_BYTES), "100663303");
    EXPECT_EQ(text(IDC_FILE_LEN), "100663303");
    EXPECT_EQ(
        harness->messageTexts(),
        Texts{"4 pieces were cut short by a stop of the board: it completed 0 of the 100663303 bytes sent."});
}

// SendData's result is not looked at: a send that gives 0 (here one of a width
// the board does not know, which starts no transfer) is counted as sent, and the
// stream goes on at the board's next done report to its end.
TEST_F(NeverDoneStreamTest, ASendThatGivesZeroEndsNothing)
{
    struct Case
    {
        const char* name;
        std::uint64_t length;
        bool zeroFromSecond; // the first piece is taken, the second gives 0
        Texts messages;
    };
    const Case cases[] = {
        {"every piece", 2 * kPiece + 100, false, {}},
        {"the second piece",
         kPiece + 5,
         true,
         {"1 piece was cut short by a stop of the board: it completed 5 of the 33554437 bytes sent."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A data width that the board does not know: its send gives 0.
        view().m_b16Bit = c.zeroFromSecond ? 0 : 2;
        run(c.length);
        if (c.zeroFromSecond) {
            ASSERT_TRUE(waitForSent(kPiece));
            view().m_b16Bit = 2;
            harness->click(IDC_TRANSFER_STOP);
        }
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(view().m_nSentBytes, c.length);
        EXPECT_EQ(text(IDC_SENT_BYTES), std::to_string(c.length));
        EXPECT_EQ(harness->messageTexts(), c.messages);
        EXPECT_EQ(g_bThreadRunning, 0);
        view().m_b16Bit = 0;
    }
}

} // namespace
