// File > 인수 시험 on the Win32 shell: the dialog, its fields after their labels
// and its keys from the dialog manager, the registry that keeps its settings,
// and the plan on the panel's worker with a scripted runner: a serial typed
// with Enter starts it, the panel is busy meanwhile and refuses endless mode,
// and Stop, File New and closing the window end it with its record written.
// Then the example plan on simulated boards of the tests' own: passing with
// kelm-bench's own record, JUnit file and report, failing on a stuck line, and
// ended by Stop and by the window's close with a whole aborted record.
#include "app/common/acceptance_shell.h"
#include "app/common/shell_rules.h"
#include "app/win32/kelm_test.h"
#include "app/win32/mainfrm.h"
#include "panel/acceptance_dlg.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"
#include "res/resource.h"
#include "tests/cli/bench_process.h"
#include "tests/support/example_plan.h"
#include "tests/support/plan_records.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_plan_engine.h"
#include "tests/support/simulated_board.h"

#include "fw/hooks.h"
#include "fw/win32/form_host.h"

#include <gtest/gtest.h>

#include <windows.h>
#undef LoadString

#include <commctrl.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kelm::test::acceptance {

namespace {

using fw::win32::narrow;
using fw::win32::widen;

// While a plan runs, Stop is the one button of these that stays enabled; after the verdict they
// all are. The tests check both states by walking this list.
constexpr int kActionButtons[] = {IDC_RUN,           IDC_INIT_BOARD,       IDC_SEND_MANUAL,
                                  IDC_SEND_DATA,     IDC_CHECK_COMPLETION, IDC_GEN_DATA,
                                  IDC_TRANSFER_STOP, IDC_GET_BUF_DATA,     IDC_READBACK_SEND};

// The path is relative to HKEY_CURRENT_USER. Reading, writing and clearing all go through it, so
// they cannot drift apart.
std::wstring sectionKey()
{
    return L"Software\\" + widen(kelm::shell::kRegistryKey) + L"\\Kelm_Test\\Acceptance";
}

std::wstring entry(const char16_t* name)
{
    // Windows' wchar_t is 16 bits wide like char16_t, so copying unit by unit keeps the text as it
    // is.
    return std::wstring(name, name + std::char_traits<char16_t>::length(name));
}

std::optional<std::wstring> registryText(const char16_t* name)
{
    wchar_t value[2048];
    // The size is in bytes, not characters: 4096 for the 2048 wide characters. A longer text, a
    // missing entry or one that is not a string makes the call fail and reads as no value.
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, sectionKey().c_str(), entry(name).c_str(), RRF_RT_REG_SZ, nullptr,
                       value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

void setRegistryNumber(const char16_t* name, DWORD value)
{
    ::RegSetKeyValueW(HKEY_CURRENT_USER, sectionKey().c_str(), entry(name).c_str(), REG_DWORD, &value,
                      sizeof value);
}

// The dialog's settings as this program found them, put back when it ends.
class AcceptanceSettingsGuard
{
public:
    AcceptanceSettingsGuard()
    {
        // The settings are read before they are cleared; the other way round there would be
        // nothing left to put back. The tests then begin with an empty section, as on a first
        // start.
        m_saved = exported();
        clear();
    }
    ~AcceptanceSettingsGuard()
    {
        // Clearing first takes away entries that the tests wrote and that were not there before.
        // The sizes below count the terminating null: a one-letter value is (1 + 1) * 2 = 4 bytes.
        clear();
        for (const auto& [name, value] : m_saved)
            ::RegSetKeyValueW(HKEY_CURRENT_USER, sectionKey().c_str(), name.c_str(), REG_SZ, value.c_str(),
                              DWORD((value.size() + 1) * sizeof(wchar_t)));
    }
    static void clear()
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, sectionKey().c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, sectionKey().c_str());
    }

private:
    static std::map<std::wstring, std::wstring> exported()
    {
        std::map<std::wstring, std::wstring> values;
        // An entry that is absent gets no place in the map, so restoring does not create it as an
        // empty string.
        for (const char16_t* name :
             {kelm::shell::kAcceptancePlanEntry, kelm::shell::kAcceptanceOperatorEntry,
              kelm::shell::kAcceptanceStageEntry, kelm::shell::kAcceptanceRecordsEntry})
            if (auto value = registryText(name))
                values[entry(name)] = *value;
        return values;
    }
    std::map<std::wstring, std::wstring> m_saved;
};

