// The form's drop-down combo boxes: typing into the field clears the selection
// until a row is picked from the list, as on Windows; the typed text never
// selects a row.
#include "tests/framework/form_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace kelm::test {
namespace {

class ComboTyping : public FormFixture
{
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        box = qobject_cast<QComboBox*>(control(IDC_DATA_TYPE));
        ASSERT_NE(box, nullptr);
        field = box->lineEdit();
        combo = view->GetDlgItem(IDC_DATA_TYPE);
        combo->SetCurSel(0);
        // The field must really hold the focus for leaving it to mean anything.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return field->hasFocus(); }));
    }

    QComboBox* box = nullptr;
    QLineEdit* field = nullptr;
    fw::CWnd* combo = nullptr;
};

TEST_F(ComboTyping, TextOfAnItemTypedAndLeftSelectsNoRow)
{
    // "File" is row 5 of the list.
    field->selectAll();
    QTest::keyClicks(field, "File");
    EXPECT_EQ(combo->GetCurSel(), fw::CB_ERR);
    QTest::keyClick(field, Qt::Key_Tab); // the field loses the focus
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(combo->GetCurSel(), fw::CB_ERR);
    EXPECT_EQ(combo->GetWindowText(), "File");
}

TEST_F(ComboTyping, FirstKeyClearsTheSelectionAndKeepsTheTextAndTheCursor)
{
    field->setCursorPosition(2);
    QTest::keyClicks(field, "x");
    EXPECT_EQ(combo->GetCurSel(), fw::CB_ERR);
    EXPECT_EQ(combo->GetWindowText(), "32xBit Inc.");
    QTest::keyClicks(field, "y");
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(combo->GetWindowText(), "32Bit Inc.");
    EXPECT_EQ(combo->GetCurSel(), fw::CB_ERR); // the text of row 0, but not picked
}

TEST_F(ComboTyping, RowPickedFromTheListIsSelectedAgain)
{
    field->selectAll();
    QTest::keyClicks(field, "zz");
    ASSERT_EQ(combo->GetCurSel(), fw::CB_ERR);

    box->showPopup();
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }));
    const QRect row = list->visualRect(box->model()->index(3, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); }));
    EXPECT_EQ(combo->GetCurSel(), 3);
    EXPECT_EQ(combo->GetWindowText(), "Fill 0xff");

    // The program's own selection is no typing.
    combo->SetCurSel(1);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(combo->GetWindowText(), "16Bit Inc.");
}

} // namespace
} // namespace kelm::test
