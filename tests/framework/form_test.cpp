// The panel's form as built from template 101: geometry, kinds, captions,
// states, combo boxes, edits, tab order and the keys the form ignores.
#include "core/patterns.h"
#include "tests/framework/form_fixture.h"

#include "fw/dialog_template.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace kelm::test {
namespace {

// Compares the built Qt form with the dialog template it comes from, then drives it with keys and
// through the CWnd interface. The template is the source of most expected values: its rows are
// scaled by the font's base units and matched one by one with the widgets, so both lists have to
// be in the same order. Many checks look at a control twice, once as a Qt widget and once as the
// CWnd that GetDlgItem returns, because both have to show the same state. The key tests need an
// active window, as focus does not move reliably without one.
const fw::DialogTemplate& formTemplate()
{
    const fw::DialogTemplate* t = fw::findDialogTemplate(IDD_KELM_TEST_FORM);
    EXPECT_NE(t, nullptr);
    return *t;
}

// The result is in template order, so the widget at index i belongs to row i of the template's
// controls.
std::vector<QWidget*> widgetsInOrder(const TestView& view)
{
    return fw::templateWidgets(view);
}

TEST(DialogUnits, BaseUnitsFollowTheFontAsWindowsComputesThem)
{
    QFont font = QApplication::font();
    font.setPointSize(9);
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QSize units = fw::dialogBaseUnits(font);
    // The average width of the 52 letters, rounded to the nearest pixel in whole numbers: 338
    // pixels give 338/26 = 13, then (13 + 1)/2 = 7 for an average of 6.5.
    EXPECT_EQ(units.width(), (letters / 26 + 1) / 2);
    EXPECT_EQ(units.height(), metrics.height());
    EXPECT_EQ(fw::dialogFont(formTemplate()).family(), font.family());
    EXPECT_EQ(fw::dialogFont(formTemplate()).pointSize(), 9);
}

TEST(DialogUnits, MapDialogRectScalesAndRounds)
{
    struct Case
    {
        QSize units;
        QRect dialog;
        QRect pixels;
    };
    // Horizontal values are scaled by the unit width over 4, vertical ones by the unit height over
    // 8. Position and size are each rounded on their own: in the second row x is 12*7/4 = 21 and
    // the width is 60*7/4 = 105.
    const Case cases[] = {
        {{6, 13}, {0, 0, 406, 270}, {0, 0, 609, 439}},  // 406*6/4 = 609; 270*13/8 = 438.75
        {{7, 15}, {12, 18, 60, 14}, {21, 34, 105, 26}}, // 33.75 -> 34; 26.25 -> 26
        {{8, 16}, {1, 1, 2, 3}, {2, 2, 4, 6}},          // 1*8/4 = 2; 3*16/8 = 6
        {{6, 12}, {1, 1, 1, 1}, {2, 2, 2, 2}},          // 1.5 rounds up
    };
    for (const Case& c : cases)
        EXPECT_EQ(fw::mapDialogRect(c.units, c.dialog), c.pixels) << c.dialog.x() << "," << c.dialog.y();
}

class Form : public FormFixture
{
};

TEST_F(Form, EveryControlSitsWhereTheTemplatePutsIt)
{
    const fw::DialogTemplate& t = formTemplate();
    const QSize units = fw::dialogBaseUnits(fw::dialogFont(t));
    // The form's size in dialog units. With base units of 6 by 13 it would be 609 by 439 pixels.
    EXPECT_EQ(fw::formSizePixels(*view), fw::mapDialogRect(units, QRect(0, 0, 406, 270)).size());
    EXPECT_EQ(fw::formWidget(*view)->size(), fw::formSizePixels(*view));

    const std::vector<QWidget*> widgets = widgetsInOrder(*view);
    ASSERT_EQ(widgets.size(), 50u);
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const fw::ControlTemplate& c = t.controls[i];
        const QRect expected = fw::mapDialogRect(units, QRect(c.x, c.y, c.cx, c.cy));
        const QRect actual = widgets[i]->geometry();
        EXPECT_EQ(actual.topLeft(), expected.topLeft()) << "row " << i + 1;
        EXPECT_EQ(actual.width(), expected.width()) << "row " << i + 1;
        // A combo box's height in the template includes its dropped list, while the widget is only
        // the closed field, so the template's height is an upper limit.
        if (c.kind == fw::ControlKind::ComboBox)
            EXPECT_LE(actual.height(), expected.height()) << "row " << i + 1; // the list drops below
        else
            EXPECT_EQ(actual.height(), expected.height()) << "row " << i + 1;
    }
}

