// Message routing: clicks through the message map, timers, posted messages,
// the frame around the view, and the view outliving its window (and the reverse).
#include "tests/framework/form_fixture.h"

#include "fw/app.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <algorithm>

namespace kelm::test {
namespace {

using Events = std::vector<std::string>;

std::size_t countOf(const Events& events, const std::string& what)
{
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), what));
}

class Dispatch : public FormFixture
{
};

TEST_F(Dispatch, ClicksReachTheFirstMatchingEntry)
{
    QTest::mouseClick(control(IDC_INIT_BOARD), Qt::LeftButton);
    QTest::mouseClick(control(IDC_SEND_DATA), Qt::LeftButton);
    QTest::mouseClick(control(IDC_CHECK_COMPLETION), Qt::LeftButton); // no entry
    EXPECT_EQ(view->events, (Events{"click 1000", "send data"}));
}

TEST_F(Dispatch, CheckBoxesToggleBeforeTheirHandlerRuns)
{
    QTest::mouseClick(control(IDC_ENDLESS), Qt::LeftButton);
    QTest::keyClick(control(IDC_ENDLESS), Qt::Key_Space);
    EXPECT_EQ(view->events, (Events{"click 1009 check 1", "click 1009 check 0"}));
}

TEST_F(Dispatch, HiddenAndDisabledButtonsCannotBePressed)
{
    QTest::mouseClick(control(IDC_SPLIT_FEEDBACK), Qt::LeftButton);
    view->GetDlgItem(IDC_INIT_BOARD)->EnableWindow(false);
    QTest::mouseClick(control(IDC_INIT_BOARD), Qt::LeftButton);
    EXPECT_TRUE(view->events.empty());
}

TEST_F(Dispatch, OnWndMsgReportsWhetherAnEntryTookTheMessage)
{
    fw::LRESULT result = -1;
    EXPECT_TRUE(view->OnWndMsg(WM_TEST_PRIVATE, 0, 0, 3, 4, result));
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(view->OnWndMsg(fw::WM_COMMAND, fw::BN_CLICKED, IDC_RUN, 0, 0, result));
    EXPECT_FALSE(view->OnWndMsg(fw::WM_USER + 9, 0, 0, 0, 0, result));
    EXPECT_EQ(view->events, (Events{"message 3 4"}));
}

TEST_F(Dispatch, TimersTickThroughTheMessageMapUntilKilled)
{
    EXPECT_EQ(view->SetTimer(7, 20), 7u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return countOf(view->events, "timer 7") >= 3; }, 2000));
    EXPECT_TRUE(view->KillTimer(7));
    EXPECT_FALSE(view->KillTimer(7));
    const std::size_t ticks = view->events.size();
    QTest::qWait(100);
    EXPECT_EQ(view->events.size(), ticks);
}

TEST_F(Dispatch, SettingATimerAgainReplacesIt)
{
    view->SetTimer(7, 20);
    view->SetTimer(7, 20);
    view->SetTimer(8, 20);
    // One timer per number: over the same time both numbers tick about equally often.
    ASSERT_TRUE(QTest::qWaitFor([&] { return countOf(view->events, "timer 8") >= 10; }, 10000));
    const auto seven = countOf(view->events, "timer 7");
    const auto eight = countOf(view->events, "timer 8");
    EXPECT_GE(seven, 3u);
    EXPECT_LE(seven, eight + 3);

    view->SetTimer(7, 100000); // the new period replaces the old one
    view->events.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return countOf(view->events, "timer 8") >= 5; }, 10000));
    EXPECT_EQ(countOf(view->events, "timer 7"), 0u);
}

TEST_F(Dispatch, OverdueTicksDoNotPileUp)
{
    view->SetTimer(7, 10);
    QThread::msleep(300); // the user-interface thread is busy for thirty periods
    // Whatever is overdue arrives together with the first tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return countOf(view->events, "timer 7") >= 1; }, 5000));
    EXPECT_LE(countOf(view->events, "timer 7"), 2u);
}

TEST_F(Dispatch, TimersTickWhileAMessageBoxIsOpen)
{
    view->SetTimer(7, 10);
    std::size_t ticksInBox = 0;
    onMessageBox = [&] {
        (void)QTest::qWaitFor([&] { return countOf(view->events, "timer 7") >= 3; },
                              2000); // the box's modal loop
        ticksInBox = countOf(view->events, "timer 7");
    };
    view->MessageBox("Data Transfer is completed");
    EXPECT_GE(ticksInBox, 3u);
}

