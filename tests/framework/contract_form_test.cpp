// The framework's contract on a form in a window, on every backend: data
// exchange, dispatch from the controls, timers, messages posted on the
// user-interface thread, the view's message box, and a window that is gone.
// Written against fw:: and the tests' form host alone.
#include "tests/framework/test_view.h"
#include "tests/support/form_host.h"

#include "fw/app.h"
#include "fw/strings.h"

#include <algorithm>
#include <memory>

namespace kelm::test {
namespace {

using Events = std::vector<std::string>;

std::size_t countOf(const Events& events, const std::string& what)
{
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), what));
}

// A TestView in a shown window, every message box recorded and answered OK.
class FormContract : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fw::setMessageBoxHook([this](const fw::MessageBoxRequest& request) {
            messageBoxes.push_back(request);
            return int(fw::IDOK);
        });
        view = std::make_unique<TestView>();
        host = std::make_unique<FormHost>(*view);
        ASSERT_TRUE(host->hasWindow());
    }

    void TearDown() override
    {
        host.reset();
        view.reset();
        fw::setMessageBoxHook({});
    }

    fw::CWnd* item(int id) const { return view->GetDlgItem(id); }

    std::unique_ptr<TestView> view;
    std::unique_ptr<FormHost> host;
    std::vector<fw::MessageBoxRequest> messageBoxes;
};

using ExchangeContract = FormContract;

TEST_F(ExchangeContract, MembersToControls)
{
    view->m_bEndless = 1;
    view->m_strFilePath = "/srv/패턴.bin";
    view->m_nSentBytes = (std::uint64_t{1} << 40) + 5;
    view->m_nFileLen = 18446744073709551615ull;
    view->m_nOutputSource = 1;
    EXPECT_TRUE(view->UpdateData(false));

    EXPECT_EQ(item(IDC_ENDLESS)->GetCheck(), 1);
    EXPECT_EQ(host->text(IDC_FILE_PATH), "/srv/패턴.bin");
    EXPECT_EQ(host->text(IDC_SENT_BYTES), "1099511627781");
    EXPECT_EQ(host->text(IDC_FILE_LEN), "18446744073709551615");
    EXPECT_EQ(item(IDC_OUTPUT_SOURCE)->GetCurSel(), 1);
    EXPECT_EQ(host->text(IDC_OUTPUT_SOURCE), "Logic Pat");
}

TEST_F(ExchangeContract, ControlsToMembers)
{
    host->click(IDC_ENDLESS);
    host->setText(IDC_FILE_PATH, "D:\\큰 파일.raw");
    host->setText(IDC_SENT_BYTES, "4294967296");
    host->setText(IDC_FILE_LEN, "  42 bytes");
    item(IDC_OUTPUT_SOURCE)->SetCurSel(3);

    EXPECT_TRUE(view->UpdateData(true));
    EXPECT_EQ(view->m_bEndless, 1);
    EXPECT_EQ(view->m_strFilePath, "D:\\큰 파일.raw");
    EXPECT_EQ(view->m_nSentBytes.load(), 4294967296ull);
    EXPECT_EQ(view->m_nFileLen, 42u);
    EXPECT_EQ(view->m_nOutputSource, 3);

    host->click(IDC_ENDLESS);
    item(IDC_OUTPUT_SOURCE)->SetCurSel(-1);
    EXPECT_TRUE(view->UpdateData(true));
    EXPECT_EQ(view->m_bEndless, 0);
    EXPECT_EQ(view->m_nOutputSource, -1);
    EXPECT_TRUE(messageBoxes.empty());
}

TEST_F(ExchangeContract, AFailedScanWarnsSelectsTheEditAndSkipsTheRest)
{
    ASSERT_TRUE(host->activate());
    item(IDC_SENT_BYTES)->EnableWindow(true); // a disabled edit cannot take the focus
    host->setText(IDC_FILE_PATH, "/new/path");
    host->setText(IDC_SENT_BYTES, "abc12");
    host->setText(IDC_FILE_LEN, "55");
    item(IDC_OUTPUT_SOURCE)->SetCurSel(2);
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

    EXPECT_TRUE(host->hasFocus(IDC_SENT_BYTES));
    EXPECT_EQ(host->selection(IDC_SENT_BYTES), (std::pair<int, int>{0, 5}));

    EXPECT_EQ(view->m_strFilePath, "/new/path"); // before the failure: taken
    EXPECT_EQ(view->m_nSentBytes.load(), 7u);    // the failed one keeps its value
    EXPECT_EQ(view->m_nFileLen, 8u);             // after it: skipped
    EXPECT_EQ(view->m_nOutputSource, 1);
}

