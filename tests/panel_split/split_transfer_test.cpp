// "Send Data", "Split Feed-back", "Endless" and the endless-mode timer, seen
// through the driver calls they make and the state they leave on the panel.
#include "tests/support/recorded_panel.h"

using namespace kelm::test;

namespace {

const std::string kSend16M0 = "SendData(0, 0, 16777216) = 1";

class SplitTransfer : public RecordedPanel
{
protected:
    // Endless mode on, entered by ticking the box with the device ready.
    void enterEndless()
    {
        harness->click(IDC_ENDLESS);
        ASSERT_EQ(view().m_bEndless, 1);
        driver.clear();
    }
};

TEST_F(SplitTransfer, SendMakesTheRestartAndSendCalls)
{
    struct Case
    {
        const char* what;
        int control;
        std::int32_t done;
        std::int32_t ready;
        std::int32_t width;
        Calls expected;
    };
    const Case cases[] = {
        {"transfer done", IDC_SEND_DATA, 1, 1, 0, {"IsTransferDone(0) = 1", "InitBoard(0) = 1", kSend16M0}},
        {"transfer running is aborted",
         IDC_SEND_DATA,
         0,
         1,
         1,
         {"IsTransferDone(0) = 0", "CloseLogic(0) = 1", "InitBoard(0) = 1", "SendData(0, 1, 16777216) = 1"}},
        {"device not ready sends all the same",
         IDC_SEND_DATA,
         1,
         0,
         0,
         {"IsTransferDone(0) = 1", "InitBoard(0) = 1", kSend16M0}},
        {"Split Feed-back does the same",
         IDC_SPLIT_FEEDBACK,
         0,
         1,
         0,
         {"IsTransferDone(0) = 0", "CloseLogic(0) = 1", "InitBoard(0) = 1", kSend16M0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver.clear();
        driver.doneResult = c.done;
        view().m_bReady = c.ready;
        view().m_b16Bit = c.width;
        if (c.control == IDC_SEND_DATA)
            harness->click(c.control);
        else
            command(c.control); // hidden and disabled: only its command can reach it

        EXPECT_EQ(driver.calls(), c.expected);
        ASSERT_EQ(driver.sends().size(), 1u);
        EXPECT_EQ(driver.sends()[0].buffer, view().m_pBuffer.get());
        EXPECT_TRUE(isIdle());
        EXPECT_TRUE(harness->messageBoxes.empty());
    }
}

TEST_F(SplitTransfer, EntryIsReadAndCappedOnEverySend)
{
    struct Case
    {
        const char* text;
        std::uint32_t bytes;
    };
    const Case cases[] = {
        {"", 0},
        {"zz", 0},
        {"1", 1},
        {"2", 2},
        {"3", 3},
        {"4", 4},
        {"5", 5},
        {"6", 6},
        {"7", 7},
        {"800", 0x800},
        {"2000000", 0x2000000},
        {"2000001", 0x2000000},
        {"4000000", 0x2000000},
        {"FFFFFFFF", 0x2000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        driver.clear();
        harness->setText(IDC_TRANSFER_LEN, c.text);
        harness->click(IDC_SEND_DATA);
        ASSERT_EQ(driver.sends().size(), 1u);
        EXPECT_EQ(driver.sends()[0].bytes, c.bytes);
        EXPECT_EQ(view().m_nTransferLen, c.bytes);
    }
}

TEST_F(SplitTransfer, TickingEndlessLeavesTheSendingToTheTimer)
{
    harness->click(IDC_ENDLESS);
    EXPECT_EQ(view().m_bEndless, 1);
    EXPECT_EQ(harness->checkState(IDC_ENDLESS), 1);
    EXPECT_TRUE(driver.calls().empty());
    EXPECT_TRUE(isIdle()); // until the first tick

    // A timer of another id does nothing.
    tick(IDT_ENDLESS + 1);
    tick(1);
    EXPECT_TRUE(driver.calls().empty());
    EXPECT_TRUE(isIdle());

    // A tick while the transfer runs: one driver call, and the panel busy.
    driver.doneResult = 0;
    tick();
    EXPECT_EQ(driver.calls(), Calls{"IsTransferDone(0) = 0"});
    EXPECT_TRUE(isBusy());

    // A tick once it is done sends again and leaves the panel busy.
    driver.clear();
    driver.doneResult = 1;
    tick();
    EXPECT_EQ(driver.calls(),
              (Calls{"IsTransferDone(0) = 1", "IsTransferDone(0) = 1", "InitBoard(0) = 1", kSend16M0}));
    EXPECT_TRUE(isBusy());

    // "Send Data" itself leaves the panel busy in endless mode.
    driver.clear();
    command(IDC_SEND_DATA);
    EXPECT_EQ(driver.sends().size(), 1u);
    EXPECT_TRUE(isBusy());
}

TEST_F(SplitTransfer, UntickingEndlessStopsAtOnceAndGoesIdle)
{
    enterEndless();
    driver.doneResult = 0; // in the middle of a transfer
    tick();
    ASSERT_TRUE(isBusy());

    driver.clear();
    harness->click(IDC_ENDLESS);
    EXPECT_EQ(view().m_bEndless, 0);
    EXPECT_EQ(driver.calls(), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    EXPECT_TRUE(isIdle());

    driver.clear();
    driver.doneResult = 1;
    tick();
    tick();
    EXPECT_TRUE(driver.calls().empty());
}

TEST_F(SplitTransfer, TickWithTheDeviceNotReadyIsRefusedAndCleared)
{
    view().m_bReady = 0;
    harness->click(IDC_ENDLESS);

    ASSERT_EQ(harness->messageBoxes.size(), 1u);
    EXPECT_EQ(harness->messageBoxes[0].text, "Device Not Ready.");
    EXPECT_TRUE(harness->messageBoxes[0].fromApplication);
    EXPECT_EQ(harness->checkState(IDC_ENDLESS), 0);
    EXPECT_EQ(view().m_bEndless, 0);
    EXPECT_TRUE(driver.calls().empty());

    // A later form read (as "Send Manual" does) finds no tick to take, and the
    // timer sends nothing.
    view().UpdateData(true);
    EXPECT_EQ(view().m_bEndless, 0);
    tick();
    tick();
    EXPECT_TRUE(driver.calls().empty());
    EXPECT_TRUE(isIdle());
}

TEST_F(SplitTransfer, UntickingEndlessIsNeverRefused)
{
    // Endless mode on while the device is not ready, and a board that never
    // reports done: each tick keeps the panel busy.
    view().m_bEndless = 1;
    view().UpdateData(false);
    view().m_bReady = 0;
    driver.doneResult = 0;
    tick();
    ASSERT_TRUE(isBusy());
    driver.clear();

    harness->click(IDC_ENDLESS);
    EXPECT_TRUE(harness->messageBoxes.empty());
    EXPECT_EQ(harness->checkState(IDC_ENDLESS), 0);
    EXPECT_EQ(view().m_bEndless, 0);
    EXPECT_EQ(driver.calls(), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    EXPECT_TRUE(isIdle());

    driver.clear();
    tick();
    EXPECT_TRUE(driver.calls().empty());
    EXPECT_TRUE(isIdle());
}

TEST_F(SplitTransfer, TransferStopEndsTheTransferButNotEndlessMode)
{
    enterEndless();
    tick();
    ASSERT_EQ(driver.sends().size(), 1u);

    driver.clear();
    harness->click(IDC_TRANSFER_STOP);
    EXPECT_EQ(driver.calls(), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    EXPECT_EQ(view().m_bEndless, 1);
    EXPECT_TRUE(isBusy());

    driver.clear();
    tick();
    EXPECT_EQ(driver.sends().size(), 1u);
    EXPECT_TRUE(isBusy());
}

TEST_F(SplitTransfer, ChangesDuringEndlessTakeEffectAtTheNextResend)
{
    enterEndless();
    tick();
    ASSERT_EQ(driver.sends().size(), 1u);
    EXPECT_EQ(driver.sends()[0].bytes, 0x1000000u);

    harness->setText(IDC_TRANSFER_LEN, "800");
    harness->click(IDC_16BIT);
    driver.clear();
    tick();
    EXPECT_EQ(driver.calls(), (Calls{"IsTransferDone(0) = 1", "IsTransferDone(0) = 1", "InitBoard(0) = 1",
                                     "SendData(0, 1, 2048) = 1"}));
    EXPECT_EQ(view().m_nTransferLen, 0x800u);
}

TEST_F(SplitTransfer, EndlessKeepsSendingWhileAMessageBoxIsOpen)
{
    view().SetTimer(IDT_ENDLESS, IDT_ENDLESS_PERIOD); // the real 50 ms timer
    enterEndless();

    std::size_t sendsDuringBox = 0;
    harness->onMessageBox = [&](const fw::MessageBoxRequest&) {
        const std::size_t before = driver.sends().size();
        (void)harness->waitFor([&] { return driver.sends().size() >= before + 2; });
        sendsDuringBox = driver.sends().size() - before;
    };
    view().MessageBox("Data Transfer is completed");
    EXPECT_GE(sendsDuringBox, 2u);
    EXPECT_TRUE(isBusy());
}

TEST_F(SplitTransfer, EndEndlessLeavesEndlessModeAndDoesNothingWhenItIsOff)
{
    // Off: no driver call, the panel's state untouched.
    view().EnableControls(0);
    view().EndEndless();
    EXPECT_TRUE(driver.calls().empty());
    EXPECT_TRUE(isBusy());
    view().EnableControls(1);

    enterEndless();
    driver.doneResult = 0;
    tick();
    ASSERT_TRUE(isBusy());
    driver.clear();

    view().EndEndless();
    EXPECT_EQ(view().m_bEndless, 0);
    EXPECT_EQ(harness->checkState(IDC_ENDLESS), 0);
    EXPECT_EQ(driver.calls(), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    EXPECT_TRUE(isIdle());
    EXPECT_TRUE(harness->messageBoxes.empty());

    // A form read finds the box clear, and the timer sends nothing.
    driver.clear();
    driver.doneResult = 1;
    view().UpdateData(true);
    tick();
    EXPECT_TRUE(driver.calls().empty());
}

} // namespace
