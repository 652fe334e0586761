// The frame: title, menu, tool bar, status bar, accelerators and the About box.
#include "tests/app_qt/shell_fixture.h"

#include "app/common/rate_chart_view.h"
#include "app/qt/aboutdlg.h"
#include "app/qt/ratechartwnd.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"
#include "res/resource.h"

#include "fw/qt/form_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cstdint>
#include <string>

namespace kelm::test {

namespace {

// What a test can see of one menu item. The text holds the "&" of the mnemonic and, after a tab,
// the key, so a changed accelerator label fails the comparison too.
struct MenuEntry
{
    std::string text; // "-" for a separator
    bool enabled;
};

// Hidden actions are left out, so a position in the result counts visible items only and need not
// match the index in menu->actions(). A separator keeps its action's own enabled state, normally
// true, which is why the expected lists write it as {"-", true}.
std::vector<MenuEntry> entriesOf(QMenu* menu)
{
    std::vector<MenuEntry> entries;
    for (QAction* action : menu->actions()) {
        if (action->isVisible())
            entries.push_back(
                {action->isSeparator() ? "-" : action->text().toStdString(), action->isEnabled()});
    }
    return entries;
}

// The ASSERTs leave only this helper: after a missing menu or a wrong item count the calling test
// goes on with its next menu. The counts must agree before the loop, because it indexes both lists
// with the same i.
void expectMenu(QMenu* menu, const char* title, const std::vector<MenuEntry>& expected)
{
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title().toStdString(), title);
    const auto actual = entriesOf(menu);
    ASSERT_EQ(actual.size(), expected.size()) << title;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].text, expected[i].text) << title << " item " << i;
        EXPECT_EQ(actual[i].enabled, expected[i].enabled)
            << title << " item " << i << " " << expected[i].text;
    }
}

using ShellFrameTest = ShellTest;

TEST_F(ShellFrameTest, StartsUntitledAndReadyWithTheIconAndTheBarsShown)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(title().toStdString(), "제목 없음 - Kelm_Test");
    EXPECT_EQ(frame().statusPane(0)->text().toStdString(), "준비");
    EXPECT_FALSE(frame().windowIcon().isNull());
    EXPECT_TRUE(frame().toolBar()->isVisible());
    EXPECT_TRUE(frame().statusBar()->isVisible());
    // The panel's first initial update opened the board once.
    EXPECT_EQ(calls("OpenBoard("), 1);
    // A start that goes well asks and reports nothing. Tests that expect a message box can
    // therefore take the first one as their own.
    EXPECT_TRUE(messageBoxes.empty());
}

// The complete list of visible items is compared for each popup, so an added, missing or moved
// item fails as well as a changed text. Items are read without opening the menus, so their enabled
// state must already be right after the start.
TEST_F(ShellFrameTest, MenuHasItsItemsWithTheirKeysAndCommandsWithoutHandlerDisabled)
{
    ASSERT_TRUE(start());
    const QList<QAction*> popups = frame().menuBar()->actions();
    // The lines below index popups 0 to 3, so a wrong count has to end the test here.
    ASSERT_EQ(popups.size(), 4);
    expectMenu(popups[0]->menu(), "파일(&F)",
               {{"새로 만들기(&N)\tCtrl+N", true},
                {"열기(&O)...\tCtrl+O", true},
                {"저장(&S)\tCtrl+S", true},
                {"다른 이름으로 저장(&A)...", true},
                {"기록 파일(&L)...", true},
                {"인수 시험(&T)...", true},
                {"-", true},
                {"최근에 사용한 파일", false},
                {"-", true},
                {"끝내기(&X)", true}});
    expectMenu(popups[1]->menu(), "편집(&E)",
               {{"실행 취소(&U)\tCtrl+Z", false},
                {"-", true},
                {"잘라내기(&T)\tCtrl+X", false},
                {"복사(&C)\tCtrl+C", false},
                {"붙여넣기(&P)\tCtrl+V", false}});
    expectMenu(popups[2]->menu(), "보기(&V)",
               {{"도구 모음(&T)", true}, {"상태 표시줄(&S)", true}, {"전송 속도 그래프(&R)", true}});
    expectMenu(popups[3]->menu(), "도움말(&H)", {{"Kelm_Test 정보(&A)...", true}});
    // The check marks must agree with what the start shows: both bars visible, the rate chart
    // hidden.
    EXPECT_TRUE(frame().commandAction(ID_VIEW_TOOLBAR)->isChecked());
    EXPECT_TRUE(frame().commandAction(ID_VIEW_STATUS_BAR)->isChecked());
    EXPECT_FALSE(frame().commandAction(ID_VIEW_RATE_CHART)->isChecked());
    EXPECT_EQ(frame().commandAction(ID_VIEW_RATE_CHART)->statusTip().toStdString(),
              "전송 속도 그래프를 표시하거나 숨깁니다.");
    EXPECT_FALSE(frame().commandAction(ID_FILE_RUN_LOG)->isChecked());
    EXPECT_EQ(frame().commandAction(ID_FILE_ACCEPTANCE)->statusTip().toStdString(),
              "계획에 따라 보드를 시험하고 기록을 남깁니다.");
    // The acceptance item starts something and has no on or off state, unlike the view items
    // above.
    EXPECT_FALSE(frame().commandAction(ID_FILE_ACCEPTANCE)->isCheckable());
}