// Empties the queue without waiting for more. Messages skip the application's PreTranslateMessage
// here, so keys meant for the dialog manager need waitFor instead. A quit message is dropped, so
// that a window closed by one test does not end a later loop.
void pumpPending()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Runs the message loop as the program runs it (the application's keys first)
// until the condition holds; false when it never did.
bool waitFor(CKelm_TestApp& app, const std::function<bool()>& condition, int timeoutMs = 120000)
{
    // The 64-bit tick count does not wrap round in practice, so the deadline can be compared
    // directly.
    const ULONGLONG deadline = ::GetTickCount64() + ULONGLONG(timeoutMs);
    for (;;) {
        // What is queued, a round at a time: a worker that keeps posting never
        // keeps the condition from being asked.
        MSG msg;
        for (int n = 0; n < 200 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
            // The quit message is swallowed and the wait goes on until its condition or its
            // deadline, even after the main window has closed.
            if (msg.message == WM_QUIT)
                continue;
            // The application sees each message first. This is how Enter reaches the default
            // button and Esc hides the dialog; a message it takes is not dispatched a second time.
            if (!app.PreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        // Asked only after a round of messages, so a condition that is true from the start still
        // lets up to 200 queued messages through. Callers that pass "return true" use just that.
        if (condition())
            return true;
        // The deadline comes after the condition, so a result that arrives in the last round still
        // counts. Otherwise the loop sleeps for at most 10 ms or until new input, which keeps it
        // from spinning.
        if (::GetTickCount64() > deadline)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The control that has the keyboard's focus while the dialog is active. The
// tests' programs share a display and one of them may take the foreground at
// any moment, which leaves this thread no focus at all; the dialog, made active
// again, gives the focus back to the control that had it (the dialog manager
// keeps it across the deactivation), or else to its first field.
bool focusedWhileActive(CKelm_TestApp& app, HWND dialog, HWND control)
{
    return waitFor(
        app,
        [&] {
            // Checked on every round, not once before the wait, because the activation can be lost
            // again while the messages run.
            if (::GetActiveWindow() != dialog)
                ::SetActiveWindow(dialog);
            return ::GetFocus() == control;
        },
        10000);
}

std::wstring windowText(HWND window)
{
    // One character more than the length, for the terminator that GetWindowTextW writes. The
    // second resize cuts the text to what was really copied: for "시작" the buffer has 3 characters
    // and ends with 2.
    std::wstring text(std::size_t(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(::GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

std::string contentOf(const std::filesystem::path& path)
{
    // Binary mode keeps line ends as they are in the file, so the comparison with "\n" is exact.
    // The marker for a file that does not open tells it apart from an empty one.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Drives the real frame, panel and dialog, with a scripted runner in place of the one that would
// work on a board. The application, driver and message list are static and outlive each test; the
// folder and its records belong to one test. A test holds the runner in the middle of a plan, acts
// on the windows, and then looks at the controls, the registry and the record.
class AcceptanceShellTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Made before the first application, which therefore finds no stored settings.
        s_settings = new AcceptanceSettingsGuard;
        // Answers each box at once, so no modal box can block the message loop, and keeps its text
        // for the tests. The list is static, so the hook refers to no test object and can stay for
        // the whole suite.
        fw::setMessageBoxHook([](const fw::MessageBoxRequest& request) {
            s_messages.push_back(request.text);
            return IDOK;
        });
    }
    static void TearDownTestSuite()
    {
        // The order matters: the application writes its settings as it goes, so it goes before the
        // guard clears and restores them. The driver stays until the application that uses it is
        // gone.
        s_app.reset();
        pumpPending();
        s_driver.reset();
        fw::setMessageBoxHook({});
        delete s_settings;
    }
    // One application for the suite (a start costs seconds under Wine): each test
    // starts from a new document, or from a new start when the last one closed it.
    void SetUp() override
    {
        s_messages.clear();
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        // The process number keeps test programs that run at the same time out of each other's
        // folders.
        folder = std::filesystem::path(base) / (L"kelm-accept-" + std::to_wstring(::GetCurrentProcessId()));
        std::filesystem::create_directories(folder / L"records");
        records = narrow((folder / L"records").wstring());
        // The checks run from the outside in, since frame() reaches through s_app. After a test
        // that closed the window, the application object may still exist with no live window, and
        // a new start is needed.
        if (!s_app || !frame() || !frame()->GetSafeHwnd())
            restart();
        else
            command(ID_FILE_NEW);
        // Cleared a second time, so that a box raised by the start or by File New is not counted
        // against the test.
        s_messages.clear();
    }
    void TearDown() override
    {
        // With an error code the removal does not throw, so a file that is still held open does
        // not fail a test that has passed.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // A new application on the recording driver with the scripted runner, as at
    // the next program start.
    void restart()
    {
        s_app.reset(); // writes its settings back
        pumpPending();
        // The driver is made once and kept over restarts, so its list of calls runs on until a
        // test clears it.
        if (!s_driver)
            s_driver = std::make_unique<RecordingDriver>();
        s_app = std::make_unique<CKelm_TestApp>();
        // Set before InitInstance, so that the start takes this ready result and loads no driver
        // library.
        s_app->m_loadDriver = [] { return kelm::board::LoadResult{true, {}, {}}; };
        // Shows the window without taking the foreground from the other programs on the display.
        s_app->m_nCmdShow = SW_SHOWNOACTIVATE;
        ASSERT_TRUE(s_app->InitInstance({}));
        auto scripted = std::make_unique<ScriptedPlanEngine>();
        // The plain pointer is taken before the move, because the unique_ptr is empty afterwards.
        // The frame owns the runner; the tests steer and observe it through this pointer.
        s_engine = scripted.get();
        frame()->SetAcceptanceEngine(std::move(scripted));
        pumpPending();
    }

    static CMainFrame* frame() { return s_app->GetMainWnd(); }
    CKelm_TestView& view() const { return *frame()->GetActiveView(); }
    CAcceptanceDlg* dialog() const { return frame()->acceptanceDialog(); }
    HWND window() const { return frame()->acceptanceWindow(); }
    // Needs the dialog to exist, so a test calls openDialog before it uses this or anything built
    // on it.
    HWND control(int id) const { return fw::win32::controlWindow(*dialog(), id); }
    HWND panelControl(int id) const { return fw::win32::controlWindow(view(), id); }
    void command(int nID) const
    {
        ::SendMessageW(frame()->GetSafeHwnd(), WM_COMMAND, WPARAM(nID), 0);
        // SendMessageW returns once the command's handler is done; this then handles what the
        // handler posted.
        pumpPending();
    }
    void openDialog()
    {
        command(ID_FILE_ACCEPTANCE);
        ASSERT_NE(dialog(), nullptr);
        ASSERT_TRUE(::IsWindowVisible(window()));
    }
    std::string text(int id) const { return narrow(windowText(control(id))); }
    bool serialFocused() const { return focusedWhileActive(*s_app, window(), control(IDC_ACCEPT_SERIAL)); }
    void setText(int id, const std::string& text) const
    {
        ::SetWindowTextW(control(id), widen(text).c_str());
    }

    // Keys as the program's loop gets them: characters into the focused field,
    // then Enter, which the dialog manager gives to the default button.
    void type(const std::wstring& characters, bool enter)
    {
        HWND focus = control(IDC_ACCEPT_SERIAL);
        ASSERT_TRUE(serialFocused());
        // Characters are posted as WM_CHAR, not as key presses, so the text does not depend on the
        // keyboard layout or on Shift. The queue keeps them in order ahead of Enter.
        for (wchar_t c : characters)
            ::PostMessageW(focus, WM_CHAR, WPARAM(c), 1);
        if (enter)
            ::PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        // One round of the loop is enough to deliver the posted keys, and it passes them through
        // PreTranslateMessage.
        waitFor(*s_app, [] { return true; });
    }
    void startPlan(const std::string& serial)
    {
        // Both are reset before the plan starts: the runner then holds until a test releases or
        // stops it, and the poll count below belongs to this run, not to an earlier one.
        s_engine->release = false;
        s_engine->polls = 0;
        // Starts from the dialog's present settings and changes just the plan and the records
        // folder, so an operator typed beforehand still goes into the request.
        kelm::panel::AcceptanceSettings settings = dialog()->GetSettings();
        // The unnamed stream is destroyed at the end of the statement, so the file is written and
        // closed before the dialog is given its path.
        std::ofstream(folder / L"plan.toml") << "name = \"p\"\n";
        settings.plan = narrow((folder / L"plan.toml").wstring());
        settings.records = records;
        dialog()->LoadSettings(settings);
        ::SetActiveWindow(window());
        // Called directly because the dialog may already be open from an earlier run, and type
        // requires the focus to be in the serial field.
        dialog()->OnDialogShown();
        type(widen(serial), true);
        ASSERT_TRUE(view().IsPlanActive());
        // More than two polls show that the runner is really in the middle of the plan, so what
        // the test does next meets a running plan and not one about to start.
        ASSERT_TRUE(waitFor(*s_app, [this] { return s_engine->polls > 2; }));
    }
    // Columns count from 0: item, state, tries, measured value. A cell with no text gives an empty
    // string, and one longer than 511 characters is cut.
    std::string cell(int item, int column) const
    {
        wchar_t buffer[512] = {};
        LVITEMW lv{};
        lv.iSubItem = column;
        lv.pszText = buffer;
        lv.cchTextMax = 512;
        ::SendMessageW(control(IDC_ACCEPT_STEPS), LVM_GETITEMTEXTW, WPARAM(item),
                       reinterpret_cast<LPARAM>(&lv));
        return narrow(buffer);
    }
    // The colour the dialog gives a static's text as the static paints.
    COLORREF textColour(int id) const
    {
        // The dialog sets the colour on the device context it is handed, so the test plays the
        // static's part: it sends the message with a context of its own and reads the colour back
        // before releasing it.
        HDC dc = ::GetDC(control(id));
        ::SendMessageW(window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(control(id)));
        const COLORREF colour = ::GetTextColor(dc);
        ::ReleaseDC(control(id), dc);
        return colour;
    }

    static inline std::unique_ptr<RecordingDriver> s_driver;
    static inline std::unique_ptr<CKelm_TestApp> s_app;
    // Points into the present application's frame. It is stale from the moment that application is
    // reset until restart sets it again.
    static inline ScriptedPlanEngine* s_engine = nullptr;
    std::filesystem::path folder;
    std::string records;
    static inline std::vector<std::string> s_messages;
    static inline AcceptanceSettingsGuard* s_settings = nullptr;
};

TEST_F(AcceptanceShellTest, TheMenuOpensTheDialogOverTheFrameWithTheSerialFocusedAndEachFieldAfterItsLabel)
{
    openDialog();
    EXPECT_EQ(windowText(window()), L"인수 시험");
    EXPECT_EQ(::GetWindow(window(), GW_OWNER), frame()->GetSafeHwnd()) << "above the frame, and gone with it";
    EXPECT_FALSE(::GetWindowLongW(window(), GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(::IsWindowEnabled(frame()->GetSafeHwnd())) << "modeless: the panel stays usable";
    EXPECT_TRUE(serialFocused());

    // Windows names a field for a screen reader by the static just before it.
    const std::pair<int, const wchar_t*> labelled[] = {{IDC_ACCEPT_PLAN, L"계획 파일"},
                                                       {IDC_ACCEPT_SERIAL, L"일련 번호"},
                                                       {IDC_ACCEPT_OPERATOR, L"작업자"},
                                                       {IDC_ACCEPT_STAGE, L"단계"}};
    for (const auto& [id, label] : labelled) {
        // The previous window in z-order is the control created just before the field, which is
        // also the order a screen reader goes by.
        HWND before = ::GetWindow(control(id), GW_HWNDPREV);
        wchar_t className[32] = {};
        ::GetClassNameW(before, className, 32);
        EXPECT_EQ(std::wstring(className), L"Static") << id;
        EXPECT_EQ(windowText(before), label);
    }
    for (const auto& [id, caption] :
         std::vector<std::pair<int, const wchar_t*>>{{IDC_ACCEPT_START, L"시작"},
                                                     {IDC_ACCEPT_STOP, L"중지"},
                                                     {IDC_ACCEPT_REPORT, L"보고서 열기"},
                                                     {IDC_ACCEPT_RECORDS, L"기록 폴더 열기"}})
        EXPECT_EQ(windowText(control(id)), caption);
    // The answer holds the button's number in its low word and a flag in its high word, hence the
    // combined value.
    EXPECT_EQ(::SendMessageW(window(), DM_GETDEFID, 0, 0), MAKELRESULT(IDC_ACCEPT_START, DC_HASDEFID));
    EXPECT_FALSE(::IsWindowEnabled(control(IDC_ACCEPT_STOP)));
    EXPECT_FALSE(::IsWindowEnabled(control(IDC_ACCEPT_REPORT)));

    // The list's columns.
    HWND header = reinterpret_cast<HWND>(::SendMessageW(control(IDC_ACCEPT_STEPS), LVM_GETHEADER, 0, 0));
    // Fatal, since the loop below reads exactly four columns.
    ASSERT_EQ(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 4);
    const wchar_t* headings[] = {L"항목", L"상태", L"시도", L"측정값"};
    for (int i = 0; i < 4; ++i) {
        wchar_t heading[32] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = heading;
        column.cchTextMax = 32;
        ::SendMessageW(control(IDC_ACCEPT_STEPS), LVM_GETCOLUMNW, WPARAM(i),
                       reinterpret_cast<LPARAM>(&column));
        EXPECT_EQ(std::wstring(heading), headings[i]);
    }

    // The first time: the example plan beside the program, the records in the documents folder.
    std::wstring program(MAX_PATH, L'\0');
    program.resize(::GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
    const std::filesystem::path example =
        std::filesystem::path(program).parent_path() / L"plans" / L"acceptance.toml";
    // The field names the example plan only if the file exists, so the expected text depends on
    // whether one lies beside the test program. Both defaults rest on the empty section that the
    // guard left.
    EXPECT_EQ(text(IDC_ACCEPT_PLAN),
              std::filesystem::exists(example) ? narrow(example.wstring()) : std::string());
    wchar_t documents[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
    EXPECT_EQ(dialog()->GetSettings().records, narrow(documents) + "\\Kelm_Test\\records");

    // Esc hides it; the menu shows it again with the serial focused.
    ::PostMessageW(control(IDC_ACCEPT_SERIAL), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    waitFor(*s_app, [] { return true; });
    EXPECT_FALSE(::IsWindowVisible(window()));
    command(ID_FILE_ACCEPTANCE);
    EXPECT_TRUE(::IsWindowVisible(window()));
    EXPECT_TRUE(serialFocused());
    EXPECT_TRUE(s_messages.empty());
}

TEST_F(AcceptanceShellTest,
       ASerialTypedWithEnterStartsThePlanThePanelIsBusyAndEndlessModeRefusedUntilItsVerdict)
{
    openDialog();
    // An empty serial is refused.
    ::SetActiveWindow(window());
    dialog()->OnDialogShown();
    // No characters, just Enter: the start is asked for with the serial field empty.
    type(L"", true);
    ASSERT_EQ(s_messages, std::vector<std::string>{"일련 번호를 입력하십시오."});
    EXPECT_FALSE(view().IsPlanActive());
    s_messages.clear();

    setText(IDC_ACCEPT_OPERATOR, "김 기사");
    startPlan("SN-1");
    // One comparison covers both cases: for Stop it expects enabled, for each other button
    // disabled.
    for (int id : kActionButtons)
        EXPECT_EQ(::IsWindowEnabled(panelControl(id)) != 0, id == IDC_TRANSFER_STOP) << id;
    EXPECT_FALSE(::IsWindowEnabled(control(IDC_ACCEPT_START)));
    EXPECT_TRUE(::IsWindowEnabled(control(IDC_ACCEPT_STOP)));
    // The measured value reaches the list through the message loop some time after the plan has
    // become active, so it is waited for. By then the first step is done and the second is the one
    // being held.
    ASSERT_TRUE(waitFor(*s_app, [this] { return cell(1, 3).find("polls") != std::string::npos; }));
    EXPECT_EQ(cell(0, 0), "DMA size, least");
    EXPECT_EQ(cell(0, 1), "pass");
    EXPECT_EQ(cell(1, 1), "running");

    // Endless mode is refused meanwhile, its box unticked.
    ::SendMessageW(panelControl(IDC_ENDLESS), BM_CLICK, 0, 0);
    // The click ticks the box before the panel refuses it, so the unticked state checked below
    // shows that the panel took the tick back.
    pumpPending();
    ASSERT_EQ(s_messages,
              std::vector<std::string>{"Endless mode is not available while an acceptance plan runs."});
    EXPECT_EQ(::SendMessageW(panelControl(IDC_ENDLESS), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    s_messages.clear();

    // Lets the held runner go on to its end.
    s_engine->release = true;
    // Waits for both signs, because an inactive plan alone does not show that the verdict is
    // already on the dialog.
    ASSERT_TRUE(
        waitFor(*s_app, [this] { return !view().IsPlanActive() && !text(IDC_ACCEPT_VERDICT).empty(); }));
    EXPECT_EQ(text(IDC_ACCEPT_VERDICT), "pass");
    EXPECT_EQ(textColour(IDC_ACCEPT_VERDICT), RGB(0x00, 0x80, 0x00));
    EXPECT_EQ(cell(1, 1), "pass");
    EXPECT_EQ(s_engine->request.serial, "SN-1");
    EXPECT_EQ(s_engine->request.operatorName, "김 기사");
    EXPECT_EQ(contentOf(std::filesystem::path(widen(records)) / L"SN-1.json"),
              "{\"verdict\":\"pass\",\"serial\":\"SN-1\"}\n");
    for (int id : kActionButtons)
        EXPECT_TRUE(::IsWindowEnabled(panelControl(id))) << id;
    EXPECT_TRUE(::IsWindowEnabled(control(IDC_ACCEPT_REPORT)));
    EXPECT_TRUE(serialFocused()) << "ready for the next scan";
    EXPECT_TRUE(s_messages.empty());
}

TEST_F(AcceptanceShellTest, StopFileNewAndClosingTheWindowEndThePlanAbortedWithItsRecordWritten)
{
    openDialog();
    startPlan("SN-stop");
    ::SendMessageW(control(IDC_ACCEPT_STOP), BM_CLICK, 0, 0);
    // Stop needs the message loop to run before the plan has ended. File New and the window's
    // close, further down, are checked straight after they return, without a wait.
    ASSERT_TRUE(waitFor(*s_app, [this] { return !view().IsPlanActive(); }));
    EXPECT_EQ(text(IDC_ACCEPT_VERDICT), "aborted");
    EXPECT_EQ(textColour(IDC_ACCEPT_VERDICT), RGB(0xC0, 0x00, 0x00));
    EXPECT_EQ(contentOf(std::filesystem::path(widen(records)) / L"SN-stop.json"),
              "{\"verdict\":\"aborted\",\"serial\":\"SN-stop\"}\n");

    startPlan("SN-new");
    s_driver->clear();
    command(ID_FILE_NEW);
    EXPECT_FALSE(view().IsPlanActive());
    // The runner itself has stopped, not just the panel's view of it; the record must be complete
    // by now too.
    EXPECT_FALSE(s_engine->running);
    EXPECT_EQ(contentOf(std::filesystem::path(widen(records)) / L"SN-new.json"),
              "{\"verdict\":\"aborted\",\"serial\":\"SN-new\"}\n");

    startPlan("SN-close");
    ::SendMessageW(frame()->GetSafeHwnd(), WM_CLOSE, 0, 0);
    // The close was sent, not posted, so the plan has to be over by the time the call returns. The
    // window is gone after this, and the next test's SetUp makes a new start.
    EXPECT_FALSE(s_engine->running);
    EXPECT_EQ(contentOf(std::filesystem::path(widen(records)) / L"SN-close.json"),
              "{\"verdict\":\"aborted\",\"serial\":\"SN-close\"}\n");
    EXPECT_TRUE(s_messages.empty());
}

TEST_F(AcceptanceShellTest, TheRegistryKeepsThePlanTheOperatorTheStageTheRecordsAndThePlaceAcrossARestart)
{
    openDialog();
    const std::string plan = narrow((folder / L"mine.toml").wstring());
    dialog()->LoadSettings({plan, "", "", records});
    // Typed into the fields after LoadSettings had left them empty, so what is stored must have
    // been read from the controls.
    setText(IDC_ACCEPT_OPERATOR, "김 기사");
    setText(IDC_ACCEPT_STAGE, "final");
    ::SetWindowPos(window(), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Does both halves of the test: the old application stores its settings as it goes, and the
    // new one reads them at its start.
    restart();
    EXPECT_EQ(registryText(kelm::shell::kAcceptancePlanEntry), widen(plan));
    EXPECT_EQ(registryText(kelm::shell::kAcceptanceOperatorEntry), L"김 기사");
    EXPECT_EQ(registryText(kelm::shell::kAcceptanceStageEntry), L"final");
    EXPECT_EQ(registryText(kelm::shell::kAcceptanceRecordsEntry), widen(records));
    openDialog();
    EXPECT_EQ(text(IDC_ACCEPT_PLAN), plan);
    EXPECT_EQ(text(IDC_ACCEPT_OPERATOR), "김 기사");
    EXPECT_EQ(text(IDC_ACCEPT_STAGE), "final");
    EXPECT_EQ(text(IDC_ACCEPT_SERIAL), "") << "a serial is never kept";
    RECT box{};
    ::GetWindowRect(window(), &box);
    EXPECT_EQ(box.left, 40);
    EXPECT_EQ(box.top, 30);

    // A place on no screen (one since taken away) is not taken: over the frame then.
    s_app.reset();
    // The application has to be gone before the place is changed, or its own end would write the
    // old place over these values. restart then has nothing to end, and the values stand until the
    // new start reads them.
    pumpPending();
    setRegistryNumber(kelm::shell::kAcceptanceLeftEntry, 100000);
    // A negative place is stored as the same 32 bits without a sign: -100000 becomes 4294867296.
    setRegistryNumber(kelm::shell::kAcceptanceTopEntry, DWORD(-100000));
    restart();
    openDialog();
    ::GetWindowRect(window(), &box);
    const RECT frameBox = [this] {
        RECT r{};
        ::GetWindowRect(frame()->GetSafeHwnd(), &r);
        return r;
    }();
    // The middle is tested, not the corners, so a dialog larger than the frame would still pass. A
    // box from 100 to 500 has its middle at 300.
    const POINT middle{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    EXPECT_TRUE(::PtInRect(&frameBox, middle));
    // Null would mean that the box touches no monitor at all.
    EXPECT_NE(::MonitorFromRect(&box, MONITOR_DEFAULTTONULL), nullptr);
}

// The example plan on a simulated board of each test's own settings; one
// application for the suite, a new document for each test.
class AcceptancePlanTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_settings = new AcceptanceSettingsGuard;
        fw::setMessageBoxHook([](const fw::MessageBoxRequest& request) {
            s_messages.push_back(request.text);
            return IDOK;
        });
    }
    static void TearDownTestSuite()
    {
        // As in the other suite, the application goes first, while the hook still answers its
        // boxes and before the guard puts the old settings back.
        s_app.reset();
        pumpPending();
        fw::setMessageBoxHook({});
        delete s_settings;
    }
    void TearDown() override
    {
        board.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Brings the suite's application onto a new board and opens the dialog ready for a scan. The
    // board comes first, because both a new start and File New open whatever board is there. Its
    // assertions leave only this function, so the tests call it inside ASSERT_NO_FATAL_FAILURE.
    void openOn(const SimSettings& settings)
    {
        // The shared rate comes first and the test's own settings follow: with {"KELM_SIM_STUCK",
        // "27:0"} the board gets two entries.
        SimSettings all = {{"KELM_SIM_RATE", "0"}};
        all.insert(all.end(), settings.begin(), settings.end());
        ASSERT_TRUE(loadSimulatedBoardAsDriver().ok);
        board = std::make_unique<SimulatedBoard>(all);
        ASSERT_TRUE(board->loaded()) << board->error();
        s_messages.clear();
        if (!s_app || !frame() || !frame()->GetSafeHwnd()) {
            s_app.reset();
            pumpPending();
            s_app = std::make_unique<CKelm_TestApp>();
            // The load result is copied into the lambda. The application outlives this test and
            // its board, so a reference to either would dangle by the next test.
            s_app->m_loadDriver = [load = board->load()] { return load; };
            s_app->m_nCmdShow = SW_SHOWNOACTIVATE;
            ASSERT_TRUE(s_app->InitInstance({}));
            pumpPending();
        } else {
            command(ID_FILE_NEW); // the panel opens the new board
        }
        plan = exampleTestPlan(pathFromUtf8(KELM_SOURCE_DIR) / "plans" / "acceptance.toml", folder, "1");
        records = utf8Path(folder / "records");
        command(ID_FILE_ACCEPTANCE);
        ASSERT_NE(dialog(), nullptr);
        // The operator and the stage are the ones later given to kelm-bench, so that the two
        // records can be compared.
        dialog()->LoadSettings({plan, "김 기사", "incoming", records});
        ::SetActiveWindow(window());
        dialog()->OnDialogShown();
    }
    static CMainFrame* frame() { return s_app->GetMainWnd(); }
    CKelm_TestView& view() const { return *frame()->GetActiveView(); }
    CAcceptanceDlg* dialog() const { return frame()->acceptanceDialog(); }
    HWND window() const { return frame()->acceptanceWindow(); }
    HWND control(int id) const { return fw::win32::controlWindow(*dialog(), id); }
    void command(int nID) const
    {
        ::SendMessageW(frame()->GetSafeHwnd(), WM_COMMAND, WPARAM(nID), 0);
        pumpPending();
    }
    std::string verdict() const { return narrow(windowText(control(IDC_ACCEPT_VERDICT))); }
    std::string cell(int item, int column) const
    {
        wchar_t buffer[2048] = {};
        LVITEMW lv{};
        lv.iSubItem = column;
        lv.pszText = buffer;
        lv.cchTextMax = 2048;
        ::SendMessageW(control(IDC_ACCEPT_STEPS), LVM_GETITEMTEXTW, WPARAM(item),
                       reinterpret_cast<LPARAM>(&lv));
        return narrow(buffer);
    }
    // Rows are the plan's steps, one for each, in the plan's order.
    int rowCount() const { return int(::SendMessageW(control(IDC_ACCEPT_STEPS), LVM_GETITEMCOUNT, 0, 0)); }
    // A serial scanned into its field, which has the focus: its characters, then Enter.
    void scan(const std::wstring& serial)
    {
        ASSERT_TRUE(focusedWhileActive(*s_app, window(), control(IDC_ACCEPT_SERIAL)));
        for (wchar_t c : serial)
            ::PostMessageW(control(IDC_ACCEPT_SERIAL), WM_CHAR, WPARAM(c), 1);
        ::PostMessageW(control(IDC_ACCEPT_SERIAL), WM_KEYDOWN, VK_RETURN, 0x001C0001);
        // The start follows from the posted Enter, so the loop runs until the plan is active. The
        // result is dropped here because the assertion below asks the same question again.
        waitFor(
            *s_app, [this] { return view().IsPlanActive(); }, 30000);
        ASSERT_TRUE(view().IsPlanActive());
    }
    // An inactive plan is also what the panel shows before any start, so the verdict has to be
    // there as well.
    bool ended() const { return !view().IsPlanActive() && !verdict().empty(); }

    std::unique_ptr<SimulatedBoard> board;
    // Made anew for each test, as the framework builds a new fixture object every time.
    std::filesystem::path folder = makeScratchFolder("kelm-plan-");
    std::string plan;
    std::string records;
    static inline std::unique_ptr<CKelm_TestApp> s_app;
    static inline std::vector<std::string> s_messages;
    static inline AcceptanceSettingsGuard* s_settings = nullptr;
};

// The plan is stopped in its first verify, the longest of its steps on the tests' board.
constexpr int kFirstVerify = 2;

TEST_F(AcceptancePlanTest, ASerialTypedWithEnterRunsTheExamplePlanToPassWithKelmBenchsRecordJunitAndReport)
{
    ASSERT_NO_FATAL_FAILURE(openOn({}));
    scan(L"SN-1");
    ASSERT_TRUE(waitFor(
        *s_app, [this] { return ended(); }, 280000))
        << cell(0, 1);
    EXPECT_EQ(verdict(), "pass");
    // Fatal, because the loop uses the row number as an index into the expected steps.
    ASSERT_EQ(rowCount(), int(kExamplePlanSteps.size()));
    for (int i = 0; i < rowCount(); ++i) {
        SCOPED_TRACE(kExamplePlanSteps[std::size_t(i)]);
        EXPECT_EQ(cell(i, 0), kExamplePlanSteps[std::size_t(i)]);
        EXPECT_EQ(cell(i, 1), "pass");
        EXPECT_FALSE(cell(i, 3).empty());
    }
    const PlanFiles files = planFiles(records);
    ASSERT_TRUE(files.whole()) << files.listing;
    // Found at position 0 means that the file name begins with the serial and a dash; what follows
    // is left open.
    EXPECT_EQ(utf8Path(pathFromUtf8(files.record).filename()).rfind("SN-1-", 0), 0u);
    const nlohmann::ordered_json record = nlohmann::ordered_json::parse(readWhole(files.record));
    EXPECT_EQ(record["verdict"], "pass");
    EXPECT_EQ(record["dut"]["operator"], "김 기사");
    EXPECT_EQ(record["lab"]["program"], "Kelm_Test");

    BenchProcess bench;
    bench.env["KELM_SIM_SINK"] = "";
    bench.env["KELM_SIM_TRACE"] = "";
    const std::string benchRecord = bench.file("bench.json"), benchJunit = bench.file("bench.junit.xml");
    // The same plan, serial, operator and stage as in the window, so a difference between the two
    // records comes from the way they were made.
    const BenchResult accepted =
        bench.run({"accept", plan, "--serial", "SN-1", "--operator", "김 기사", "--stage", "incoming",
                   "--record", benchRecord, "--junit", benchJunit});
    ASSERT_EQ(accepted.status, 0) << accepted.out << accepted.err;
    expectSameRecords(record, nlohmann::ordered_json::parse(readWhole(benchRecord)));
    EXPECT_EQ(comparableJunit(readWhole(files.junit)), comparableJunit(readWhole(benchJunit)));
    const std::string benchReport = bench.file("report.html");
    // This report is built from the window's own record, not from the one kelm-bench has just
    // written. That is why the two reports can be compared byte for byte.
    const BenchResult reported = bench.run({"report", files.record, "-o", benchReport});
    ASSERT_EQ(reported.status, 0) << reported.out << reported.err;
    EXPECT_EQ(readWhole(files.report), readWhole(benchReport));
    // The records folder is kelm-bench's: its history lists the window's run.
    const BenchResult history = bench.run({"history", "--records", records, "--json"});
    ASSERT_EQ(history.status, 0) << history.out << history.err;
    // With exceptions off, text that is not JSON gives a discarded value instead of a throw. The
    // check for an array then fails and prints the output.
    const nlohmann::ordered_json runs = nlohmann::ordered_json::parse(history.out, nullptr, false);
    ASSERT_TRUE(runs.is_array() && runs.size() == 1u) << history.out;
    EXPECT_EQ(runs[0]["serial"], "SN-1");
    EXPECT_EQ(runs[0]["verdict"], "pass");
    EXPECT_TRUE(s_messages.empty());
}

TEST_F(AcceptancePlanTest, AStuckLineFailsTheCriticalVerifyNamingTheLineAndTheRestIsNotRun)
{
    ASSERT_NO_FATAL_FAILURE(openOn({{"KELM_SIM_STUCK", "27:0"}}));
    scan(L"SN-stuck");
    ASSERT_TRUE(waitFor(
        *s_app, [this] { return ended(); }, 280000));
    EXPECT_EQ(verdict(), "fail");
    // Row 2 is the third step, the first verify. The 2 in its next column says that it was tried
    // twice before it counted as failed.
    EXPECT_EQ(cell(2, 1), "fail");
    EXPECT_EQ(cell(2, 2), "2");
    EXPECT_NE(cell(2, 3).find("line 27 stuck at 0"), std::string::npos) << cell(2, 3);
    // The list writes "not run" with a space, while the record checked below has "not-run" with a
    // dash.
    for (int i = 3; i < rowCount(); ++i)
        EXPECT_EQ(cell(i, 1), "not run") << cell(i, 0);
    const PlanFiles files = planFiles(records);
    ASSERT_TRUE(files.whole()) << files.listing;
    const nlohmann::ordered_json record = nlohmann::ordered_json::parse(readWhole(files.record));
    EXPECT_EQ(record["verdict"], "fail");
    EXPECT_EQ(stepVerdicts(record), (std::vector<std::string>{"pass", "pass", "fail", "not-run", "not-run",
                                                              "not-run", "not-run", "not-run"}));
}

TEST_F(AcceptancePlanTest, StopAndThenTheWindowsCloseDuringAVerifyEndThePlanAbortedWithAWholeRecord)
{
    // Both endings must leave the same eight states: two steps passed, the verify cut short, five
    // not begun.
    const std::vector<std::string> aborted = {"pass",    "pass",    "aborted", "not-run",
                                              "not-run", "not-run", "not-run", "not-run"};
    ASSERT_NO_FATAL_FAILURE(openOn({}));
    scan(L"SN-stop");
    // Stop is pressed only once the verify shows as running; earlier, a different step would be
    // the aborted one.
    ASSERT_TRUE(waitFor(
        *s_app, [this] { return cell(kFirstVerify, 1) == "running"; }, 280000));
    ::SendMessageW(control(IDC_ACCEPT_STOP), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitFor(
        *s_app, [this] { return ended(); }, 60000));
    EXPECT_EQ(verdict(), "aborted");
    PlanFiles files = planFiles(records);
    ASSERT_TRUE(files.whole()) << files.listing;
    EXPECT_EQ(stepVerdicts(nlohmann::ordered_json::parse(readWhole(files.record))), aborted);
    // Stop ends the plan and leaves the program open, unlike the close that follows.
    EXPECT_TRUE(::IsWindowVisible(frame()->GetSafeHwnd()));

    // Again, and the window closed meanwhile: the program ends with status 0.
    std::filesystem::remove_all(pathFromUtf8(records));
    dialog()->OnDialogShown();
    scan(L"SN-close");
    ASSERT_TRUE(waitFor(
        *s_app, [this] { return cell(kFirstVerify, 1) == "running"; }, 280000));
    ::PostMessageW(frame()->GetSafeHwnd(), WM_CLOSE, 0, 0);
    // The close was posted, so it is still in the queue when Run begins. The program's own loop
    // has to handle it and the quit message after it, since waitFor would throw that message away.
    EXPECT_EQ(s_app->Run(), 0);
    // The first run's records were removed before the second scan, so the files found here are
    // those of the run that the close ended.
    files = planFiles(records);
    ASSERT_TRUE(files.whole()) << files.listing;
    const nlohmann::ordered_json record = nlohmann::ordered_json::parse(readWhole(files.record));
    EXPECT_EQ(record["verdict"], "aborted");
    EXPECT_EQ(stepVerdicts(record), aborted);
    EXPECT_TRUE(s_messages.empty());
}

} // namespace

} // namespace kelm::test::acceptance