TEST_F(Dispatch, PostedMessagesArriveInOrderOnTheUserInterfaceThread)
{
    const fw::HWND hwnd = view->GetSafeHwnd();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(fw::PostMessage(hwnd, WM_TEST_PRIVATE, 1, 2));
    EXPECT_TRUE(fw::PostMessage(hwnd, fw::WM_COMMAND, IDC_INIT_BOARD, 0)); // BN_CLICKED in the high word
    EXPECT_TRUE(fw::PostMessage(hwnd, fw::WM_TIMER, 9, 0));
    EXPECT_TRUE(fw::PostMessage(hwnd, fw::WM_USER + 9, 0, 0)); // nobody handles it
    EXPECT_TRUE(view->events.empty());                         // queued, not sent
    QTest::qWait(1);
    EXPECT_EQ(view->events, (Events{"message 1 2", "click 1000", "timer 9"}));
    EXPECT_FALSE(fw::PostMessage(nullptr, WM_TEST_PRIVATE, 0, 0));
}

TEST_F(Dispatch, AWindowThatIsGoneTakesNothing)
{
    const fw::HWND hwnd = view->GetSafeHwnd();
    view->SetTimer(7, 10);
    EXPECT_TRUE(fw::PostMessage(hwnd, WM_TEST_PRIVATE, 1, 1)); // still queued when the window goes
    fw::CWnd* edit = view->GetDlgItem(IDC_FILE_PATH);
    window.reset();

    EXPECT_EQ(view->GetSafeHwnd(), nullptr);
    EXPECT_EQ(view->GetDlgItem(IDC_FILE_PATH), nullptr);
    EXPECT_EQ(fw::viewWindow(*view), nullptr);
    EXPECT_EQ(fw::controlWidget(*view, IDC_FILE_PATH), nullptr);
    EXPECT_FALSE(fw::PostMessage(hwnd, WM_TEST_PRIVATE, 2, 2));
    EXPECT_EQ(view->SetTimer(8, 10), 0u);
    edit->SetWindowText("x"); // a pointer kept from before does nothing
    EXPECT_EQ(edit->GetWindowText(), "");
    EXPECT_TRUE(view->UpdateData(true));
    QTest::qWait(50);
    EXPECT_TRUE(view->events.empty());

    // A new window for the same view gets a new handle.
    window.reset(fw::createViewWindow(*view, nullptr));
    ASSERT_NE(view->GetSafeHwnd(), nullptr);
    EXPECT_NE(view->GetSafeHwnd(), hwnd);
    EXPECT_EQ(view->GetDlgItem(IDC_FILE_PATH), edit);
}

TEST_F(Dispatch, AViewThatIsGoneLeavesItsWindowInert)
{
    const fw::HWND hwnd = view->GetSafeHwnd();
    view->SetTimer(7, 10);
    QPushButton* button = qobject_cast<QPushButton*>(control(IDC_INIT_BOARD));
    view.reset();
    EXPECT_FALSE(fw::PostMessage(hwnd, WM_TEST_PRIVATE, 1, 1));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(50); // no tick reaches the view that is gone
}

class TestFrame : public QMainWindow, public fw::CFrameWnd
{
public:
    void RecalcLayout() override { ++recalcCount; }
    int recalcCount = 0;
};

TEST(ViewInFrame, ParentFrameIsTheFrameAroundTheView)
{
    TestView view;
    TestFrame frame;
    frame.setCentralWidget(fw::createViewWindow(view, &frame));
    view.GetParentFrame()->RecalcLayout();
    EXPECT_EQ(frame.recalcCount, 1);
    EXPECT_EQ(view.GetParentFrame(), static_cast<fw::CFrameWnd*>(&frame));

    TestView loose;
    EXPECT_NE(loose.GetParentFrame(), nullptr); // no window: a frame that does nothing
    loose.GetParentFrame()->RecalcLayout();
    std::unique_ptr<QWidget> looseWindow(fw::createViewWindow(loose, nullptr));
    EXPECT_NE(loose.GetParentFrame(), static_cast<fw::CFrameWnd*>(&frame));
}

TEST(ViewInFrame, ResizeParentToFitOnlyShrinks)
{
    struct Case
    {
        int extraWidth, extraHeight; // the view's area beyond the form
        int expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {200, 150, 0, 0},    // larger both ways: shrinks both
        {200, -50, 0, -50},  // narrower height: keeps it
        {-40, 100, -40, 0},  // narrower width: keeps it
        {-30, -20, -30, -20} // smaller both ways: never grows
    };
    for (const Case& c : cases) {
        TestView view;
        TestFrame frame;
        frame.setCentralWidget(fw::createViewWindow(view, &frame));
        frame.show();
        auto* area = static_cast<QAbstractScrollArea*>(fw::viewWindow(view));
        const QSize form = fw::formSizePixels(view);
        const QSize chrome = frame.size() - area->maximumViewportSize();
        frame.resize(form + chrome + QSize(c.extraWidth, c.extraHeight));
        QApplication::processEvents();
        view.ResizeParentToFit(true);
        QApplication::processEvents();
        EXPECT_EQ(area->maximumViewportSize(), form + QSize(c.expectedWidth, c.expectedHeight))
            << c.extraWidth << "," << c.extraHeight;
    }
}

} // namespace
} // namespace kelm::test