TEST_F(ShellFrameTest, ToolBarHasTenItemsFlatWithToolTipsAndDocksAnywhere)
{
    ASSERT_TRUE(start());
    QToolBar* bar = frame().toolBar();
    struct Item
    {
        // Compared with the action's data(), which carries the command id. The expected order is
        // the order on the bar, separators included.
        int command; // 0: separator
        const char* toolTip;
        bool enabled;
    };
    const Item expected[] = {
        {ID_FILE_NEW, "새로 만들기", true}, {ID_FILE_OPEN, "열기", true},
        {ID_FILE_SAVE, "저장", true},       {0, nullptr, true},
        {ID_EDIT_CUT, "잘라내기", false},   {ID_EDIT_COPY, "복사", false},
        {ID_EDIT_PASTE, "붙여넣기", false}, {0, nullptr, true},
        {ID_FILE_PRINT, "", false},         {ID_APP_ABOUT, "정보", true},
    };
    const QList<QAction*> actions = bar->actions();
    ASSERT_EQ(actions.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        QAction* action = actions[int(i)];
        // A separator has no command, tool tip or tool button to compare, so the checks below
        // would fail for it.
        if (expected[i].command == 0) {
            EXPECT_TRUE(action->isSeparator()) << i;
            continue;
        }
        EXPECT_EQ(action->data().toInt(), expected[i].command) << i;
        EXPECT_EQ(action->isEnabled(), expected[i].enabled) << i;
        // Tool tip, flat look and enabled state are read from the button the user sees, not just
        // from the action, so a button out of step with its action is found.
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        ASSERT_NE(button, nullptr) << i;
        EXPECT_EQ(button->toolTip().toStdString(), expected[i].toolTip) << i;
        EXPECT_TRUE(button->autoRaise()) << i; // flat
        EXPECT_EQ(button->isEnabled(), expected[i].enabled) << i;
        EXPECT_FALSE(action->icon().isNull()) << i;
    }
    EXPECT_EQ(bar->iconSize(), QSize(16, 15));
    EXPECT_TRUE(bar->isMovable()); // the gripper
    EXPECT_TRUE(bar->isFloatable());
    EXPECT_EQ(bar->allowedAreas(), Qt::AllToolBarAreas);

    // Docked at another edge, and floating, it still works.
    frame().addToolBar(Qt::LeftToolBarArea, bar);
    EXPECT_EQ(frame().toolBarArea(bar), Qt::LeftToolBarArea);
    bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Changing the window flags hides a widget in Qt, so the bar has to be shown again before it
    // can float.
    bar->show();
    EXPECT_TRUE(bar->isWindow());
}