TEST_F(Form, KindsCaptionsAndStatesComeFromTheTemplate)
{
    const fw::DialogTemplate& t = formTemplate();
    const std::vector<QWidget*> widgets = widgetsInOrder(*view);
    // Widgets are looked up by row below, so the counts have to match before the loop starts.
    ASSERT_EQ(widgets.size(), t.controls.size());
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const fw::ControlTemplate& c = t.controls[i];
        QWidget* w = widgets[i];
        // A row may have no caption at all, which counts as an empty one.
        const QString caption = QString::fromUtf8(c.caption ? c.caption : "");
        SCOPED_TRACE("row " + std::to_string(i + 1));
        switch (c.kind) {
        case fw::ControlKind::Static: {
            auto* label = qobject_cast<QLabel*>(w);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), caption);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            // Only the horizontal part of the alignment is compared. A static that is not centred
            // is expected on the left.
            EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask,
                      (c.style & 0xF) == fw::SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft);
            break;
        }
        case fw::ControlKind::GroupBox: {
            auto* group = qobject_cast<QGroupBox*>(w);
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->title(), caption);
            EXPECT_TRUE(group->children().size() <= 2u); // a frame, not a container of controls
            break;
        }
        case fw::ControlKind::PushButton: {
            auto* button = qobject_cast<QPushButton*>(w);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), caption);
            // Inside a QDialog, Enter presses a default or auto-default button. Both have to be
            // off for the form to ignore that key.
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
            break;
        }
        case fw::ControlKind::AutoCheckBox: {
            auto* box = qobject_cast<QCheckBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), caption);
            EXPECT_FALSE(box->isChecked());
            break;
        }
        case fw::ControlKind::ComboBox: {
            auto* combo = qobject_cast<QComboBox*>(w);
            ASSERT_NE(combo, nullptr);
            EXPECT_TRUE(combo->isEditable());
            // Without this policy, Enter in the field would add the typed text to the list and
            // shift what the indexes mean.
            EXPECT_EQ(combo->insertPolicy(), QComboBox::NoInsert);
            break;
        }
        case fw::ControlKind::Edit:
            ASSERT_NE(qobject_cast<QLineEdit*>(w), nullptr);
            break;
        case fw::ControlKind::ListView:
            ADD_FAILURE() << "the panel's form has no list";
            break;
        }
        // A Qt widget counts as visible only while its window is shown too, so this relies on the
        // fixture having shown it.
        EXPECT_EQ(w->isVisible(), (c.style & fw::WS_VISIBLE) != 0);
        EXPECT_EQ(w->isEnabled(), (c.style & fw::WS_DISABLED) == 0);
        // Rows numbered -1 cannot be asked for by number: GetDlgItem gives nothing for -1, so only
        // their widgets are checked.
        if (c.id != -1) {
            fw::CWnd* wnd = view->GetDlgItem(c.id);
            ASSERT_NE(wnd, nullptr);
            EXPECT_EQ(wnd->GetDlgCtrlID(), c.id);
            EXPECT_EQ(fw::controlWidget(*view, c.id), w);
            EXPECT_EQ(wnd->IsWindowVisible(), w->isVisible());
            EXPECT_EQ(wnd->IsWindowEnabled(), w->isEnabled());
            EXPECT_EQ(wnd->GetWindowText(), caption.toStdString());
        }
    }
}

