// The panel's start-up, busy and idle states, simple commands, destruction and
// the particulars of its form, on the recording driver.
#include "tests/support/panel_fixture.h"

#include "fw/strings.h"

#include <cstring>
#include <map>

namespace kelm::test {
namespace {

using Calls = std::vector<std::string>;

// Each entry is the operation, its arguments and, after the equals sign, the driver's answer. The
// lists are compared whole, so a call that is missing, extra or out of order fails the test.
const Calls kStartCalls = {"OpenBoard(0) = 1", "CloseLogic(0) = 1", "InitBoard(0) = 1"};

// The tests call start() themselves, since several of them need other answers from the driver or a
// hook set before the start.
class PanelState : public PanelFixture
{
protected:
    // Every control's enabled state, by number.
    std::map<int, bool> enabledStates() const
    {
        std::map<int, bool> states;
        // Walks the numbers from the first identifier to the last and skips those without a
        // control. A control numbered outside this range would go unnoticed in the comparison of
        // states.
        for (int id = IDC_INIT_BOARD; id <= IDC_DMA_SIZE_READ; ++id) {
            if (panel->control(id) != nullptr)
                states[id] = panel->isEnabled(id);
        }
        return states;
    }

    // Byte i is i mod 256 over the whole buffer.
    void expectRamp()
    {
        std::uint8_t period[256];
        for (int i = 0; i < 256; ++i)
            period[i] = static_cast<std::uint8_t>(i);
        const std::uint8_t* buffer = view().m_pBuffer.get();
        // Comparing whole periods works because the buffer size is a multiple of 256; otherwise
        // the last memcmp would read past the end.
        for (std::uint32_t i = 0; i < TRANSFER_BUFFER_SIZE; i += 256) {
            if (std::memcmp(buffer + i, period, 256) != 0) {
                // Only the first broken block is reported, or a wholly wrong buffer would give one
                // failure for every 256 bytes. std::hex stays in force, so both offsets come out
                // in hexadecimal.
                ADD_FAILURE() << "the ramp is broken in bytes 0x" << std::hex << i << " to 0x" << i + 255;
                return;
            }
        }
    }
};

TEST_F(PanelState, StartWithTheBoard)
{
    start();

    EXPECT_EQ(driver.calls(), kStartCalls);
    EXPECT_EQ(view().m_bReady, 1);
    EXPECT_TRUE(panel->messageBoxes.empty());

    // The length entries hold hexadecimal text: "1000000" stands for 0x1000000 bytes and "400" for
    // 1024.
    EXPECT_EQ(panel->text(IDC_TRANSFER_LEN), "1000000");
    EXPECT_EQ(panel->text(IDC_MANUAL_LEN), "400");
    EXPECT_EQ(panel->text(IDC_DMA_SIZE), "1000000");
    EXPECT_EQ(panel->currentIndex(IDC_DATA_TYPE), 0);
    EXPECT_EQ(panel->currentIndex(IDC_MANUAL_TYPE), 0);
    EXPECT_EQ(panel->currentIndex(IDC_OUTPUT_SOURCE), 1);
    EXPECT_EQ(panel->text(IDC_FILE_PATH), "");
    EXPECT_EQ(panel->text(IDC_SENT_BYTES), "0");
    EXPECT_EQ(panel->text(IDC_FILE_LEN), "0");
    EXPECT_EQ(panel->checkState(IDC_ENDLESS), 0);
    EXPECT_EQ(panel->checkState(IDC_16BIT), 0);
    EXPECT_TRUE(isIdle());

    // The member does not follow the entry at start: it holds 0x4000000 while the entry shows
    // 0x1000000. Gen. Data is what brings the entry's value into it.
    EXPECT_EQ(view().m_nTransferLen, 0x4000000u);
    expectRamp();
}

TEST_F(PanelState, ReadinessIsWhatInitBoardAnswersAtStart)
{
    // The 7 shows that the answer is kept as it is, not reduced to 0 or 1.
    for (std::int32_t answer : {0, 1, 7}) {
        SCOPED_TRACE(answer);
        start(1, answer);
        EXPECT_EQ(view().m_bReady, answer);
        EXPECT_TRUE(panel->messageBoxes.empty());
        EXPECT_TRUE(isIdle());
        // The panel goes before the record is cleared, so that calls made while it goes down
        // cannot show up in the next round.
        panel.reset();
        driver.clear();
    }
}

TEST_F(PanelState, StartWithoutTheBoardTellsFirstThenGoesIdle)
{
    Calls callsAtMessage;
    std::string lengthAtMessage;
    // The box appears during the start itself, so the hook has to be set through the harness that
    // start() hands over. It copies the calls and the entry at that moment, because afterwards the
    // order could no longer be told.
    start(-1, 1, [&](PanelHarness& harness) {
        harness.onMessageBox = [&](const fw::MessageBoxRequest&) {
            callsAtMessage = driver.calls();
            lengthAtMessage = harness.text(IDC_TRANSFER_LEN);
        };
    });

    ASSERT_EQ(panel->messageBoxes.size(), 1u);
    const fw::MessageBoxRequest& box = panel->messageBoxes[0];
    EXPECT_EQ(box.text, "Could not open the device");
    EXPECT_EQ(box.caption, "Kelm_Test");
    EXPECT_EQ(box.type, fw::MB_OK);
    EXPECT_FALSE(box.fromApplication);
    EXPECT_EQ(callsAtMessage, Calls{"OpenBoard(0) = -1"});
    EXPECT_EQ(lengthAtMessage, "1000000"); // the entries were filled before the board was opened

    // Still the one call after the start has finished: a failed open skips both CloseLogic and
    // InitBoard. That is why readiness stays 0 below although InitBoard would have answered 1.
    EXPECT_EQ(driver.calls(), Calls{"OpenBoard(0) = -1"});
    EXPECT_EQ(view().m_bReady, 0);
    EXPECT_TRUE(isIdle());
    EXPECT_EQ(panel->text(IDC_MANUAL_LEN), "400");
}

TEST_F(PanelState, InitBoardAfterAFailedStartLeavesThePanelNotReadyUntilAFileNewFindsTheBoard)
{
    start(-1);
    driver.clear();
    // The button reaches the driver and gets 1, but that answer is not stored as readiness.
    panel->click(IDC_INIT_BOARD);
    EXPECT_EQ(driver.calls(), Calls{"InitBoard(0) = 1"});
    EXPECT_EQ(view().m_bReady, 0);

    // Gen. Data serves as the probe, because it refuses with a message while the panel is not
    // ready.
    panel->click(IDC_GEN_DATA);
    EXPECT_EQ(panel->messageTexts().back(), "Device Not Ready.");

    driver.clear();
    // The board has to be found now, or this File New would end at OpenBoard as the start did.
    driver.openResult = 1;
    view().OnInitialUpdate(); // File New
    EXPECT_EQ(driver.calls(), kStartCalls);
    EXPECT_EQ(view().m_bReady, 1);
}

TEST_F(PanelState, AFailedOpenOnFileNewKeepsTheEarlierReadiness)
{
    start();
    driver.openResult = -1;
    // An answer of 0 would show up in m_bReady if InitBoard were called and stored. The 1 expected
    // below therefore proves that the failed open left readiness alone.
    driver.initResult = 0;
    view().OnInitialUpdate();
    EXPECT_EQ(panel->messageTexts(), std::vector<std::string>{"Could not open the device"});
    EXPECT_EQ(view().m_bReady, 1);
    EXPECT_TRUE(isIdle());
}

TEST_F(PanelState, FileNewRestoresEntriesListsAndBufferButNotTheWidthOrThePath)
{
    start();
    // The address is kept to show later that File New refills the same memory.
    std::uint8_t* const buffer = view().m_pBuffer.get();
    panel->click(IDC_16BIT);
    panel->setText(IDC_TRANSFER_LEN, "20");
    panel->setText(IDC_MANUAL_LEN, "8");
    panel->setText(IDC_DMA_SIZE, "2000000");
    panel->select(IDC_DATA_TYPE, 3);
    panel->select(IDC_MANUAL_TYPE, 4);
    panel->click(IDC_GEN_DATA); // 0x20 bytes of 0xFF
    // The start-up ramp has 0x00 here, so 0xFF proves that the buffer was really changed before
    // File New has to restore it.
    ASSERT_EQ(buffer[0], 0xFF);
    // Set after the click, because the handler reads the form into the members and would replace
    // this path with the text of the entry.
    view().m_strFilePath = "/data/stream.bin";
    view().m_nFileLen = 1234;

    view().OnInitialUpdate();

    EXPECT_EQ(panel->text(IDC_TRANSFER_LEN), "1000000");
    EXPECT_EQ(panel->text(IDC_MANUAL_LEN), "400");
    EXPECT_EQ(panel->text(IDC_DMA_SIZE), "1000000");
    EXPECT_EQ(panel->currentIndex(IDC_DATA_TYPE), 0);
    EXPECT_EQ(panel->currentIndex(IDC_MANUAL_TYPE), 0);
    EXPECT_EQ(panel->checkState(IDC_16BIT), 1);
    EXPECT_EQ(view().m_b16Bit, 1);
    EXPECT_EQ(panel->text(IDC_FILE_PATH), "/data/stream.bin"); // the members of the moment are shown
    EXPECT_EQ(panel->text(IDC_FILE_LEN), "1234");
    EXPECT_EQ(view().m_pBuffer.get(), buffer); // never reallocated
    expectRamp();
}

TEST_F(PanelState, BusyLeavesOnlyTransferStopOfTheNineAndTouchesNothingElse)
{
    start();
    std::map<int, bool> before = enabledStates();

    view().EnableControls(0);
    EXPECT_TRUE(isBusy());
    std::map<int, bool> busy = enabledStates();
    // The nine action buttons are taken out of both maps. What is left must be equal, so a change
    // to any other control in the range shows.
    for (int id : kActionButtons) {
        before.erase(id);
        busy.erase(id);
    }
    EXPECT_EQ(busy, before);
    EXPECT_FALSE(panel->isEnabled(IDC_LOGIC_CLOSE));
    EXPECT_FALSE(panel->isEnabled(IDC_SPLIT_FEEDBACK));
    EXPECT_FALSE(panel->isEnabled(IDC_SET_SOURCE));

    // Busy is asked for a second time, yet a single 1 brings the panel back to idle: the requests
    // are not counted.
    view().EnableControls(0);
    view().EnableControls(1);
    EXPECT_TRUE(isIdle());
    // Enabled with the others, but they stay hidden.
    EXPECT_FALSE(panel->isVisible(IDC_GET_BUF_DATA));
    EXPECT_FALSE(panel->isVisible(IDC_READBACK_SEND));
    EXPECT_EQ(driver.calls(), kStartCalls); // the states call no driver operation
}

TEST_F(PanelState, InitBoardCallsTheDriverAndLeavesReadinessAlone)
{
    start(1, 0);
    driver.clear();
    // The start got 0 and the button now gets 1, so a handler that stored the answer would turn
    // m_bReady into 1.
    driver.initResult = 1;
    panel->click(IDC_INIT_BOARD);
    EXPECT_EQ(driver.calls(), Calls{"InitBoard(0) = 1"});
    EXPECT_EQ(view().m_bReady, 0);
    EXPECT_TRUE(isIdle());
    EXPECT_TRUE(panel->messageBoxes.empty());
}

TEST_F(PanelState, CheckCompletionTellsWhatTheBoardAnswers)
{
    struct Case
    {
        std::int32_t done;
        const char* text;
    };
    // The 5 shows that a nonzero answer other than 1 also counts as completed.
    for (const Case& c : {Case{1, "Data Transfer is completed"}, Case{5, "Data Transfer is completed"},
                          Case{0, "Data Transfer is not completed"}}) {
        SCOPED_TRACE(c.done);
        // A new panel for each case, so that its list of boxes holds only the one from this round.
        start();
        driver.clear();
        driver.doneResult = c.done;
        panel->click(IDC_CHECK_COMPLETION);
        EXPECT_EQ(driver.calls(), Calls{"IsTransferDone(0) = " + std::to_string(c.done)});
        ASSERT_EQ(panel->messageBoxes.size(), 1u);
        EXPECT_EQ(panel->messageBoxes[0].text, c.text);
        EXPECT_EQ(panel->messageBoxes[0].caption, "Kelm_Test");
        EXPECT_EQ(panel->messageBoxes[0].type, fw::MB_OK);
        EXPECT_FALSE(panel->messageBoxes[0].fromApplication);
        EXPECT_TRUE(isIdle());
        panel.reset();
    }
}

TEST_F(PanelState, LogicCloseCannotBePressedButItsEntryClosesTheLogic)
{
    start();
    driver.clear();
    // The control is disabled, so the click never gets as far as the driver.
    panel->click(IDC_LOGIC_CLOSE);
    EXPECT_TRUE(driver.calls().empty());

    fw::LRESULT result = -1;
    // The command goes straight to the view's message handling, past the disabled button. The true
    // result means that an entry for it was found.
    EXPECT_TRUE(view().OnWndMsg(fw::WM_COMMAND, fw::BN_CLICKED, IDC_LOGIC_CLOSE, 0, 0, result));
    EXPECT_EQ(driver.calls(), Calls{"CloseLogic(0) = 1"});
}

TEST_F(PanelState, TransferStopWhileBusyResetsTheBoardAndStaysBusy)
{
    start();
    view().EnableControls(0);
    driver.clear();
    panel->click(IDC_TRANSFER_STOP);
    // The same two calls that end a successful start, but without opening the board again. The
    // handler does not bring the panel back to idle.
    EXPECT_EQ(driver.calls(), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    EXPECT_TRUE(isBusy());
}

TEST_F(PanelState, SixteenBitDataFollowsItsBoxIntoTheNextSend)
{
    start();
    driver.clear();
    panel->click(IDC_16BIT);
    EXPECT_EQ(panel->checkState(IDC_16BIT), 1);
    EXPECT_EQ(view().m_b16Bit, 1);
    EXPECT_TRUE(driver.calls().empty());
    // The width travels as the second argument of the driver call. One send with the box set and
    // one with it cleared give 1 and then 0 in the record.
    panel->click(IDC_SEND_MANUAL);

    panel->click(IDC_16BIT);
    EXPECT_EQ(view().m_b16Bit, 0);
    panel->click(IDC_SEND_MANUAL);

    EXPECT_EQ(driver.calls(), (Calls{"SendManual(0, 1, 1024) = 1", "SendManual(0, 0, 1024) = 1"}));
}

TEST_F(PanelState, DestructionStopsAndResetsTheBoard)
{
    // The board is reset on the way out even if it could not be opened at start, hence the round
    // with -1.
    for (std::int32_t open : {1, -1}) {
        SCOPED_TRACE(open);
        start(open);
        driver.clear();
        panel->destroy();
        // Compared before panel.reset(), so that only the calls made by destroy() are counted.
        EXPECT_EQ(driver.calls(), (Calls{"CloseLogic(0) = 1", "InitBoard(0) = 1"}));
        panel.reset();
    }
}

TEST_F(PanelState, AFailedExchangeTellsTheEngineerSkipsTheLaterBindingsAndTheHandlerGoesOn)
{
    start();
    panel->setText(IDC_FILE_PATH, "/typed/by/hand");
    // Not an unsigned number, so the exchange fails at this binding. The path is bound before it,
    // the file length and the output source after it, and each gets a new value here to show which
    // ones were taken over.
    panel->setText(IDC_SENT_BYTES, "x12");
    panel->setText(IDC_FILE_LEN, "77");
    panel->select(IDC_OUTPUT_SOURCE, 3);
    driver.clear();

    panel->click(IDC_SEND_MANUAL);

    ASSERT_EQ(panel->messageBoxes.size(), 1u);
    const fw::MessageBoxRequest& box = panel->messageBoxes[0];
    EXPECT_EQ(box.text, "양의 정수를 입력하십시오.");
    EXPECT_EQ(box.text, fw::LoadString(fw::AFX_IDP_PARSE_UINT));
    EXPECT_EQ(box.caption, "Kelm_Test");
    EXPECT_TRUE(box.type & fw::MB_ICONWARNING);
    // The whole rejected text is selected, so typing replaces it.
    EXPECT_EQ(panel->selectedText(IDC_SENT_BYTES), "x12");

    EXPECT_EQ(view().m_strFilePath, "/typed/by/hand"); // the binding before the failed one
    EXPECT_EQ(view().m_nSentBytes, 0u);
    EXPECT_EQ(view().m_nFileLen, 0u);     // skipped
    EXPECT_EQ(view().m_nOutputSource, 1); // skipped
    // The send still happens after the failed exchange, with the untouched default of 0x400, that
    // is 1024 bytes.
    EXPECT_EQ(driver.calls(), Calls{"SendManual(0, 0, 1024) = 1"});
}

TEST_F(PanelState, TabVisitsTheShownEnabledTabStopsInTemplateOrder)
{
    start();
    // Init Board comes last in the order, so the first Tab already has to wrap round to Send Data.
    ASSERT_TRUE(panel->focus(IDC_INIT_BOARD));

    const std::vector<int> expected = {
        IDC_SEND_DATA,   IDC_DATA_TYPE,     IDC_TRANSFER_LEN, IDC_CHECK_COMPLETION,
        IDC_SEND_MANUAL, IDC_MANUAL_LEN,    IDC_MANUAL_TYPE,  IDC_ENDLESS,
        IDC_GEN_DATA,    IDC_TRANSFER_STOP, IDC_SELECT_FILE,  IDC_RUN,
        IDC_FILE_PATH,   IDC_STOP,          IDC_16BIT,        IDC_SET_DMA_SIZE,
        IDC_DMA_SIZE,    IDC_GET_DMA_SIZE,  IDC_INIT_BOARD,
    };
    std::vector<int> visited;
    // One press for each expected stop makes a full circle back to Init Board. An extra or missing
    // stop would shift everything after it.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        panel->pressTab();
        visited.push_back(panel->focusedControl());
    }
    EXPECT_EQ(visited, expected);
}

TEST_F(PanelState, LengthEntriesAreRightAlignedAndUpperCaseTheOthersNeither)
{
    start();
    struct Case
    {
        int id;
        const char* shows;
        bool right;
    };
    for (const Case& c : {Case{IDC_TRANSFER_LEN, "1A", true}, Case{IDC_MANUAL_LEN, "1A", true},
                          Case{IDC_DMA_SIZE, "1a", false}, Case{IDC_FILE_PATH, "1a", false}}) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(panel->control(c.id), nullptr);
        panel->setText(c.id, "");
        // Entered as keystrokes, since upper case is applied to what is typed: "1a" becomes "1A"
        // in the two length entries and stays as it is in the other two.
        panel->typeKeys(c.id, "1a");
        EXPECT_EQ(panel->text(c.id), c.shows);
        EXPECT_EQ(panel->isRightAligned(c.id), c.right);
        EXPECT_EQ(panel->isLeftAligned(c.id), !c.right);
    }

    // What the handler reads is the upper-case text, as typed.
    driver.clear();
    // The loop left "1A" in the manual length, and 0x1A is 26.
    panel->click(IDC_SEND_MANUAL);
    EXPECT_EQ(driver.calls(), Calls{"SendManual(0, 0, 26) = 1"});
}

} // namespace
} // namespace kelm::test