// Each command is triggered twice, once to hide the bar and once to show it. Every case thus ends
// in the state it began with, and the second does not depend on the first.
TEST_F(ShellFrameTest, ViewMenuHidesAndShowsEachBarWithItsCheckMark)
{
    ASSERT_TRUE(start());
    struct Case
    {
        int command;
        // A function rather than a pointer, because the table is independent of any frame. The
        // lambdas capture nothing, which lets them convert to this plain function pointer.
        QWidget* (*bar)(CMainFrame&);
    };
    const Case cases[] = {
        {ID_VIEW_TOOLBAR, [](CMainFrame& f) -> QWidget* { return f.toolBar(); }},
        {ID_VIEW_STATUS_BAR, [](CMainFrame& f) -> QWidget* { return f.statusBar(); }},
    };
    for (const auto& c : cases) {
        QWidget* bar = c.bar(frame());
        trigger(c.command);
        EXPECT_FALSE(bar->isVisible()) << c.command;
        EXPECT_FALSE(frame().commandAction(c.command)->isChecked()) << c.command;
        trigger(c.command);
        EXPECT_TRUE(bar->isVisible()) << c.command;
        EXPECT_TRUE(frame().commandAction(c.command)->isChecked()) << c.command;
    }
}

TEST_F(ShellFrameTest, ViewMenuShowsTheRateChartBesideTheFrameAndTheSettingsKeepItAcrossARestart)
{
    ASSERT_TRUE(start());
    // Both lambdas ask the frame anew on each call. The test restarts the program several times,
    // and a chart pointer kept from before would belong to the earlier frame.
    const auto chart = [this] { return frame().rateChart(); };
    const auto checked = [this] { return frame().commandAction(ID_VIEW_RATE_CHART)->isChecked(); };
    ASSERT_NE(chart(), nullptr);
    EXPECT_FALSE(chart()->isVisible()) << "hidden until asked for";
    EXPECT_FALSE(checked());

    trigger(ID_VIEW_RATE_CHART);
    EXPECT_TRUE(chart()->isVisible());
    EXPECT_TRUE(checked());
    EXPECT_TRUE(chart()->isWindow());
    EXPECT_EQ(chart()->windowTitle().toStdString(), "전송 속도");
    EXPECT_EQ(chart()->parentWidget(), &frame()) << "a tool window of the frame";
    // QRect::right() is the last column inside the rectangle, hence the + 1. A frame at left 100
    // and 500 wide has right() 599, and the chart must begin at 600. Both sides use
    // frameGeometry(), so the window borders are counted.
    EXPECT_EQ(chart()->frameGeometry().left(), frame().frameGeometry().right() + 1) << "beside the frame";
    EXPECT_EQ(chart()->frameGeometry().top(), frame().frameGeometry().top());

    // Moved and sized by the engineer, shown at the end: so at the next start.
    const QRect place(40, 50, 320, 180);
    // setGeometry() places the area inside the window frame, and geometry() reads the same area
    // back after the restart. Comparing with frameGeometry() there would be off by the borders and
    // the title bar.
    chart()->setGeometry(place);
    ASSERT_TRUE(restart());
    EXPECT_TRUE(checked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart()->isVisible(); })) << "it comes with the frame";
    EXPECT_EQ(chart()->geometry(), place);
    EXPECT_EQ(QSettings().value(QStringLiteral("Rate Chart/Shown")).toInt(), 1);

    // Its close box hides it as the View menu does, and takes the check mark off.
    chart()->close();
    // The close box and the menu command have to share one state. If closing left the check mark
    // on, the next trigger would take it off instead of showing the chart again.
    EXPECT_FALSE(chart()->isVisible());
    EXPECT_FALSE(checked());
    trigger(ID_VIEW_RATE_CHART);
    EXPECT_TRUE(chart()->isVisible());
    trigger(ID_VIEW_RATE_CHART);
    EXPECT_FALSE(chart()->isVisible());
    EXPECT_FALSE(checked());
    ASSERT_TRUE(restart());
    // Gives a chart that is shown late, after start() has returned, the chance to appear, so that
    // the check for a hidden one means something.
    processEvents();
    EXPECT_FALSE(chart()->isVisible());
    EXPECT_FALSE(checked());
    EXPECT_EQ(QSettings().value(QStringLiteral("Rate Chart/Shown")).toInt(), 0);
    // The place is kept although the chart was hidden at the end: Shown is 0, yet the width is
    // still 320.
    EXPECT_EQ(QSettings().value(QStringLiteral("Rate Chart/Width")).toInt(), place.width());
    trigger(ID_VIEW_RATE_CHART);
    EXPECT_EQ(chart()->geometry(), place) << "the kept place, also when it was hidden at the end";

    // A place on no screen, or one whose title bar is on none (above the screen's
    // top, the place's middle on it), or a size that no screen holds, or values
    // that are no numbers, are not taken: it comes beside the frame.
    const std::vector<std::vector<std::pair<const char*, QVariant>>> spoilt = {
        {{"Left", -30000}},
        {{"Top", -60}},
        {{"Top", 0}},
        {{"Left", -99800}, {"Width", 200000}}, // centred on the screen, but wider than any
        {{"Width", 2000000000}},
        {{"Height", -5}},
        {{"Top", QStringLiteral("abc")}},
    };
    // The chart is visible whenever the loop reaches stop(): the trigger above showed it, and each
    // round waits for it. So it comes up by itself at the next start, and only its place is in
    // question.
    for (const auto& entries : spoilt) {
        SCOPED_TRACE(entries.front().first);
        // The program has to end before the settings are written, otherwise the place it keeps at
        // its end would replace the spoilt values.
        stop();
        {
            // The inner block destroys this object, and so writes its values out, before start()
            // reads them.
            QSettings settings;
            settings.beginGroup(QStringLiteral("Rate Chart"));
            settings.setValue(QStringLiteral("Left"), 40);
            settings.setValue(QStringLiteral("Top"), 40);
            settings.setValue(QStringLiteral("Width"), 320);
            settings.setValue(QStringLiteral("Height"), 180);
            // The entries overwrite a valid place of 320 x 180 at (40, 40), so just the named
            // values are bad. With Top -60 the chart spans rows -60 to 119: its middle, about row
            // 30, is on the screen, but its title bar is not. With Left -99800 and Width 200000
            // the middle is at column 200, so a test of the middle alone would accept it.
            for (const auto& [entry, value] : entries)
                settings.setValue(QString::fromLatin1(entry), value);
        }
        ASSERT_TRUE(start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return chart()->isVisible(); }));
        EXPECT_EQ(chart()->frameGeometry().left(), frame().frameGeometry().right() + 1);
        // The size falls back together with the position. A bad Left also discards the stored 320
        // x 180, though those two values are good.
        EXPECT_EQ(chart()->size(), QSize(kelm::shell::kRateChartWidth, kelm::shell::kRateChartHeight));
    }
}