TEST_F(Form, ControlsAnswerByNumberAndUnknownNumbersGiveNothing)
{
    for (int id : {-1, 0, 999, 1024, 1032, 12345})
        EXPECT_EQ(view->GetDlgItem(id), nullptr) << id;
    fw::CWnd* button = view->GetDlgItem(IDC_RUN);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(view->GetDlgItem(IDC_RUN), button); // the same object every time

    // The return value is the former state, true for disabled, and does not tell whether the call
    // worked.
    EXPECT_FALSE(button->EnableWindow(false)); // was enabled
    EXPECT_FALSE(control(IDC_RUN)->isEnabled());
    EXPECT_TRUE(button->EnableWindow(true)); // was disabled
    EXPECT_TRUE(control(IDC_RUN)->isEnabled());

    fw::CWnd* edit = view->GetDlgItem(IDC_FILE_PATH);
    // Text crosses this interface as UTF-8. The Korean letters show that it survives the way into
    // Qt's strings and back.
    edit->SetWindowText("/data/파일.bin");
    EXPECT_EQ(qobject_cast<QLineEdit*>(control(IDC_FILE_PATH))->text(), QString::fromUtf8("/data/파일.bin"));
    EXPECT_EQ(edit->GetWindowText(), "/data/파일.bin");

    fw::CWnd* hidden = view->GetDlgItem(IDC_GET_BUF_DATA);
    hidden->EnableWindow(true);
    EXPECT_TRUE(hidden->IsWindowEnabled());
    EXPECT_FALSE(hidden->IsWindowVisible()); // enabling does not show it
}

// The pattern lists hold the table of patterns' labels in row order: all of its
// rows for "Gen. Data", those it marks for "Send Manual".
TEST_F(Form, ComboBoxesHoldTheirItemsInOrderWithNothingSelected)
{
    // Only this list is fixed here. The two pattern lists are filled below from the table, so a
    // new pattern needs no change in this test.
    std::map<int, QStringList> expected = {{IDC_OUTPUT_SOURCE, {"PC", "Logic Pat", "Out_addr", "All 0's"}}};
    for (int row = 0; row < kelm::kPatternRowCount; ++row) {
        const kelm::TestPattern* pattern = kelm::patternAtRow(row);
        ASSERT_NE(pattern, nullptr) << row;
        expected[IDC_DATA_TYPE] << QString::fromUtf8(pattern->label);
        if (pattern->manual)
            expected[IDC_MANUAL_TYPE] << QString::fromUtf8(pattern->label);
    }
    for (const auto& [id, items] : expected) {
        auto* combo = qobject_cast<QComboBox*>(control(id));
        ASSERT_NE(combo, nullptr);
        QStringList actual;
        for (int i = 0; i < combo->count(); ++i)
            actual << combo->itemText(i);
        EXPECT_EQ(actual, items) << id;
        fw::CWnd* wnd = view->GetDlgItem(id);
        EXPECT_EQ(wnd->GetCurSel(), fw::CB_ERR) << id;
        // SetCurSel returns the index it selected. For the four output sources the last one is 3,
        // reading "All 0's"; index 4 is past the end, returns CB_ERR and clears both the selection
        // and the text.
        EXPECT_EQ(wnd->SetCurSel(static_cast<int>(items.size()) - 1), static_cast<int>(items.size()) - 1);
        EXPECT_EQ(wnd->GetCurSel(), static_cast<int>(items.size()) - 1);
        EXPECT_EQ(wnd->GetWindowText(), items.last().toStdString());
        EXPECT_EQ(wnd->SetCurSel(static_cast<int>(items.size())), fw::CB_ERR);
        EXPECT_EQ(wnd->GetCurSel(), fw::CB_ERR);
        EXPECT_EQ(wnd->GetWindowText(), "");
    }
}

TEST_F(Form, TypedComboTextIsNeverReadAsTheIndex)
{
    fw::CWnd* combo = view->GetDlgItem(IDC_DATA_TYPE);
    // Begins with a selected item, so that the typing has a selection to clear.
    combo->SetCurSel(0);
    auto* field = qobject_cast<QComboBox*>(control(IDC_DATA_TYPE))->lineEdit();
    field->setFocus();
    // With everything selected, "File" replaces the item's text. Enter must then neither change
    // the text nor pick an item, so the "x" lands behind it and gives "Filex".
    field->selectAll();
    QTest::keyClicks(field, "File");
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, "x");
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(combo->GetWindowText(), "Filex");
    EXPECT_EQ(combo->GetCurSel(), fw::CB_ERR); // typing cleared the selection
}

