// "Send Manual" in the running program: a length above 0x8000 bytes (the label
// beside the entry says "Max 64KB") is sent as 0x8000, and the status bar says
// that it was capped, until the next command.
#include "tests/app_qt/shell_fixture.h"

#include "panel/kelm_testview.h"

#include "fw/qt/form_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

namespace kelm::test {

namespace {

using ShellManualSendTest = ShellTest;

constexpr const char* kCapped = "Send Manual: the length was capped at 0x8000 bytes (32 KiB).";

TEST_F(ShellManualSendTest, ALengthAboveTheCapSendsTheCapAndTheStatusBarSaysSoUntilTheNextCommand)
{
    ASSERT_TRUE(start());
    const struct
    {
        const char* entry;
        const char* sent;
        const char* pane;
    } cases[] = {
        {"10000", "SendManual(0, 0, 32768) = 1", kCapped},
        {"8000", "SendManual(0, 0, 32768) = 1", "준비"},
        {"FFFFFFFF", "SendManual(0, 0, 32768) = 1", kCapped},
        {"8001", "SendManual(0, 0, 32768) = 1", kCapped},
        {"400", "SendManual(0, 0, 1024) = 1", "준비"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        edit(IDC_MANUAL_LEN)->setText(QString::fromLatin1(c.entry));
        driver.clear();
        QTest::mouseClick(fw::controlWidget(view(), IDC_SEND_MANUAL), Qt::LeftButton);
        EXPECT_EQ(driver.calls(), std::vector<std::string>{c.sent});
        EXPECT_EQ(frame().statusPane(0)->text().toStdString(), c.pane);
    }

    // Any other command takes the note away.
    edit(IDC_MANUAL_LEN)->setText(QStringLiteral("10000"));
    QTest::mouseClick(fw::controlWidget(view(), IDC_SEND_MANUAL), Qt::LeftButton);
    ASSERT_EQ(frame().statusPane(0)->text().toStdString(), kCapped);
    QTest::mouseClick(fw::controlWidget(view(), IDC_INIT_BOARD), Qt::LeftButton);
    EXPECT_EQ(frame().statusPane(0)->text().toStdString(), "준비");
    EXPECT_TRUE(messageBoxes.empty());
}

} // namespace
} // namespace kelm::test