TEST_F(ShellFrameTest, MessagePaneShowsTheHighlightedCommandsPromptThenReadyAgain)
{
    ASSERT_TRUE(start());
    QAction* open = frame().commandAction(ID_FILE_OPEN);
    // Sends the status tip event straight to the frame, so no menu has to be open for this check.
    open->showStatusText(&frame()); // what a menu does for its highlighted item
    EXPECT_EQ(frame().statusPane(0)->text().toStdString(), "기존 문서를 엽니다.");

    // The pointer resting on a tool bar button.
    QWidget* button = frame().toolBar()->widgetForAction(frame().commandAction(ID_FILE_SAVE));
    // The events are made by hand and sent directly, so the test does not depend on where the real
    // pointer is. sendEvent() returns after delivery, and the pane can be read at once.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(frame().statusPane(0)->text().toStdString(), "활성 문서를 저장합니다.");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(frame().statusPane(0)->text().toStdString(), "준비");
}

TEST_F(ShellFrameTest, LockPanesShowTheirNameWhileTheLockIsOn)
{
    ASSERT_TRUE(start());
    LockStates states;
    // The source captures states by reference, so assigning to it in the loop is all it takes to
    // press or release a lock. The real keyboard plays no part.
    frame().SetLockStateSource([&states] { return states; });
    struct Case
    {
        LockStates states;
        const char* caps;
        const char* num;
        const char* scroll;
    };
    // Each lock is on alone once, which would show two panes exchanged. The first case has all of
    // them off and the last all on.
    const Case cases[] = {
        {{false, false, false}, "", "", ""},        {{true, false, false}, "CAP", "", ""},
        {{false, true, false}, "", "NUM", ""},      {{false, false, true}, "", "", "SCRL"},
        {{true, true, true}, "CAP", "NUM", "SCRL"},
    };
    for (const auto& c : cases) {
        states = c.states;
        // The panes follow by themselves.
        const auto shown = [&] {
            return frame().statusPane(1)->text().toStdString() == c.caps &&
                   frame().statusPane(2)->text().toStdString() == c.num &&
                   frame().statusPane(3)->text().toStdString() == c.scroll;
        };
        (void)QTest::qWaitFor(shown, 60000);
        // The wait's result is dropped on purpose: after a timeout these checks still run and tell
        // which pane is wrong and what it shows.
        EXPECT_EQ(frame().statusPane(1)->text().toStdString(), c.caps);
        EXPECT_EQ(frame().statusPane(2)->text().toStdString(), c.num);
        EXPECT_EQ(frame().statusPane(3)->text().toStdString(), c.scroll);
    }
}