using DispatchContract = FormContract;

TEST_F(DispatchContract, ClicksReachTheFirstMatchingEntryAfterTheCheckBoxToggled)
{
    host->click(IDC_INIT_BOARD);
    host->click(IDC_SEND_DATA);
    host->click(IDC_CHECK_COMPLETION); // no entry
    host->click(IDC_ENDLESS);
    host->click(IDC_ENDLESS);
    EXPECT_EQ(view->events, (Events{"click 1000", "send data", "click 1009 check 1", "click 1009 check 0"}));
}

TEST_F(DispatchContract, OnWndMsgReportsWhetherAnEntryTookTheMessage)
{
    fw::LRESULT result = -1;
    EXPECT_TRUE(view->OnWndMsg(WM_TEST_PRIVATE, 0, 0, 3, 4, result));
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(view->OnWndMsg(fw::WM_COMMAND, fw::BN_CLICKED, IDC_RUN, 0, 0, result));
    EXPECT_FALSE(view->OnWndMsg(fw::WM_USER + 9, 0, 0, 0, 0, result));
    EXPECT_EQ(view->events, (Events{"message 3 4"}));
}

TEST_F(DispatchContract, TimersTickThroughTheMessageMapUntilKilled)
{
    EXPECT_EQ(view->SetTimer(7, 20), 7u);
    ASSERT_TRUE(pumpUntil([&] { return countOf(view->events, "timer 7") >= 3; }));
    EXPECT_EQ(view->events[0], "timer 7");
    EXPECT_TRUE(view->KillTimer(7));
    EXPECT_FALSE(view->KillTimer(7));
    const std::size_t ticks = view->events.size();
    pumpFor(100);
    EXPECT_EQ(view->events.size(), ticks);
}

TEST_F(DispatchContract, PostedMessagesArriveInOrderThroughTheMessageMap)
{
    const fw::HWND hwnd = view->GetSafeHwnd();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(fw::PostMessage(hwnd, WM_TEST_PRIVATE, 1, 2));
    EXPECT_TRUE(fw::PostMessage(hwnd, fw::WM_COMMAND, IDC_INIT_BOARD, 0)); // BN_CLICKED in the high word
    EXPECT_TRUE(fw::PostMessage(hwnd, fw::WM_TIMER, 9, 0));
    EXPECT_TRUE(fw::PostMessage(hwnd, fw::WM_USER + 9, 0, 0)); // nobody handles it
    EXPECT_TRUE(fw::PostMessage(hwnd, WM_TEST_PRIVATE, 3, 4)); // so that its turn has passed
    EXPECT_TRUE(view->events.empty());                         // queued, not sent
    ASSERT_TRUE(pumpUntil([&] { return view->events.size() >= 4; }));
    EXPECT_EQ(view->events, (Events{"message 1 2", "click 1000", "timer 9", "message 3 4"}));
    EXPECT_FALSE(fw::PostMessage(nullptr, WM_TEST_PRIVATE, 0, 0));
}

TEST_F(DispatchContract, AWindowThatIsGoneTakesNothingAndTheViewForgetsIt)
{
    const fw::HWND hwnd = view->GetSafeHwnd();
    view->SetTimer(7, 10);
    EXPECT_TRUE(fw::PostMessage(hwnd, WM_TEST_PRIVATE, 1, 1)); // still queued when the window goes
    fw::CWnd* edit = item(IDC_FILE_PATH);
    host->destroyWindow();

    EXPECT_EQ(view->GetSafeHwnd(), nullptr);
    EXPECT_EQ(item(IDC_FILE_PATH), nullptr);
    EXPECT_FALSE(fw::PostMessage(hwnd, WM_TEST_PRIVATE, 2, 2));
    EXPECT_EQ(view->SetTimer(8, 10), 0u);
    edit->SetWindowText("x"); // a pointer kept from before does nothing
    EXPECT_EQ(edit->GetWindowText(), "");
    EXPECT_TRUE(view->UpdateData(true)); // nothing to exchange
    pumpFor(50);
    EXPECT_TRUE(view->events.empty());

    // A new window for the same view gets a new handle.
    ASSERT_TRUE(host->createWindow());
    ASSERT_NE(view->GetSafeHwnd(), nullptr);
    EXPECT_NE(view->GetSafeHwnd(), hwnd);
    EXPECT_EQ(item(IDC_FILE_PATH), edit);
}

