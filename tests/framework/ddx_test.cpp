// Data exchange between the five bound controls and their members, both ways,
// and the failure path of the unsigned 64-bit scan.
#include "tests/framework/form_fixture.h"

#include "fw/strings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace kelm::test {
namespace {

class Exchange : public FormFixture
{
protected:
    QLineEdit* edit(int id) const { return qobject_cast<QLineEdit*>(control(id)); }
    QString text(int id) const { return QString::fromStdString(view->GetDlgItem(id)->GetWindowText()); }
};

TEST_F(Exchange, MembersToControls)
{
    view->m_bEndless = 1;
    view->m_strFilePath = "/srv/패턴.bin";
    view->m_nSentBytes = (std::uint64_t{1} << 40) + 5;
    view->m_nFileLen = 18446744073709551615ull;
    view->m_nOutputSource = 1;
    EXPECT_TRUE(view->UpdateData(false));

    EXPECT_TRUE(qobject_cast<QCheckBox*>(control(IDC_ENDLESS))->isChecked());
    EXPECT_EQ(text(IDC_FILE_PATH), QString::fromUtf8("/srv/패턴.bin"));
    EXPECT_EQ(text(IDC_SENT_BYTES), "1099511627781");
    EXPECT_EQ(text(IDC_FILE_LEN), "18446744073709551615");
    EXPECT_EQ(qobject_cast<QComboBox*>(control(IDC_OUTPUT_SOURCE))->currentIndex(), 1);
    EXPECT_EQ(text(IDC_OUTPUT_SOURCE), "Logic Pat");
}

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
        EXPECT_EQ(view->m_bEndless, c.after) << c.member;
        EXPECT_EQ(box->checkState(), c.state) << c.member;
        view->UpdateData(true);
        EXPECT_EQ(view->m_bEndless, c.after) << c.member;
    }
}

TEST_F(Exchange, ControlsToMembers)
{
    QTest::mouseClick(control(IDC_ENDLESS), Qt::LeftButton);
    edit(IDC_FILE_PATH)->setText(QString::fromUtf8("/home/u/큰 파일.raw"));
    edit(IDC_SENT_BYTES)->setText("4294967296");
    edit(IDC_FILE_LEN)->setText("  42 bytes");
    view->GetDlgItem(IDC_OUTPUT_SOURCE)->SetCurSel(3);

    EXPECT_TRUE(view->UpdateData(true));
    EXPECT_EQ(view->m_bEndless, 1);
    EXPECT_EQ(view->m_strFilePath, "/home/u/큰 파일.raw");
    EXPECT_EQ(view->m_nSentBytes.load(), 4294967296ull);
    EXPECT_EQ(view->m_nFileLen, 42u);
    EXPECT_EQ(view->m_nOutputSource, 3);
    EXPECT_TRUE(messageBoxes.empty());

    view->GetDlgItem(IDC_OUTPUT_SOURCE)->SetCurSel(-1);
    EXPECT_TRUE(view->UpdateData(true));
    EXPECT_EQ(view->m_nOutputSource, -1);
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
        view->m_nFileLen = 999;
        edit(IDC_FILE_LEN)->setText(QString::fromStdString(c.text));
        EXPECT_EQ(view->UpdateData(true), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(view->m_nFileLen, c.ok ? c.value : 999u) << '"' << c.text << '"';
        EXPECT_EQ(messageBoxes.size(), c.ok ? 0u : 1u) << '"' << c.text << '"';
    }
}

TEST_F(Exchange, FailedScanWarnsSelectsTheEditAndSkipsTheRest)
{
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    view->GetDlgItem(IDC_SENT_BYTES)->EnableWindow(true); // a disabled edit cannot take the focus
    edit(IDC_SENT_BYTES)->setText("abc12");
    edit(IDC_FILE_LEN)->setText("55");
    view->GetDlgItem(IDC_OUTPUT_SOURCE)->SetCurSel(2);
    edit(IDC_FILE_PATH)->setText("/new/path");
    view->m_nSentBytes = 7;
    view->m_nFileLen = 8;
    view->m_nOutputSource = 1;

    EXPECT_FALSE(view->UpdateData(true));

    ASSERT_EQ(messageBoxes.size(), 1u);
    EXPECT_EQ(messageBoxes[0].text, "양의 정수를 입력하십시오.");
    EXPECT_EQ(messageBoxes[0].text, fw::LoadString(fw::AFX_IDP_PARSE_UINT));
    EXPECT_EQ(messageBoxes[0].caption, "Kelm_Test");
    EXPECT_EQ(messageBoxes[0].type, fw::MB_OK | fw::MB_ICONWARNING);
    EXPECT_TRUE(messageBoxes[0].fromApplication);

    EXPECT_EQ(QApplication::focusWidget(), control(IDC_SENT_BYTES));
    EXPECT_EQ(edit(IDC_SENT_BYTES)->selectedText(), "abc12");

    EXPECT_EQ(view->m_strFilePath, "/new/path"); // before the failure: taken
    EXPECT_EQ(view->m_nSentBytes.load(), 7u);    // the failed one keeps its value
    EXPECT_EQ(view->m_nFileLen, 8u);             // after it: skipped
    EXPECT_EQ(view->m_nOutputSource, 1);
}

TEST_F(Exchange, WritingTheSameTextLeavesTheEditAlone)
{
    view->m_strFilePath = "/same";
    view->UpdateData(false);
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
    view.m_bEndless = 9;
    EXPECT_TRUE(view.UpdateData(false));
    EXPECT_TRUE(view.UpdateData(true));
    EXPECT_EQ(view.m_bEndless, 9);
}

} // namespace
} // namespace kelm::test