// Keys of the accelerator table that belong to commands nobody handles.
struct KeyCase
{
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// The first eight are two keys each for cut, copy, paste and undo, which a line edit may handle by
// itself. The accelerator table must take them first, although its commands do nothing.
const KeyCase kDeadKeys[] = {
    {"Ctrl+X", Qt::Key_X, Qt::ControlModifier},
    {"Ctrl+C", Qt::Key_C, Qt::ControlModifier},
    {"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
    {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier},
    {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier},
    {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier},
    {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier},
    {"Alt+Backspace", Qt::Key_Backspace, Qt::AltModifier},
    {"F6", Qt::Key_F6, Qt::NoModifier},
    {"Shift+F6", Qt::Key_F6, Qt::ShiftModifier},
};

TEST_F(ShellFrameTest, EditingKeysDoNothingInsideThePanelsEdits)
{
    ASSERT_TRUE(start());
    QLineEdit* length = edit(IDC_TRANSFER_LEN);
    ASSERT_NE(length, nullptr);
    for (const auto& c : kDeadKeys) {
        // The clipboard and the edit hold different texts so that every effect shows. A cut or
        // copy would turn "77" into "1234", a paste would put "77" into the edit, and an undo
        // would change "1234".
        QApplication::clipboard()->setText(QStringLiteral("77"));
        length->setFocus();
        length->clear();
        QTest::keyClicks(length, "1234");
        QTest::keyClick(length, Qt::Key_A, Qt::ControlModifier); // select all: not an accelerator
        // Without a selection, cut and copy would have nothing to act on, and the checks below
        // would pass for the wrong reason.
        ASSERT_EQ(length->selectedText(), "1234");
        // Cleared after the typing, so that only calls caused by the key under test are counted.
        driver.clear();

        QTest::keyClick(length, c.key, c.modifiers);
        processEvents();
        EXPECT_EQ(length->text().toStdString(), "1234") << c.name;
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "77") << c.name;
        EXPECT_TRUE(driver.calls().empty()) << c.name;
    }
    // A key outside the table still reaches the edit.
    QTest::keyClick(length, Qt::Key_Backspace);
    // The last round left all four digits selected, so one Backspace empties the edit. It also
    // shows that the dead keys did not disturb the selection.
    EXPECT_EQ(length->text().toStdString(), "");
}

TEST_F(ShellFrameTest, CtrlNInsideAnEditStartsANewDocument)
{
    ASSERT_TRUE(start());
    QLineEdit* length = edit(IDC_TRANSFER_LEN);
    length->setFocus();
    length->setText(QStringLiteral("800"));
    // Drops the OpenBoard call made by the start. The one counted below can then come only from
    // Ctrl+N.
    driver.clear();
    QTest::keyClick(length, Qt::Key_N, Qt::ControlModifier);
    processEvents();
    EXPECT_EQ(calls("OpenBoard("), 1);
    EXPECT_EQ(length->text().toStdString(), "1000000"); // the panel started afresh
}

// Runs the About box and hands it to inspect while it is open; returns DoModal's result.
int runAboutBox(const std::function<void(CAboutDlg&)>& inspect)
{
    // Must be queued before DoModal(), which does not return while the box is open. The timer
    // fires inside the box's own event loop, when the box is the active modal widget.
    QTimer::singleShot(0, [inspect] {
        auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // inspect has to close the box itself, since nothing else here does and DoModal() would go
        // on waiting.
        inspect(*box);
    });
    CAboutDlg box;
    return box.DoModal();
}

TEST_F(ShellFrameTest, AboutBoxShowsIconVersionCopyrightAndOk)
{
    ASSERT_TRUE(start());
    std::vector<std::string> texts;
    std::string caption;
    bool hasIcon = false;
    std::string button;
    const int result = runAboutBox([&](CAboutDlg& box) {
        caption = box.windowTitle().toStdString();
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (!label->pixmap().isNull())
                hasIcon = label->pixmap().size() == QSize(32, 32);
            else
                texts.push_back(label->text().toStdString());
        }
        auto* ok = box.findChild<QAbstractButton*>();
        button = ok ? ok->text().toStdString() : "";
        // Ends the box, and with it the wait in runAboutBox(). The result is therefore IDOK
        // through the button and not through Escape.
        if (ok)
            ok->click();
    });
    EXPECT_EQ(result, fw::IDOK);
    EXPECT_EQ(caption, "Kelm_Test 정보");
    EXPECT_TRUE(hasIcon);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Kelm_Test, Version 1.0(2014-03-21)");
    EXPECT_EQ(texts[1], kelm::res::kCopyrightNotice);
    EXPECT_EQ(button, "확인");
}