// The view's box has the application's title and no icon of its own; the
// application's warns.
using MessageBoxContract = FormContract;

TEST_F(MessageBoxContract, TheViewsAndTheApplications)
{
    EXPECT_EQ(view->MessageBox("Could not open the device"), fw::IDOK);
    EXPECT_EQ(fw::AfxMessageBox("Device Not Ready."), fw::IDOK);
    view->MessageBox("text", "Own caption");
    ASSERT_EQ(messageBoxes.size(), 3u);
    EXPECT_EQ(messageBoxes[0].text, "Could not open the device");
    EXPECT_EQ(messageBoxes[0].caption, "Kelm_Test");
    EXPECT_EQ(messageBoxes[0].type, fw::MB_OK);
    EXPECT_FALSE(messageBoxes[0].fromApplication);
    EXPECT_EQ(messageBoxes[1].text, "Device Not Ready.");
    EXPECT_EQ(messageBoxes[1].caption, "Kelm_Test");
    EXPECT_EQ(messageBoxes[1].type, fw::MB_OK | fw::MB_ICONWARNING);
    EXPECT_TRUE(messageBoxes[1].fromApplication);
    EXPECT_EQ(messageBoxes[2].caption, "Own caption");
}

// A list view: rows of texts under the template's columns, reached through CWnd
// as every other control is (the acceptance dialog's list of steps).
class ListFormView : public fw::CFormView
{
public:
    ListFormView() : fw::CFormView(IDD_ACCEPTANCE) {}
};

TEST(ListContract, RowsOfTextsUnderTheTemplatesColumnsInsertedClampedAndEmptied)
{
    ListFormView view;
    FormHost host(view);
    ASSERT_TRUE(host.hasWindow());
    fw::CWnd* list = view.GetDlgItem(IDC_ACCEPT_STEPS);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->InsertItem(0, "first"), 0);
    EXPECT_EQ(list->InsertItem(7, "last"), 1) << "an index beyond the rows appends";
    EXPECT_EQ(list->InsertItem(-3, "zero"), 0) << "below the first row: the first";
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(0, 0), "zero");
    EXPECT_EQ(list->GetItemText(1, 0), "first");
    EXPECT_EQ(list->GetItemText(2, 0), "last");

    // Each of the four columns holds its own text; a long one comes back whole.
    const std::string longText(3000, 'x');
    EXPECT_TRUE(list->SetItemText(1, 1, "pass"));
    EXPECT_TRUE(list->SetItemText(1, 2, "2"));
    EXPECT_TRUE(list->SetItemText(1, 3, "측정값 " + longText));
    EXPECT_EQ(list->GetItemText(1, 1), "pass");
    EXPECT_EQ(list->GetItemText(1, 2), "2");
    EXPECT_EQ(list->GetItemText(1, 3), "측정값 " + longText);
    EXPECT_EQ(list->GetItemText(0, 1), "");
    // No such column or row: nothing set, nothing read.
    EXPECT_FALSE(list->SetItemText(1, 4, "none"));
    EXPECT_FALSE(list->SetItemText(3, 0, "none"));
    EXPECT_EQ(list->GetItemText(3, 0), "");
    list->SetItemTextColor(1, fw::rgb(0xC0, 0, 0));
    list->EnsureVisible(2);

    EXPECT_TRUE(list->DeleteAllItems());
    EXPECT_EQ(list->GetItemCount(), 0);
    // Any other control has no rows.
    fw::CWnd* serial = view.GetDlgItem(IDC_ACCEPT_SERIAL);
    EXPECT_EQ(serial->GetItemCount(), 0);
    EXPECT_EQ(serial->InsertItem(0, "row"), -1);
    EXPECT_FALSE(serial->DeleteAllItems());
}

} // namespace
} // namespace kelm::test
