// Data exchange on Qt's widgets: the check box's three states, the unsigned
// 64-bit scan, an edit left alone. Both ways and the failure path on every
// backend are in the framework's contract.
#include "tests/framework/form_fixture.h"

#include "fw/strings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace kelm::test {
namespace {

// Moves values between a view's members and its Qt widgets with UpdateData: false writes the
// members out, true reads the widgets back. The tests set one side, run the exchange and check the
// other, along with the return value and the message boxes the fixture records. The last test uses
// a bare TestView, since the fixture always makes a window.
class Exchange : public FormFixture
{
protected:
    QLineEdit* edit(int id) const { return qobject_cast<QLineEdit*>(control(id)); }
    QString text(int id) const { return QString::fromStdString(view->GetDlgItem(id)->GetWindowText()); }
};

TEST_F(Exchange, InitialUpdateWritesTheMembers)
{
    view->OnInitialUpdate();
    EXPECT_FALSE(qobject_cast<QCheckBox*>(control(IDC_ENDLESS))->isChecked());
    EXPECT_EQ(text(IDC_FILE_PATH), "");
    EXPECT_EQ(text(IDC_SENT_BYTES), "0");
    EXPECT_EQ(text(IDC_FILE_LEN), "0");
    EXPECT_EQ(text(IDC_OUTPUT_SOURCE), "Logic Pat");
}

TEST_F(Exchange, CheckValuesOutsideZeroToTwoBecomeZero)
{
    struct Case
    {
        std::int32_t member;
        std::int32_t after;
        Qt::CheckState state;
    };
    const Case cases[] = {
        {0, 0, Qt::Unchecked}, {1, 1, Qt::Checked},    {2, 2, Qt::PartiallyChecked},
        {5, 0, Qt::Unchecked}, {-1, 0, Qt::Unchecked},
    };
    auto* box = qobject_cast<QCheckBox*>(control(IDC_ENDLESS));
    for (const Case& c : cases) {
        box->setChecked(c.member == 0); // something else first
        view->m_bEndless = c.member;
        view->UpdateData(false);
        // Writing out corrects the member as well as the box: 5 is already 0 here, before anything
        // has been read back.
        EXPECT_EQ(view->m_bEndless, c.after) << c.member;
        EXPECT_EQ(box->checkState(), c.state) << c.member;
        view->UpdateData(true);
        EXPECT_EQ(view->m_bEndless, c.after) << c.member;
    }
}

TEST_F(Exchange, UnsignedScanReadsAsFormattedInputDoes)
{
    struct Case
    {
        std::string text;
        bool ok;
        std::uint64_t value;
    };
    const std::string blanks62(62, ' ');
    // The scan is decimal and stops at the first character that does not fit, so "0x1F" gives 0
    // and "12abc" gives 12. A minus sign wraps around: -1 becomes 2^64 - 1. With 62 blanks before
    // "57" the 63rd character is the 5 and the 7 is cut off; with 63 blanks no digit is reached
    // and the scan fails.
    const Case cases[] = {
        {"0", true, 0},
        {"123", true, 123},
        {" \t 77", true, 77},
        {"+9", true, 9},
        {"-1", true, 18446744073709551615ull},
        {"12abc", true, 12},
        {"18446744073709551615", true, 18446744073709551615ull},
        {"0x1F", true, 0},
        {blanks62 + "57", true, 5}, // only the first 63 characters are read
        {"", false, 0},
        {"   ", false, 0},
        {"abc", false, 0},
        {"-", false, 0},
        {"+ 5", false, 0},
        {blanks62 + " 5", false, 0},
    };
    view->UpdateData(false); // 1015 reads "0"
    for (const Case& c : cases) {
        messageBoxes.clear();
        // A marker no case yields, so a failed scan can be seen to leave the member as it was.
        view->m_nFileLen = 999;
        edit(IDC_FILE_LEN)->setText(QString::fromStdString(c.text));
        EXPECT_EQ(view->UpdateData(true), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(view->m_nFileLen, c.ok ? c.value : 999u) << '"' << c.text << '"';
        EXPECT_EQ(messageBoxes.size(), c.ok ? 0u : 1u) << '"' << c.text << '"';
    }
}

TEST_F(Exchange, WritingTheSameTextLeavesTheEditAlone)
{
    view->m_strFilePath = "/same";
    view->UpdateData(false);
    // Setting a QLineEdit's text drops its selection, so "sa" still being selected after the
    // second write shows that the equal text was not set again.
    edit(IDC_FILE_PATH)->setSelection(1, 2);
    view->UpdateData(false);
    EXPECT_EQ(edit(IDC_FILE_PATH)->selectedText(), "sa");

    view->m_strFilePath = "/other";
    view->UpdateData(false);
    EXPECT_EQ(text(IDC_FILE_PATH), "/other");
    EXPECT_FALSE(edit(IDC_FILE_PATH)->hasSelectedText());
}

TEST(ExchangeWithoutWindow, DoesNothingAndSucceeds)
{
    TestView view;
    // 9 is outside 0 to 2 and would become 0 if the exchange ran.
    view.m_bEndless = 9;
    EXPECT_TRUE(view.UpdateData(false));
    EXPECT_TRUE(view.UpdateData(true));
    EXPECT_EQ(view.m_bEndless, 9);
}

} // namespace
} // namespace kelm::test