TEST_F(ShellFrameTest, AboutBoxEndsWithEscapeAndTheCloseBoxWhileThePanelsTimerRuns)
{
    ASSERT_TRUE(start());
    // Endless mode: every tick of the panel's timer resends while the board reports done.
    QTest::mouseClick(fw::controlWidget(view(), IDC_ENDLESS), Qt::LeftButton, {}, QPoint(5, 5));
    // If the click had not switched endless mode on, no tick would send and each round below would
    // sit out its full wait.
    ASSERT_EQ(view().m_bEndless, 1);

    // The run goes on between the rounds, so the second box opens over a panel that is still
    // sending.
    for (const bool escape : {true, false}) {
        driver.clear();
        int sendsWhileOpen = 0;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            (void)QTest::qWaitFor([&] { return calls("SendData(") >= 2; }, 60000);
            // Waiting inside the timer's callback keeps events running while the box is open. Two
            // sends after the clear show that the panel's timer keeps ticking under a modal box,
            // not just that one tick was still pending.
            sendsWhileOpen = calls("SendData(");
            if (escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
        });
        // Returns only once the box has closed, so the callback above has finished with the locals
        // it captured by reference.
        trigger(ID_APP_ABOUT);
        EXPECT_GE(sendsWhileOpen, 2) << (escape ? "Esc" : "close box");
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(ShellFrameTest, DriverThatCannotBeLoadedIsReportedOnceTheMainWindowExists)
{
    // Set before start(), because the failure is reported during the start.
    driverLoad = {false, "/nowhere/libpci_kelm.so",
                  "driver library /nowhere/libpci_kelm.so: cannot be loaded"};
    bool hadMainWindow = false;
    // This hook takes the place of the one that records the boxes, so it has to add each request
    // to messageBoxes itself. The main window is looked up at the moment of the call: after
    // start() it exists in any case, and a later look would prove nothing about the order.
    fw::setMessageBoxHook([&](const fw::MessageBoxRequest& request) {
        messageBoxes.push_back(request);
        hadMainWindow = fw::mainWindow() != nullptr;
        return fw::IDOK;
    });
    testing::internal::CaptureStderr();
    ASSERT_TRUE(start());
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("driver library /nowhere/libpci_kelm.so: cannot be loaded"), std::string::npos);
    ASSERT_FALSE(messageBoxes.empty());
    EXPECT_EQ(messageBoxes[0].text, "driver library /nowhere/libpci_kelm.so: cannot be loaded");
    EXPECT_TRUE(messageBoxes[0].fromApplication);
    EXPECT_TRUE(hadMainWindow);
}

