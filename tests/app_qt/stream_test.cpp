// File New, File Open and Exit while the panel streams a file: the stream ends
// before the panel starts afresh or goes.
#include "tests/app_qt/shell_fixture.h"

#include "panel/kelm_testview.h"
#include "res/app_resources.h"

#include "fw/qt/form_host.h"

#include <QTest>

namespace kelm::test {

namespace {

class ShellStreamTest : public ShellTest
{
protected:
    // Starts a stream that waits for a board that never reports done.
    void startStream()
    {
        driver.doneResult = 0;
        fileAnswers.push_back(file(QStringLiteral("stream.bin"), QByteArray(4096, 'S')).toStdString());
        QTest::mouseClick(fw::controlWidget(view(), IDC_SELECT_FILE), Qt::LeftButton);
        QTest::mouseClick(fw::controlWidget(view(), IDC_RUN), Qt::LeftButton);
        ASSERT_TRUE(view().IsStreamActive());
        ASSERT_TRUE(QTest::qWaitFor([this] { return calls("IsTransferDone(") > 2; }, 60000));
    }
};

TEST_F(ShellStreamTest, NewAndOpenEndARunningStreamBeforeThePanelStartsAfresh)
{
    const QString other = file(QStringLiteral("other.bin"), "o");
    ASSERT_TRUE(start());
    for (const int command : {ID_FILE_NEW, ID_FILE_OPEN}) {
        startStream();
        if (command == ID_FILE_OPEN)
            fileAnswers.push_back(other.toStdString());
        driver.clear();
        trigger(command);
        EXPECT_FALSE(view().IsStreamActive()) << command;
        EXPECT_EQ(calls("OpenBoard("), 1) << command;
        EXPECT_EQ(calls("SendData("), 0) << command;
        // Nothing runs on behind the restarted panel.
        driver.clear();
        processEvents(100);
        EXPECT_EQ(calls("IsTransferDone("), 0) << command;
    }
    EXPECT_TRUE(messageBoxes.empty());
}

TEST_F(ShellStreamTest, ExitEndsARunningStream)
{
    ASSERT_TRUE(start());
    startStream();
    driver.clear();
    trigger(ID_APP_EXIT);
    processEvents();
    EXPECT_EQ(app->GetMainWnd(), nullptr);
    driver.clear();
    processEvents(100);
    EXPECT_TRUE(driver.calls().empty());
}

} // namespace
} // namespace kelm::test
