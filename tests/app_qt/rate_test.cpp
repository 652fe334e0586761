// The status bar's message pane during a stream and an endless run: bytes, time
// and rate while it runs; total, time and mean once it has ended, until the next
// command.
#include "tests/app_qt/shell_fixture.h"

#include "panel/kelm_testview.h"

#include "fw/qt/form_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStatusTipEvent>
#include <QTest>

#include <atomic>

namespace kelm::test {

namespace {

const QRegularExpression
    kRunning(QStringLiteral(R"(^Completed (\d+) bytes, (\d+\.\d\d) s, (\d+\.\d) MB/s(, \d+ bytes in flight)?$)"));
const QRegularExpression
    kEnded(QStringLiteral(R"(^Total (\d+) bytes in (\d+\.\d\d) s, mean (\d+\.\d) MB/s$)"));

class RateTest : public ShellTest
{
protected:
    QString pane() const { return frame().statusPane(0)->text(); }

    // Waits until the pane matches; the match.
    QRegularExpressionMatch waitForPane(const QRegularExpression& re)
    {
        QRegularExpressionMatch m;
        const bool seen = QTest::qWaitFor(
            [&] {
                m = re.match(pane());
                return m.hasMatch();
            },
            20000);
        EXPECT_TRUE(seen) << "pane: " << pane().toStdString();
        return m;
    }

    // The mean is the bytes over the time shown, within the rounding of both.
    static void expectConsistent(const QRegularExpressionMatch& m)
    {
        const double bytes = m.captured(1).toDouble(), seconds = m.captured(2).toDouble();
        const double rate = m.captured(3).toDouble();
        if (seconds >= 0.1) {
            const double low = bytes / (seconds + 0.005) / 1e6, high = bytes / (seconds - 0.005) / 1e6;
            EXPECT_GE(rate, low - 0.05) << m.captured(0).toStdString();
            EXPECT_LE(rate, high + 0.05) << m.captured(0).toStdString();
        }
    }

    void click(int id) { QTest::mouseClick(fw::controlWidget(view(), id), Qt::LeftButton); }
};

TEST_F(RateTest, AStreamShowsItsRateWhileItRunsAndItsTotalUntilTheNextCommand)
{
    ASSERT_TRUE(start());
    // Two pieces; the board holds the second until the test lets it finish.
    const QString path = file(QStringLiteral("stream.bin"), QByteArray(PANEL_TRANSFER_MAX + 5, 'r'));
    std::atomic<bool> hold{true};
    driver.onCall = [&](const std::string& line) {
        if (line.rfind("SendData(0, 0, 33554432)", 0) == 0 && hold)
            driver.doneResult = 0;
    };
    fileAnswers.push_back(path.toStdString());
    click(IDC_SELECT_FILE);
    click(IDC_RUN);

    const QRegularExpressionMatch running = waitForPane(kRunning);
    ASSERT_TRUE(running.hasMatch());
    // The time moves on while the board holds the first piece; until it is done
    // it is shown in flight, and nothing counts as completed.
    const QRegularExpression firstPiece(
        QStringLiteral(R"(^Completed 0 bytes, (\d+\.\d\d) s, 0\.0 MB/s, 33554432 bytes in flight$)"));
    const QRegularExpressionMatch early = waitForPane(firstPiece);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QRegularExpressionMatch later = firstPiece.match(pane());
            return later.hasMatch() && later.captured(1).toDouble() > early.captured(1).toDouble();
        },
        60000));
    expectConsistent(kRunning.match(pane()));

    hold = false;
    driver.doneResult = 1;
    const QRegularExpressionMatch ended = waitForPane(kEnded);
    ASSERT_TRUE(ended.hasMatch());
    EXPECT_EQ(ended.captured(1).toStdString(), std::to_string(PANEL_TRANSFER_MAX + 5));
    expectConsistent(ended);
    EXPECT_FALSE(view().IsStreamActive());

    // A prompt shown and gone gives the pane back to the total.
    QStatusTipEvent tip(QStringLiteral("prompt")), none{QString()};
    QCoreApplication::sendEvent(&frame(), &tip);
    EXPECT_EQ(pane(), QStringLiteral("prompt"));
    QCoreApplication::sendEvent(&frame(), &none);
    EXPECT_EQ(pane(), ended.captured(0));
    processEvents(200);
    EXPECT_EQ(pane(), ended.captured(0)) << "the total stays";

    click(IDC_CHECK_COMPLETION);
    EXPECT_EQ(pane().toStdString(), "준비");
}

// Whatever SendData gives: only the done reports tell what the board completed.
TEST_F(RateTest, AnEndlessRunCountsItsCompletedTransfers)
{
    ASSERT_TRUE(start());
    edit(IDC_TRANSFER_LEN)->setText(QStringLiteral("100"));
    for (const std::int32_t sendResult : {1, 0, -1}) {
        SCOPED_TRACE(sendResult);
        driver.clear();
        driver.sendDataResult = sendResult;
        click(IDC_ENDLESS); // the timer sends on every done report
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls("SendData(0, 0, 256)") >= 3; }, 20000));
        const QRegularExpressionMatch running = waitForPane(kRunning);
        ASSERT_TRUE(running.hasMatch());
        EXPECT_EQ(running.captured(1).toLongLong() % 256, 0);

        click(IDC_ENDLESS);
        const QRegularExpressionMatch ended = waitForPane(kEnded);
        ASSERT_TRUE(ended.hasMatch());
        // Every send but the last, which the stop cut, completed.
        EXPECT_GE(calls("SendData(0, 0, 256) = " + std::to_string(sendResult)), 3);
        EXPECT_EQ(ended.captured(1).toLongLong(), 256LL * (calls("SendData(0, 0, 256)") - 1));
        expectConsistent(ended);
    }
    driver.sendDataResult = 1;

    // Ticking it again starts a new run from nothing.
    driver.clear();
    click(IDC_ENDLESS);
    EXPECT_EQ(pane().toStdString(), "준비");
    const QRegularExpressionMatch again = waitForPane(kRunning);
    EXPECT_LE(again.captured(1).toLongLong(), 256LL * calls("SendData(0, 0, 256)"));
    click(IDC_ENDLESS);
}

TEST_F(RateTest, AnEndlessTransferCutShortByTransferStopDoesNotCount)
{
    ASSERT_TRUE(start());
    edit(IDC_TRANSFER_LEN)->setText(QStringLiteral("100"));
    click(IDC_ENDLESS);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls("SendData(0, 0, 256)") >= 2; }, 20000));

    // The board holds the transfer in flight; Transfer Stop cuts it short, and
    // the board then reports done, as after any stop.
    driver.doneResult = 0;
    const int before = calls("SendData(0, 0, 256)");
    click(IDC_TRANSFER_STOP);
    driver.doneResult = 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls("SendData(0, 0, 256)") >= before + 2; }, 20000));

    click(IDC_ENDLESS);
    const QRegularExpressionMatch ended = waitForPane(kEnded);
    ASSERT_TRUE(ended.hasMatch());
    // Neither the transfer that Transfer Stop cut nor the last, cut by clearing Endless.
    EXPECT_EQ(ended.captured(1).toLongLong(), 256LL * (calls("SendData(0, 0, 256)") - 2));
}

} // namespace
} // namespace kelm::test