TEST_F(ShellFrameTest, StartWithoutMemoryForTheTransferBufferSaysWhyInTheBoxAndOnTheConsole)
{
    // One byte less than the buffer needs, the smallest shortage that makes its allocation fail.
    kelm::limitTransferBuffers(TRANSFER_BUFFER_SIZE - 1);
    testing::internal::CaptureStderr();
    // The result is kept and checked further down. An ASSERT here could leave the test with stderr
    // still captured and the limit still on for the tests that follow.
    const bool started = start();
    const std::string console = testing::internal::GetCapturedStderr();
    kelm::limitTransferBuffers(SIZE_MAX);

    EXPECT_FALSE(started); // the program ends with status 1
    EXPECT_EQ(app->GetMainWnd(), nullptr);
    ASSERT_EQ(messageBoxes.size(), 1u);
    EXPECT_EQ(messageBoxes[0].text, "빈 문서를 만들지 못했습니다.\n"
                                    "The 64 MiB transfer buffer could not be allocated (not enough memory).");
    // The console gets the same message on one line: the program's name in front, and a space
    // where the box breaks the line.
    EXPECT_NE(console.find("Kelm_Test: 빈 문서를 만들지 못했습니다. The 64 MiB transfer buffer could not be "
                           "allocated (not enough memory).\n"),
              std::string::npos)
        << console;
    EXPECT_TRUE(driver.calls().empty()) << "no panel, no board";
}

TEST_F(ShellFrameTest, ExitClosesTheFrameAndThePanelResetsTheBoard)
{
    ASSERT_TRUE(start());
    // Leaves out the calls of the start, so the list compared below is exactly what the exit does,
    // in its order: the logic is closed before the board is reset.
    driver.clear();
    trigger(ID_APP_EXIT);
    processEvents();
    EXPECT_EQ(app->GetMainWnd(), nullptr);
    const std::vector<std::string> expected = {"CloseLogic(0) = 1", "InitBoard(0) = 1"};
    EXPECT_EQ(driver.calls(), expected);
    EXPECT_TRUE(messageBoxes.empty()); // no question: the document is never changed
}

TEST_F(ShellFrameTest, DisabledMenuItemsShowTheirPromptWhenHighlighted)
{
    ASSERT_TRUE(start());
    QMenuBar* bar = frame().menuBar();
    QAction* popup = bar->actions().at(1);
    QMenu* edit = popup->menu();
    // Opened with a real click, since the Down keys below need a visible menu that takes keyboard
    // input.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(popup).center());
    ASSERT_TRUE(QTest::qWaitFor([edit] { return edit->isVisible(); }));

    // Down the menu from the top: all four items are disabled.
    const struct
    {
        int command;
        const char* prompt;
    } steps[] = {
        {ID_EDIT_UNDO, "마지막 작업 실행을 취소합니다."},
        {ID_EDIT_CUT, "선택 영역을 잘라내어 클립보드에 넣습니다."},
        {ID_EDIT_COPY, "선택 영역을 복사하여 클립보드에 넣습니다."},
    };
    // The first Down selects Undo. The second passes over the separator and lands on Cut, so the
    // steps list commands only.
    for (const auto& step : steps) {
        QTest::keyClick(edit, Qt::Key_Down);
        EXPECT_EQ(edit->activeAction(), frame().commandAction(step.command)) << step.command;
        EXPECT_FALSE(frame().commandAction(step.command)->isEnabled()) << step.command;
        EXPECT_EQ(frame().statusPane(0)->text().toStdString(), step.prompt) << step.command;
    }

    edit->close();
    // The prompt may go a little after the menu closes, so the test waits for the ready text
    // instead of reading the pane once.
    EXPECT_TRUE(QTest::qWaitFor([this] { return frame().statusPane(0)->text() == QStringLiteral("준비"); }));
}

} // namespace
} // namespace kelm::test