TEST_F(Form, HexLengthEditsAreRightAlignedUpperCase)
{
    for (int id : {IDC_TRANSFER_LEN, IDC_MANUAL_LEN}) {
        auto* edit = qobject_cast<QLineEdit*>(control(id));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight) << id;
        edit->clear();
        QTest::keyClicks(edit, "1a");
        EXPECT_EQ(edit->text(), "1A") << id;
        // Typing in the middle keeps the cursor where the letter went.
        edit->setCursorPosition(1);
        QTest::keyClicks(edit, "b");
        EXPECT_EQ(edit->text(), "1BA") << id;
        // From "1A" with the cursor at 1, the letter goes in at 1 and the cursor moves to 2.
        // Setting the whole text anew to change its case would have left it at the end, at 3.
        EXPECT_EQ(edit->cursorPosition(), 2) << id;
    }
    // The counterpart: these edits keep the letters as typed and stay on the left.
    for (int id : {IDC_FILE_PATH, IDC_DMA_SIZE}) {
        auto* edit = qobject_cast<QLineEdit*>(control(id));
        EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft) << id;
        edit->clear();
        QTest::keyClicks(edit, "1a");
        EXPECT_EQ(edit->text(), "1a") << id;
    }
    auto* path = qobject_cast<QLineEdit*>(control(IDC_FILE_PATH));
    // Longer than the 32767 characters a QLineEdit takes by default, so the text would be cut if
    // that limit had been left in place.
    const QString longPath(40000, 'p');
    path->setText(longPath);
    EXPECT_EQ(path->text(), longPath); // no length limit
}

TEST_F(Form, TabVisitsShownEnabledTabStopsInTableOrderAndWraps)
{
    std::vector<int> expected;
    for (const fw::ControlTemplate& c : formTemplate().controls) {
        // All three conditions count: a control that is hidden or disabled is skipped even if it
        // is marked as a tab stop.
        if ((c.style & fw::WS_TABSTOP) && (c.style & fw::WS_VISIBLE) && !(c.style & fw::WS_DISABLED))
            expected.push_back(c.id);
    }
    ASSERT_EQ(expected.size(), 19u);

    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    control(expected.front())->setFocus(Qt::TabFocusReason);

    // Gives the number of the control that has the focus, also when the focus is on a widget
    // inside it, or 0 when no numbered control has it.
    auto focusedId = [this]() {
        QWidget* focus = QApplication::focusWidget();
        for (const fw::ControlTemplate& c : formTemplate().controls) {
            QWidget* w = c.id == -1 ? nullptr : control(c.id);
            if (w && (w == focus || w->isAncestorOf(focus)))
                return c.id;
        }
        return 0;
    };
    // The starting control plus one entry for each Tab: 19 stops make 20 entries, and the last has
    // to be the first control again.
    std::vector<int> visited{focusedId()};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(focusedId());
    }
    std::vector<int> wrapped = expected;
    wrapped.push_back(expected.front());
    EXPECT_EQ(visited, wrapped);

    // The focus is back on the first stop, so one step backwards has to wrap to the last.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focusedId(), expected.back());
}

TEST(FormKeys, EnterAndEscDoNothing)
{
    std::vector<fw::MessageBoxRequest> boxes;
    TestView view;
    QDialog dialog; // a dialog around the form would close on a key that got through
    auto* layout = new QVBoxLayout(&dialog);
    // The dialog becomes the parent of the view's window. It is declared after the view and so
    // destroyed first, which takes the window down while the view still exists.
    layout->addWidget(fw::createViewWindow(view, &dialog));
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    // One control of each kind that takes keys: a button, an edit, a combo box and a check box.
    for (int id : {IDC_INIT_BOARD, IDC_TRANSFER_LEN, IDC_DATA_TYPE, IDC_ENDLESS}) {
        QWidget* w = fw::controlWidget(view, id);
        w->setFocus();
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(target, key);
        EXPECT_TRUE(dialog.isVisible()) << id;
        // Accepting the dialog would set the result to 1. Rejecting it leaves 0, so a key that got
        // through as Esc shows only in the visibility check above.
        EXPECT_EQ(dialog.result(), 0) << id;
    }
    // Enter must not have pressed the button or toggled the check box either, as a click would
    // have been recorded here.
    EXPECT_TRUE(view.events.empty());
}

} // namespace
} // namespace kelm::test
