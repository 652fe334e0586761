// Message routing on Qt: keys and hidden or disabled buttons, timers' periods
// and a box's modal loop, the frame around the view, and the view outliving its
// window (and the reverse). Clicks, ticks and posted messages on every backend
// are in the framework's contract.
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
    QElapsedTimer sinceBusy;
    sinceBusy.start();
    // Whatever is overdue arrives together with the first tick; the next ones come
    // a period apart from the end of the busy time on. Counted against the time
    // since then, as a busy machine may take periods to get round to the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return countOf(view->events, "timer 7") >= 1; }, 60000));
    const auto ticks = countOf(view->events, "timer 7");
    const auto periods = std::size_t(sinceBusy.elapsed() / 10);
    EXPECT_LE(ticks, 2 + periods) << periods << " periods";
}

TEST_F(Dispatch, TimersTickWhileAMessageBoxIsOpen)
{
    view->SetTimer(7, 10);
    std::size_t ticksInBox = 0;
    onMessageBox = [&] {
        (void)QTest::qWaitFor([&] { return countOf(view->events, "timer 7") >= 3; },
                              60000); // the box's modal loop
        ticksInBox = countOf(view->events, "timer 7");
    };
    view->MessageBox("Data Transfer is completed");
    EXPECT_GE(ticksInBox, 3u);
}

// The rest of a window's going is in the framework's contract.
TEST_F(Dispatch, AWindowThatIsGoneLeavesNoWidgets)
{
    window.reset();
    EXPECT_EQ(fw::viewWindow(*view), nullptr);
    EXPECT_EQ(fw::controlWidget(*view, IDC_FILE_PATH), nullptr);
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
