// Endless mode and a running file stream never share the send path.
#include "tests/support/recorded_panel.h"

using namespace kelm::test;

namespace {

TEST_F(RecordedPanel, EndlessIsRefusedWhileAFileStreams)
{
    ScratchFolder scratch;
    const auto file = scratch.path() / "stream.bin";
    writeFile(file, std::string(100, 'x'));
    harness->fileDialogAnswers.push_back(file.string());
    harness->click(IDC_SELECT_FILE);

    driver.doneResult = 0; // the worker waits for the board
    harness->click(IDC_RUN);
    ASSERT_TRUE(view().IsStreamActive());

    harness->click(IDC_ENDLESS);
    EXPECT_EQ(harness->messageTexts(),
              std::vector<std::string>{"Endless mode is not available while a file is streaming."});
    EXPECT_EQ(harness->checkState(IDC_ENDLESS), 0);
    EXPECT_EQ(view().m_bEndless, 0);

    // Even with endless mode taken in by a form read, a tick leaves the send path
    // to the stream, which sends the file's 100 bytes.
    view().m_bEndless = 1;
    driver.doneResult = 1;
    tick();
    ASSERT_TRUE(harness->waitFor([&] { return !view().IsStreamActive(); }));
    for (const auto& send : driver.sends())
        EXPECT_EQ(send.bytes, 100u);

    // Once the stream has ended, endless mode can be entered again.
    view().m_bEndless = 0;
    view().UpdateData(false);
    harness->messageBoxes.clear();
    harness->click(IDC_ENDLESS);
    EXPECT_TRUE(harness->messageBoxes.empty());
    EXPECT_EQ(view().m_bEndless, 1);
}

} // namespace
