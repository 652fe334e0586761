// File New and File Open during endless mode: endless mode ends before the panel
// refills its buffer and starts afresh, as a stream does.
#include "tests/app_qt/shell_fixture.h"

#include "panel/kelm_testview.h"
#include "res/app_resources.h"

#include "fw/qt/form_host.h"

#include <QCheckBox>
#include <QTest>

namespace kelm::test {

namespace {

class ShellEndlessTest : public ShellTest
{
protected:
    QCheckBox* endlessBox() const { return qobject_cast<QCheckBox*>(fw::controlWidget(view(), IDC_ENDLESS)); }
    void tick()
    {
        fw::LRESULT result = 0;
        view().OnWndMsg(fw::WM_TIMER, 0, 0, IDT_ENDLESS, 0, result);
    }
};

TEST_F(ShellEndlessTest, NewAndOpenEndEndlessModeBeforeThePanelStartsAfresh)
{
    const QString other = file(QStringLiteral("other.bin"), "o");
    ASSERT_TRUE(start());
    view().KillTimer(IDT_ENDLESS); // the ticks are delivered here
    for (const int command : {ID_FILE_NEW, ID_FILE_OPEN}) {
        QTest::mouseClick(endlessBox(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_EQ(view().m_bEndless, 1) << command;
        driver.doneResult = 1;
        tick();
        ASSERT_EQ(calls("SendData("), 1) << command;
        if (command == ID_FILE_OPEN)
            fileAnswers.push_back(other.toStdString());
        driver.clear();
        trigger(command);
        view().KillTimer(IDT_ENDLESS); // started again by the initial update

        EXPECT_EQ(calls("OpenBoard("), 1) << command;
        EXPECT_EQ(view().m_bEndless, 0) << command;
        EXPECT_FALSE(endlessBox()->isChecked()) << command;
        EXPECT_TRUE(fw::controlWidget(view(), IDC_SEND_DATA)->isEnabled()) << command;

        // Nothing is sent behind the restarted panel, nor after a form read.
        driver.clear();
        tick();
        view().UpdateData(true);
        tick();
        EXPECT_TRUE(driver.calls().empty()) << command;
    }
    EXPECT_TRUE(messageBoxes.empty());
}

} // namespace
} // namespace kelm::test
