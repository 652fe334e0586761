// The Win32 shell as the engineer meets it: the frame's title, menu, tool bar,
// status bar and accelerators, the document commands, the recent files in the
// registry across a restart, and the About box. One application at a time; each
// test starts from a new document on a board that records its calls.
#include "app/common/shell_rules.h"
#include "app/common/window_run_log.h"
#include "app/win32/aboutdlg.h"
#include "app/win32/kelm_test.h"
#include "app/win32/kelm_testdoc.h"
#include "app/win32/mainfrm.h"
#include "app/win32/ratechartwnd.h"
#include "core/rate.h"
#include "panel/kelm_testview.h"
#include "res/app_resources.h"
#include "res/resource.h"
#include "tests/app_win32/message_loop.h"
#include "tests/support/recording_driver.h"

#include "fw/hooks.h"
#include "fw/win32/form_host.h"

#include <gtest/gtest.h>

#include <windows.h>
#undef LoadString

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using fw::win32::narrow;
using fw::win32::widen;
using kelm::test::pumpPending;
using kelm::test::RecordingDriver;

// Names the key under the settings key that holds the recent files as File1, File2 and so on.
// RegistryGuard, start and the restart tests all have to use this same section, or a list left by
// one would leak into another.
const std::wstring kRecentSection = L"Recent File List";

// The settings key of the program, as the registry names it.
std::wstring profileKey()
{
    return L"Software\\" + widen(kelm::shell::kRegistryKey) + L"\\Kelm_Test";
}

// Any failure comes back as nullopt: no such key, no such entry, a value that is not REG_SZ, or
// text too long for the buffer. A test that expects nullopt therefore reads it as "no such entry"
// for short values.
std::optional<std::wstring> registryString(const std::wstring& section, const std::wstring& entry)
{
    wchar_t value[1024];
    // The size is in bytes, not characters: 1024 wide characters are 2048 bytes. RegGetValueW
    // makes sure that a string it returns is terminated, so the wstring below can be built from
    // the bare buffer.
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, (profileKey() + L"\\" + section).c_str(), entry.c_str(),
                       RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

// The length passed to the registry is in bytes and takes in the terminator: "abc" is stored as (3
// + 1) * 2 = 8 bytes. The key is made if it is not there, which RegistryGuard needs, since it
// writes into a section it has just deleted.
void setRegistryString(const std::wstring& section, const std::wstring& entry, const std::wstring& value)
{
    ::RegSetKeyValueW(HKEY_CURRENT_USER, (profileKey() + L"\\" + section).c_str(), entry.c_str(), REG_SZ,
                      value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t)));
}

// The tree call empties the key and the second call takes the key itself if it is still there.
// Both results are ignored, so removing a section that does not exist is no error.
void removeRegistrySection(const std::wstring& section)
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, (profileKey() + L"\\" + section).c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, (profileKey() + L"\\" + section).c_str());
}

// The program's key is shared by everything that runs in this registry: what the
// tests change is put back as it was when they end.
class RegistryGuard
{
public:
    // Runs before any application of the suite exists, so what it reads is the list as the tests
    // found it. An entry that is absent is not stored, and so stays absent after the restore.
    RegistryGuard()
    {
        for (int i = 1; i <= 4; ++i) {
            const std::wstring entry = L"File" + std::to_wstring(i);
            if (auto value = registryString(kRecentSection, entry))
                m_saved[entry] = *value;
        }
    }
    // The whole section goes first, then the saved entries are written. Writing alone would leave
    // behind an entry the tests added: with only File1 saved, a File2 from a test would survive.
    // The last application must have ended by then, because its exit writes the list again.
    ~RegistryGuard()
    {
        removeRegistrySection(kRecentSection);
        for (const auto& [entry, value] : m_saved)
            setRegistryString(kRecentSection, entry, value);
    }

private:
    // Entry name, such as File1, to the text it had; it holds just the entries that were present.
    std::map<std::wstring, std::wstring> m_saved;
};

// The box for a document that did not open: which file and why.
std::string openFailed(const std::wstring& path, const std::string& reason)
{
    // Three lines: the fixed sentence, the path in narrow form and the reason, to which the full
    // stop is added here. Callers pass the reason without one. The path goes in whole, so this
    // suits short paths; the test of very long names builds its own shortened text.
    return "문서를 열지 못했습니다.\n" + narrow(path) + "\n" + reason + ".";
}

// Works for top-level windows and for controls alike. Text beyond 511 characters is cut, and the
// zeroed buffer turns a failed call into an empty string.
std::wstring windowText(HWND window)
{
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

// SB_GETTEXTW carries no buffer length, so a pane's text has to stay below 512 characters. What
// comes back is the text set in the pane, which for a long message is the shortened form and not
// the one given to the frame.
std::wstring paneText(HWND statusBar, int pane)
{
    wchar_t text[512] = {};
    ::SendMessageW(statusBar, SB_GETTEXTW, WPARAM(pane), reinterpret_cast<LPARAM>(text));
    return text;
}

// A folder of its own under the temporary folder, removed at the end.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        // The process id in the name keeps two runs at the same time out of each other's files.
        m_path = std::filesystem::path(base) / (L"kelm-shell-" + std::to_wstring(::GetCurrentProcessId()));
        // A folder left by an earlier process with the same id is accepted, not treated as an
        // error.
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder()
    {
        // The overload with an error code does not throw for a file that cannot be removed, which
        // matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // Creates the file, or cuts an existing one down and writes it anew. With no content given the
    // result is a file of 0 bytes, which the Save test relies on.
    std::wstring file(const std::wstring& name, const std::string& content = {}) const
    {
        const std::filesystem::path path = m_path / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // content is on the disk before the path is handed out.
        std::ofstream(path, std::ios::binary) << content;
        return path.wstring();
    }
    // Only forms the name and creates nothing, for files that must not exist yet or at all. With
    // an empty name it gives the folder itself, which the run log test uses as a path that cannot
    // be a file.
    std::wstring path(const std::wstring& name) const { return (m_path / name).wstring(); }

private:
    std::filesystem::path m_path;
};

// The application, the scratch folder and the recording driver are shared by all tests of the
// suite, so a test that changes the frame's size, its bars or a hook has to put them back. A test
// may also end the application and leave s_app empty; the next SetUp then starts another one.
class ShellTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Has to come before the first application starts, since an application's exit rewrites
        // the list that the guard is saving.
        s_registry = new RegistryGuard;
        s_scratch = new ScratchFolder;
        s_driver = new RecordingDriver;
        // Message boxes are answered at once with OK and their texts kept, so that no test waits
        // for somebody to press a button. Tests that need real boxes take this hook away and set
        // it again afterwards.
        fw::setMessageBoxHook([](const fw::MessageBoxRequest& request) {
            s_messages.push_back(request.text);
            return IDOK;
        });
        // Each file dialog uses up one entry of s_answers, so a test queues its answer before it
        // sends the command. An empty queue means that the dialog is cancelled, which lets a test
        // check that a dialog came up without choosing a file.
        fw::setFileDialogHook([](const fw::FileDialogRequest& request) -> std::optional<std::string> {
            s_dialogs.push_back(request);
            if (s_answers.empty())
                return std::nullopt; // cancelled
            std::optional<std::string> answer = s_answers.front();
            s_answers.pop_front();
            return answer;
        });
    }
    static void TearDownTestSuite()
    {
        // Ending the application writes its settings, so it goes before the guard that restores
        // the registry. The hooks go next, and the objects the tests used last.
        s_app.reset();
        fw::setMessageBoxHook({});
        fw::setFileDialogHook({});
        delete s_driver;
        delete s_scratch;
        delete s_registry;
    }

    void SetUp() override
    {
        // The records are emptied before the new document is made, so anything reported while it
        // is being made is still seen by the test.
        s_messages.clear();
        s_dialogs.clear();
        s_answers.clear();
        // Most tests reuse the running application through File New; a start is needed for the
        // first test and after a test that ended the program. Starting afresh for each test would
        // also write and read the registry each time.
        if (!s_app)
            start({});
        else
            command(ID_FILE_NEW);
        // An ASSERT inside start leaves only start and not its caller, so the frame is checked
        // again here before the test uses it.
        ASSERT_NE(frame(), nullptr);
        // Comes last because starting and File New both run the panel's initial update, whose
        // board calls must not count as the test's own.
        s_driver->clear();
    }

    // A new application, as at a program start, with these command-line parameters.
    // forgetRecentFiles: the list is emptied between the exit and the start.
    // show: the show state the program is started with.
    static void start(const std::vector<std::wstring>& parameters, bool restart = false,
                      bool forgetRecentFiles = false, int show = SW_SHOWNOACTIVATE)
    {
        // Without restart a running application is kept as it is, and the parameters and the show
        // state are then ignored.
        if (s_app && !restart)
            return;
        // The old application must be gone before the list is removed and before the new one is
        // made. Its exit writes the list: removed earlier, the section would come back; started
        // earlier, the new program would read the settings from before that write.
        s_app.reset(); // writes its settings back
        pumpPending();
        if (forgetRecentFiles)
            removeRegistrySection(kRecentSection);
        s_app = std::make_unique<CKelm_TestApp>();
        // Replaces the loading of the driver with a fixed result and has to be in place before
        // InitInstance runs.
        s_app->m_loadDriver = [] { return kelm::board::LoadResult{true, {}, {}}; };
        s_app->m_nCmdShow = show;
        ASSERT_TRUE(s_app->InitInstance(parameters));
        pumpPending();
    }

    // Null when there is no application, and also after the frame was closed while the application
    // object still exists.
    static CMainFrame* frame() { return s_app ? s_app->GetMainWnd() : nullptr; }
    // Goes through the frame's pointer, so it needs a running application with its frame. A test
    // that closes the frame keeps a copy of the handle beforehand.
    static HWND frameWindow() { return frame()->GetSafeHwnd(); }

    // A command as the menu gives it to the frame.
    static void command(int nID)
    {
        ::SendMessageW(frameWindow(), WM_COMMAND, WPARAM(nID), 0);
        // SendMessage returns when the handler is done, but what the handler posted is still in
        // the queue. Pumping here lets a test check the result straight after the command.
        pumpPending();
    }

    // The pop-up at position index, its items as the frame sets them up when it opens.
    static HMENU openedPopup(int index)
    {
        // The index is a position: 0 File, 1 Edit, 2 View, 3 Help. Sending WM_INITMENUPOPUP has
        // the frame set checks, graying and the recent files now; without it the items would show
        // the state of the last time the menu was opened.
        HMENU popup = ::GetSubMenu(frame()->menu(), index);
        ::SendMessageW(frameWindow(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup),
                       MAKELPARAM(index, FALSE));
        return popup;
    }

    // One menu entry reduced to what the tests compare. The text keeps its & and, after a tab, the
    // shortcut.
    struct Item
    {
        std::wstring text; // empty for a separator
        UINT id;
        bool enabled;
        bool checked;
    };
    // Walks the pop-up by position, because separators have no command id to be found by. The
    // position in the result is the position in the menu, which is why tests can index it
    // directly.
    static std::vector<Item> items(HMENU popup)
    {
        std::vector<Item> result;
        for (int i = 0, count = ::GetMenuItemCount(popup); i < count; ++i) {
            wchar_t text[256] = {};
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
            info.dwTypeData = text;
            // GetMenuItemInfoW reads this as the buffer's size and writes the text's length back
            // into it. The structure is set up anew in each pass, so a short item does not shrink
            // the room for the next one.
            info.cch = 256;
            ::GetMenuItemInfoW(popup, UINT(i), TRUE, &info);
            // A separator always gets an empty text here, whatever the call left in the buffer,
            // and the comparison recognises it by that.
            result.push_back(Item{(info.fType & MFT_SEPARATOR) ? std::wstring() : std::wstring(text),
                                  info.wID, !(info.fState & MFS_GRAYED), (info.fState & MFS_CHECKED) != 0});
        }
        return result;
    }

    // Looks the control up in the active view on each call, so the handle belongs to the present
    // panel also after a restart. Handles kept from before a restart are no longer good.
    static HWND control(int id) { return fw::win32::controlWindow(*frame()->GetActiveView(), id); }

    static inline std::unique_ptr<CKelm_TestApp> s_app;
    static inline RegistryGuard* s_registry = nullptr;
    static inline ScratchFolder* s_scratch = nullptr;
    static inline RecordingDriver* s_driver = nullptr;
    // Texts of the message boxes in the order they came, since SetUp or the test last cleared
    // them.
    static inline std::vector<std::string> s_messages;
    // The requests as the program made them, so a test can check the title, the filter and the
    // proposed name besides the number of dialogs.
    static inline std::vector<fw::FileDialogRequest> s_dialogs;
    // Taken from the front, one for each dialog. An entry without a value cancels that dialog, as
    // an empty queue does.
    static inline std::deque<std::optional<std::string>> s_answers;
};

TEST_F(ShellTest, TitleIsUntitledAtStartThenTheSavedFilesName)
{
    EXPECT_EQ(windowText(frameWindow()), L"제목 없음 - Kelm_Test");
    EXPECT_EQ(paneText(frame()->statusBar(), 0), L"준비");

    // The file already holds 11 characters, so the size of 0 checked below shows that Save As
    // really replaced the content.
    const std::wstring path = s_scratch->file(L"saved as.bin", "old content");
    s_answers.push_back(narrow(path));
    command(ID_FILE_SAVE_AS);

    ASSERT_EQ(s_dialogs.size(), 1u);
    EXPECT_FALSE(s_dialogs[0].open);
    EXPECT_EQ(s_dialogs[0].title, "다른 이름으로 저장");
    EXPECT_EQ(s_dialogs[0].fileName, "제목 없음"); // no extension added
    EXPECT_EQ(s_dialogs[0].filter, "모든 파일 (*.*)|*.*|");
    EXPECT_EQ(windowText(frameWindow()), L"saved as.bin - Kelm_Test");
    EXPECT_EQ(std::filesystem::file_size(path), 0u); // the document holds nothing
    ASSERT_FALSE(s_app->GetRecentFiles().empty());
    // Compared as files and not as strings, since the list may hold another spelling of the same
    // path.
    EXPECT_TRUE(isSameFile(s_app->GetRecentFiles().front(), path));
    EXPECT_TRUE(s_driver->calls().empty()) << "Save As leaves the panel alone";
}

TEST_F(ShellTest, MenuHasItsItemsAndCommandsWithoutHandlerAreDisabled)
{
    HMENU menu = frame()->menu();
    ASSERT_EQ(::GetMenuItemCount(menu), 4);
    const std::vector<std::wstring> popups = {L"파일(&F)", L"편집(&E)", L"보기(&V)", L"도움말(&H)"};
    // One row per item: text, command id, enabled, checked. The placeholder for the recent files
    // has the same id as the first real entry, so the two are told apart by text and state.
    const std::vector<std::vector<Item>> expected = {
        {{L"새로 만들기(&N)\tCtrl+N", ID_FILE_NEW, true, false},
         {L"열기(&O)...\tCtrl+O", ID_FILE_OPEN, true, false},
         {L"저장(&S)\tCtrl+S", ID_FILE_SAVE, true, false},
         {L"다른 이름으로 저장(&A)...", ID_FILE_SAVE_AS, true, false},
         {L"기록 파일(&L)...", ID_FILE_RUN_LOG, true, false},
         {L"인수 시험(&T)...", ID_FILE_ACCEPTANCE, true, false},
         {L"", 0, true, false},
         {L"최근에 사용한 파일", ID_FILE_MRU_FILE1, false, false},
         {L"", 0, true, false},
         {L"끝내기(&X)", ID_APP_EXIT, true, false}},
        {{L"실행 취소(&U)\tCtrl+Z", ID_EDIT_UNDO, false, false},
         {L"", 0, true, false},
         {L"잘라내기(&T)\tCtrl+X", ID_EDIT_CUT, false, false},
         {L"복사(&C)\tCtrl+C", ID_EDIT_COPY, false, false},
         {L"붙여넣기(&P)\tCtrl+V", ID_EDIT_PASTE, false, false}},
        {{L"도구 모음(&T)", ID_VIEW_TOOLBAR, true, true},
         {L"상태 표시줄(&S)", ID_VIEW_STATUS_BAR, true, true},
         {L"전송 속도 그래프(&R)", ID_VIEW_RATE_CHART, true, false}},
        {{L"Kelm_Test 정보(&A)...", ID_APP_ABOUT, true, false}},
    };
    // No recent files in this run yet: the File menu shows the grayed placeholder.
    start({}, true, true);
    // The restart above made a new frame with a new menu, so the handle is fetched again inside
    // the loop instead of using the one from the start of the test.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(narrow(popups[std::size_t(i)]));
        wchar_t text[64] = {};
        ::GetMenuStringW(menu = frame()->menu(), UINT(i), text, 64, MF_BYPOSITION);
        EXPECT_EQ(std::wstring(text), popups[std::size_t(i)]);
        const std::vector<Item> got = items(openedPopup(i));
        ASSERT_EQ(got.size(), expected[std::size_t(i)].size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(got[k].text, expected[std::size_t(i)][k].text);
            EXPECT_EQ(got[k].id, expected[std::size_t(i)][k].id);
            // The id of a separator has been compared by now; its enabled and checked states mean
            // nothing and are skipped.
            if (got[k].text.empty())
                continue; // a separator
            EXPECT_EQ(got[k].enabled, expected[std::size_t(i)][k].enabled);
            EXPECT_EQ(got[k].checked, expected[std::size_t(i)][k].checked);
        }
    }
}

TEST_F(ShellTest, RunLogItemAsksForAFileChecksItselfAndChosenAgainTurnsTheLogOff)
{
    const std::wstring log = s_scratch->path(L"기록 run.jsonl");
    s_answers.push_back(narrow(log));
    command(ID_FILE_RUN_LOG);
    ASSERT_EQ(s_dialogs.size(), 1u);
    EXPECT_FALSE(s_dialogs[0].open);
    EXPECT_EQ(s_dialogs[0].title, "기록 파일");
    EXPECT_TRUE(frame()->runLog().isOn());
    EXPECT_EQ(frame()->runLog().chosenPath(), narrow(log));
    // Position 4 in the File menu is the run log item, after New, Open, Save and Save As.
    EXPECT_TRUE(items(openedPopup(0))[4].checked);
    EXPECT_FALSE(std::filesystem::exists(log)) << "made only when a run starts";

    command(ID_FILE_RUN_LOG);
    // Still the one dialog from before: choosing the item while the log is on turns it off without
    // asking.
    EXPECT_EQ(s_dialogs.size(), 1u);
    EXPECT_FALSE(frame()->runLog().isOn());
    EXPECT_FALSE(items(openedPopup(0))[4].checked);

    // A folder at the path: refused with the reason, and the log stays off.
    s_answers.push_back(narrow(s_scratch->path(L"")));
    command(ID_FILE_RUN_LOG);
    ASSERT_EQ(s_messages.size(), 1u);
    // Only a part of the message is compared, so the wording of the reason may differ from system
    // to system.
    EXPECT_NE(s_messages[0].find("Could not"), std::string::npos) << s_messages[0];
    EXPECT_FALSE(frame()->runLog().isOn());
}

TEST_F(ShellTest, ToolBarHasTenItemsAGripperAndTheEditAndPrintButtonsDisabled)
{
    HWND bar = frame()->toolBar();
    // Eight buttons and two separators; both kinds count as buttons for the tool bar.
    ASSERT_EQ(::SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 10);
    EXPECT_TRUE(::GetWindowLongW(bar, GWL_STYLE) & TBSTYLE_FLAT);
    EXPECT_TRUE(::GetWindowLongW(bar, GWL_STYLE) & TBSTYLE_TOOLTIPS);
    struct Expected
    {
        int command;
        bool separator;
        int image;
        bool enabled;
    };
    // The image numbers run from 0 to 7 across the real buttons and skip the separators. That is
    // why the last button is at index 9 but uses image 7.
    const Expected expected[] = {
        {ID_FILE_NEW, false, 0, true},    {ID_FILE_OPEN, false, 1, true},
        {ID_FILE_SAVE, false, 2, true},   {0, true, 0, true},
        {ID_EDIT_CUT, false, 3, false},   {ID_EDIT_COPY, false, 4, false},
        {ID_EDIT_PASTE, false, 5, false}, {0, true, 0, true},
        {ID_FILE_PRINT, false, 6, false}, {ID_APP_ABOUT, false, 7, true},
    };
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        TBBUTTON button{};
        ASSERT_TRUE(::SendMessageW(bar, TB_GETBUTTON, WPARAM(i), reinterpret_cast<LPARAM>(&button)));
        const Expected& want = expected[i];
        EXPECT_EQ((button.fsStyle & BTNS_SEP) != 0, want.separator);
        // A separator has no command or image worth comparing.
        if (want.separator)
            continue;
        EXPECT_EQ(button.idCommand, want.command);
        EXPECT_EQ(button.iBitmap, want.image);
        // TB_ISBUTTONENABLED takes the command id, whereas TB_GETBUTTON above takes the index.
        EXPECT_EQ(::SendMessageW(bar, TB_ISBUTTONENABLED, WPARAM(want.command), 0) != 0, want.enabled);
    }
    // In a band with a gripper.
    REBARBANDINFOW band{};
    // The call goes by this size to know which layout of the structure it was given, so it has to
    // be set first.
    band.cbSize = sizeof band;
    band.fMask = RBBIM_STYLE | RBBIM_CHILD;
    ASSERT_TRUE(::SendMessageW(frame()->toolBarBand(), RB_GETBANDINFOW, 0, reinterpret_cast<LPARAM>(&band)));
    EXPECT_EQ(band.hwndChild, bar);
    EXPECT_TRUE(band.fStyle & RBBS_GRIPPERALWAYS);
    // Eight 16 x 15 images from the strip.
    HIMAGELIST images = reinterpret_cast<HIMAGELIST>(::SendMessageW(bar, TB_GETIMAGELIST, 0, 0));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(::ImageList_GetImageCount(images), 8);
    int cx = 0, cy = 0;
    ::ImageList_GetIconSize(images, &cx, &cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 15);
}

TEST_F(ShellTest, ToolBarButtonUnderThePointerShowsItsPromptAndItsToolTip)
{
    HWND bar = frame()->toolBar();
    // The index picks the button to make hot, the command identifies its tool tip. The prompt goes
    // to the status bar and the shorter tip to the tool tip window.
    const struct
    {
        int index;
        int command;
        const wchar_t* prompt;
        const wchar_t* tip;
    } cases[] = {
        {0, ID_FILE_NEW, L"새 문서를 만듭니다.", L"새로 만들기"},
        {9, ID_APP_ABOUT, L"프로그램 정보, 버전 번호, 저작권을 표시합니다.", L"정보"},
    };
    HWND tips = reinterpret_cast<HWND>(::SendMessageW(bar, TB_GETTOOLTIPS, 0, 0));
    ASSERT_NE(tips, nullptr);
    // A hot item stands in for the pointer, so the test does not depend on where the mouse is.
    // Index -1 means no hot item, after which the ready text must return.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ::SendMessageW(bar, TB_SETHOTITEM, WPARAM(c.index), 0);
        EXPECT_EQ(paneText(frame()->statusBar(), 0), c.prompt);
        ::SendMessageW(bar, TB_SETHOTITEM, WPARAM(-1), 0);
        EXPECT_EQ(paneText(frame()->statusBar(), 0), L"준비");

        wchar_t text[128] = {};
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // The tool tip control finds a tool by window and id together, and for a tool bar button
        // that id is its command. The 128 sent with the message is the size of the text buffer in
        // characters.
        tool.hwnd = bar;
        tool.uId = UINT_PTR(c.command);
        tool.lpszText = text;
        ::SendMessageW(tips, TTM_GETTEXTW, WPARAM(128), reinterpret_cast<LPARAM>(&tool));
        EXPECT_EQ(std::wstring(text), c.tip);
    }
}

TEST_F(ShellTest, ViewMenuHidesAndShowsEachBarWithItsCheckMarkAndThePanelTakesTheRoom)
{
    HWND form = fw::win32::viewWindow(*frame()->GetActiveView());
    const struct
    {
        int command;
        HWND bar;
        int viewMenuPosition;
    } cases[] = {{ID_VIEW_TOOLBAR, frame()->toolBarBand(), 0}, {ID_VIEW_STATUS_BAR, frame()->statusBar(), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        RECT before{};
        ::GetWindowRect(form, &before);
        command(c.command);
        // The bar's own style bit is read because IsWindowVisible also depends on the parent
        // windows, and would say no for a bar in a hidden frame.
        EXPECT_FALSE(::GetWindowLongW(c.bar, GWL_STYLE) & WS_VISIBLE);
        EXPECT_FALSE(items(openedPopup(2))[std::size_t(c.viewMenuPosition)].checked);
        RECT hidden{};
        ::GetWindowRect(form, &hidden);
        // The room of the hidden bar must go to the panel: its height grows while the frame's
        // stays. Once the bar is back the height has to be exactly what it was, so nothing adds up
        // over repeated toggling.
        EXPECT_GT(hidden.bottom - hidden.top, before.bottom - before.top);

        command(c.command);
        EXPECT_TRUE(::GetWindowLongW(c.bar, GWL_STYLE) & WS_VISIBLE);
        EXPECT_TRUE(items(openedPopup(2))[std::size_t(c.viewMenuPosition)].checked);
        RECT shown{};
        ::GetWindowRect(form, &shown);
        EXPECT_EQ(shown.bottom - shown.top, before.bottom - before.top);
    }
}

// What a window shows of its client area, read back from its device context.
std::vector<DWORD> clientPixels(HWND window)
{
    RECT client{};
    ::GetClientRect(window, &client);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    // A positive height would store the bottom row first, and the row numbers that staleRows
    // reports would be upside down.
    info.bmiHeader.biHeight = -client.bottom; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = ::GetDC(window);
    HDC memory = ::CreateCompatibleDC(dc);
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ::GdiFlush();
    // The flush above makes GDI finish the copy before the bitmap's memory is read; drawing calls
    // may otherwise still be waiting in a batch.
    const auto* first = static_cast<const DWORD*>(bits);
    // Copied into the vector now, since the memory behind bits goes away with the bitmap further
    // down.
    std::vector<DWORD> pixels(first, first + std::size_t(client.right) * std::size_t(client.bottom));
    // Only the colour: the fourth byte of a 32-bit DIB's pixel is reserved, and a
    // copy from the screen may leave it 0 or 0xFF (Wine 10 does either, by where
    // the picture came from).
    for (DWORD& pixel : pixels)
        pixel &= 0x00FFFFFF;
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(window, dc);
    return pixels;
}

// Rows of the window's client area in which what it shows differs from what it
// paints when told to paint everything again.
std::vector<int> staleRows(HWND window)
{
    // Has to be read before the redraw, because the redraw is what removes the stale picture being
    // looked for. An empty result means that the screen already showed what the window would
    // paint.
    const std::vector<DWORD> shown = clientPixels(window);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const std::vector<DWORD> fresh = clientPixels(window);
    RECT client{};
    ::GetClientRect(window, &client);
    std::vector<int> rows;
    for (int y = 0; y < client.bottom; ++y) {
        // Offset of the row's first pixel: in a window 100 pixels wide, row 2 begins at 200 and
        // ends before 300.
        const auto row = std::size_t(y) * std::size_t(client.right);
        if (!std::equal(shown.begin() + row, shown.begin() + row + client.right, fresh.begin() + row))
            rows.push_back(y);
    }
    return rows;
}

TEST_F(ShellTest, TheBarsOffAndOnLeaveNoStalePictureOnThePanel)
{
    HWND form = fw::win32::viewWindow(*frame()->GetActiveView());
    ::SetFocus(nullptr); // no caret blinking in an edit between two readings
    ::RedrawWindow(frameWindow(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // Checks the method itself first: if two readings at rest already differed, the results with
    // the bars off and on would say nothing.
    ASSERT_TRUE(staleRows(form).empty()) << "the panel as painted at rest";
    for (int nID : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
        SCOPED_TRACE(nID);
        command(nID); // off: the panel moves into the bar's room
        EXPECT_EQ(staleRows(form), std::vector<int>()) << "with the bar off";
        command(nID); // on again: the panel moves back
        EXPECT_EQ(staleRows(form), std::vector<int>()) << "with the bar on again";
    }
}

TEST_F(ShellTest, InAFrameSmallerThanThePanelThePanelScrollsToItsLastControls)
{
    HWND form = fw::win32::viewWindow(*frame()->GetActiveView());
    // Kept so that the frame can be given its size back at the end; later tests use the same
    // frame.
    RECT saved{};
    ::GetWindowRect(frameWindow(), &saved);
    EXPECT_FALSE(::GetWindowLongW(form, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)) << "the frame fits the panel";

    ::SetWindowPos(frameWindow(), nullptr, 0, 0, (saved.right - saved.left) * 2 / 3,
                   (saved.bottom - saved.top) / 2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Two thirds of the width and half of the height are too little for the panel in both
    // directions, so both scroll bars have to appear. They are then moved to their ends to bring
    // the last controls into view.
    EXPECT_TRUE(::GetWindowLongW(form, GWL_STYLE) & WS_HSCROLL);
    EXPECT_TRUE(::GetWindowLongW(form, GWL_STYLE) & WS_VSCROLL);
    ::SendMessageW(form, WM_VSCROLL, SB_BOTTOM, 0);
    ::SendMessageW(form, WM_HSCROLL, SB_BOTTOM, 0);
    RECT client{};
    ::GetClientRect(form, &client);
    for (int id : {IDC_STOP, IDC_SET_DMA_SIZE, IDC_TRANSFER_STOP}) {
        SCOPED_TRACE(id);
        // The rectangle comes in screen coordinates and is mapped to the panel's client area,
        // where it can be compared with the visible size. The result already includes the
        // scrolling.
        RECT rect{};
        ::GetWindowRect(control(id), &rect);
        ::MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_LE(rect.right, client.right);
        EXPECT_LE(rect.bottom, client.bottom);
    }
    RECT stop{};
    ::GetWindowRect(control(IDC_STOP), &stop);
    ::MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&stop), 2);
    // Together with the check of the lower edge this means the button is visible from top to
    // bottom, and not scrolled past the upper edge.
    EXPECT_GE(stop.top, 0) << "the last row whole";

    ::SetWindowPos(frameWindow(), nullptr, 0, 0, saved.right - saved.left, saved.bottom - saved.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_FALSE(::GetWindowLongW(form, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL));
}

TEST_F(ShellTest, StatusBarHasFourPanesAndTheLockPanesFollowTheKeyboard)
{
    HWND bar = frame()->statusBar();
    // Pane 0 is for messages, panes 1 to 3 for the lock keys.
    EXPECT_EQ(::SendMessageW(bar, SB_GETPARTS, 0, 0), 4);
    const struct
    {
        int key;
        int pane;
        const wchar_t* name;
    } locks[] = {{VK_CAPITAL, 1, L"CAP"}, {VK_NUMLOCK, 2, L"NUM"}, {VK_SCROLL, 3, L"SCRL"}};
    // SetKeyboardState changes the whole table of this thread, so the state is saved here and put
    // back after the loop.
    BYTE saved[256];
    ::GetKeyboardState(saved);
    for (const auto& lock : locks) {
        SCOPED_TRACE(narrow(lock.name));
        BYTE state[256];
        std::copy(std::begin(saved), std::end(saved), state);
        // The other two locks are turned off, so that exactly one pane has a text however the
        // keyboard stood before.
        for (const auto& other : locks)
            state[other.key] = 0;
        // In a key's state the lowest bit means toggled on and the highest bit means held down. A
        // lock pane goes by the toggle and not by the key being pressed.
        state[lock.key] = 0x01; // toggled on
        ::SetKeyboardState(state);
        // Called directly so that the test does not have to wait for the program to update the
        // panes by itself.
        frame()->UpdateIndicators();
        for (const auto& other : locks)
            EXPECT_EQ(paneText(bar, other.pane), other.key == lock.key ? other.name : L"");
    }
    ::SetKeyboardState(saved);
}

TEST_F(ShellTest, MenuSelectShowsTheCommandsPromptAlsoForDisabledItemsThenReadyAgain)
{
    HWND bar = frame()->statusBar();
    // The flags say how the item number is to be read. With MF_SYSMENU it is a command of the
    // window menu, such as SC_CLOSE, and grayed items must still show their prompt.
    const struct
    {
        UINT item;
        UINT flags;
        const wchar_t* prompt;
    } cases[] = {
        {ID_FILE_NEW, MF_STRING, L"새 문서를 만듭니다."},
        {ID_FILE_ACCEPTANCE, MF_STRING, L"계획에 따라 보드를 시험하고 기록을 남깁니다."},
        {ID_EDIT_COPY, MF_STRING | MF_GRAYED | MF_DISABLED, L"선택 영역을 복사하여 클립보드에 넣습니다."},
        {ID_FILE_MRU_FILE1, MF_STRING | MF_GRAYED, L"현재 문서를 엽니다."},
        {SC_CLOSE, MF_STRING | MF_SYSMENU, L"문서를 저장할 것인지 확인하고 활성 창을 닫습니다."},
        {SC_RESTORE, MF_STRING | MF_SYSMENU | MF_GRAYED, L"창을 보통 크기로 복원합니다."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ::SendMessageW(frameWindow(), WM_MENUSELECT, MAKEWPARAM(c.item, c.flags),
                       reinterpret_cast<LPARAM>(frame()->menu()));
        EXPECT_EQ(paneText(bar, 0), c.prompt);
        ::SendMessageW(frameWindow(), WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0); // the menu closes
        // Flags of 0xFFFF with no menu are how Windows says that a menu has closed, and that must
        // bring the ready text back.
        EXPECT_EQ(paneText(bar, 0), L"준비");
    }
}

// pressInLoop is a free function and cannot reach the fixture's protected s_app, so a test sets
// this pointer first. After a restart it has to be set again.
CKelm_TestApp* s_appForKeys = nullptr;

// A key pressed with modifiers as the message loop gets it, the keyboard's state
// set to match.
void pressInLoop(HWND target, WORD key, bool control, bool shift)
{
    // The keyboard table is put back after the loop, so a key held down here does not count as
    // held in a later test.
    BYTE saved[256];
    ::GetKeyboardState(saved);
    BYTE state[256];
    std::copy(std::begin(saved), std::end(saved), state);
    // 0x80 marks a key as held down. The general key and its left-hand one are set together, as a
    // real press would do, because code may ask for either.
    state[VK_CONTROL] = state[VK_LCONTROL] = control ? 0x80 : 0;
    state[VK_SHIFT] = state[VK_LSHIFT] = shift ? 0x80 : 0;
    state[key] = 0x80;
    ::SetKeyboardState(state);
    ::PostMessageW(target, WM_KEYDOWN, key, 0x00000001);
    MSG msg;
    // Runs until the queue is empty, with PreTranslateMessage asked first, as in the program's own
    // loop. A key it takes as an accelerator is never dispatched, and that is how the panel's
    // edits are kept from seeing it.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A quit message is dropped here, so it cannot end a later loop of the tests.
        if (msg.message == WM_QUIT)
            continue;
        if (!s_appForKeys->PreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    ::SetKeyboardState(saved);
    pumpPending();
}

void setClipboardText(const std::wstring& text)
{
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    // The clipboard wants movable memory, and the size includes the terminator. Once
    // SetClipboardData has accepted the block it belongs to the system, so it is not freed here.
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<wchar_t*>(::GlobalLock(memory)));
    ::GlobalUnlock(memory);
    ::SetClipboardData(CF_UNICODETEXT, memory);
    ::CloseClipboard();
}

std::wstring clipboardText()
{
    // The marker differs from any text the tests put there, so a clipboard that cannot be opened
    // makes the comparison fail instead of looking empty.
    if (!::OpenClipboard(nullptr))
        return L"<no clipboard>";
    std::wstring text;
    // The handle remains the clipboard's property: its text is copied while it is locked, and the
    // handle is not freed.
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(::GlobalLock(data));
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    return text;
}

TEST_F(ShellTest, EditingKeysDoNothingInsideThePanelsEdits)
{
    s_appForKeys = s_app.get();
    HWND edit = control(IDC_TRANSFER_LEN);
    ASSERT_NE(edit, nullptr);
    const struct
    {
        const char* name;
        WORD key;
        bool control;
        bool shift;
    } keys[] = {
        {"Ctrl+X", 'X', true, false},
        {"Ctrl+C", 'C', true, false},
        {"Ctrl+V", 'V', true, false},
        {"Shift+Delete", VK_DELETE, false, true},
        {"Ctrl+Insert", VK_INSERT, true, false},
        {"Shift+Insert", VK_INSERT, false, true},
    };
    // Each pass begins with the whole text selected and a different text on the clipboard. A cut
    // would empty the edit, a paste would leave 77 in it, and a copy would put 1000000 on the
    // clipboard, so each of the three would be noticed.
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        ::SetWindowTextW(edit, L"1000000");
        ::SendMessageW(edit, EM_SETSEL, 0, -1); // all of it selected
        setClipboardText(L"77");
        pressInLoop(edit, k.key, k.control, k.shift);
        EXPECT_EQ(windowText(edit), L"1000000") << "nothing cut or pasted";
        EXPECT_EQ(clipboardText(), L"77") << "nothing copied";
    }
    // The same edit keys reach the edit when they are not the table's: a plain
    // Delete removes the selection.
    pressInLoop(edit, VK_DELETE, false, false);
    EXPECT_EQ(windowText(edit), L"");
}

TEST_F(ShellTest, CtrlNInsideAnEditStartsANewDocumentAndTheBoardAgain)
{
    s_appForKeys = s_app.get();
    pressInLoop(control(IDC_TRANSFER_LEN), 'N', true, false);
    const std::vector<std::string> calls = s_driver->calls();
    // At least the three calls of the initial update. Only the start of the first one is compared,
    // which is enough to show that the key reached the frame although an edit had it.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].rfind("OpenBoard(0)", 0), 0u) << calls[0];
}

TEST_F(ShellTest, NewRunsThePanelsInitialUpdateAgain)
{
    HWND length = control(IDC_TRANSFER_LEN);
    ::SetWindowTextW(length, L"20");
    // The length was changed to 20 beforehand, so finding 1000000 again below shows that the panel
    // was really set up anew.
    command(ID_FILE_NEW);
    EXPECT_EQ(s_driver->calls(),
              (std::vector<std::string>{"OpenBoard(0) = 1", "CloseLogic(0) = 1", "InitBoard(0) = 1"}));
    EXPECT_EQ(windowText(length), L"1000000");
    EXPECT_EQ(windowText(frameWindow()), L"제목 없음 - Kelm_Test");
}

// The show state the program was started with is the first initial update's
// only: File New and File Open leave the frame as the engineer left it.
TEST_F(ShellTest, OnlyTheStartShowsTheFrameInTheStartsShowState)
{
    // Made before the restart so that File Open has something to choose; its content does not
    // matter.
    const std::wstring path = s_scratch->file(L"shown.bin", "x");
    // Started minimised (a shortcut's "Run: Minimised"); the engineer restores it.
    // (Not maximised: under Wine without a window manager a maximise comes back
    // from the X server after a restore.)
    start({}, true, false, SW_SHOWMINNOACTIVE);
    EXPECT_TRUE(::IsIconic(frameWindow()));
    ::ShowWindow(frameWindow(), SW_RESTORE);
    pumpPending();
    // The rest of the test has a meaning only if the restore worked: a frame still minimised would
    // fail the checks below for another reason.
    ASSERT_FALSE(::IsIconic(frameWindow()));
    for (const int nID : {ID_FILE_NEW, ID_FILE_OPEN}) {
        SCOPED_TRACE(nID);
        // File Open needs an answer for its dialog, whereas File New asks nothing. An answer
        // queued for New would stay over.
        if (nID == ID_FILE_OPEN)
            s_answers.push_back(narrow(path));
        s_driver->clear();
        command(nID);
        EXPECT_EQ(s_driver->calls().size(), 3u) << "the panel's initial update ran";
        EXPECT_TRUE(::IsWindowVisible(frameWindow()));
        EXPECT_FALSE(::IsIconic(frameWindow())) << "minimised again";
    }
    start({}, true);
}

TEST_F(ShellTest, OpenRunsTheInitialUpdateUnlessTheFileIsTheDocumentsOwn)
{
    const std::wstring path = s_scratch->file(L"pattern.bin", "anything at all");
    s_answers.push_back(narrow(path));
    command(ID_FILE_OPEN);
    ASSERT_EQ(s_dialogs.size(), 1u);
    EXPECT_TRUE(s_dialogs[0].open);
    EXPECT_EQ(s_dialogs[0].title, "열기");
    EXPECT_EQ(windowText(frameWindow()), L"pattern.bin - Kelm_Test");
    // The same three board calls as after File New.
    EXPECT_EQ(s_driver->calls().size(), 3u);

    // Cleared so that the empty list below speaks for the second opening alone.
    s_driver->clear();
    s_answers.push_back(narrow(path));
    command(ID_FILE_OPEN);
    EXPECT_TRUE(s_driver->calls().empty()) << "the document's own file: the panel stays as it is";

    // A file that cannot be opened is reported with its path and why; document,
    // title and panel stay.
    const std::wstring missing = s_scratch->path(L"missing.bin");
    s_answers.push_back(narrow(missing));
    command(ID_FILE_OPEN);
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(s_messages[0], openFailed(missing, "No such file or directory"));
    EXPECT_EQ(windowText(frameWindow()), L"pattern.bin - Kelm_Test");
    // No board calls: the failed opening must not have started the initial update before it found
    // that the file was not there.
    EXPECT_TRUE(s_driver->calls().empty());
}

TEST_F(ShellTest, SaveWritesOnlyAnEmptyFileAndAsksForANameOtherwise)
{
    // One state of the document's file at the moment of saving. The field asks says whether Save
    // has to bring up the dialog instead of writing.
    struct Case
    {
        const char* name;
        std::string content;
        bool readOnly;
        bool removeAfterOpen;
        bool asks;
    };
    // Only the first case, a file that is empty, writable and still there, is saved without a
    // question.
    const Case cases[] = {
        {"empty file", "", false, false, false},
        {"file with content", "keep me", false, false, true},
        {"read-only file", "", true, false, true},
        {"file gone", "", false, true, true},
    };
    // Gives each case a file name of its own. With a repeated name File Open would meet the
    // document's own file and leave everything as it is.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = s_scratch->file(L"save" + std::to_wstring(n++) + L".bin", c.content);
        s_answers.push_back(narrow(path));
        command(ID_FILE_OPEN);
        ASSERT_EQ(windowText(frameWindow()),
                  std::filesystem::path(path).filename().wstring() + L" - Kelm_Test");
        // Done after opening, so the document was opened as usual and only Save meets the changed
        // file. The attribute is cleared at the end of the pass, because Windows refuses to delete
        // a read-only file and the folder is removed at the end.
        if (c.readOnly)
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
        if (c.removeAfterOpen)
            std::filesystem::remove(path);
        // Drops the record of the File Open dialog, so the count below is that of Save alone.
        s_dialogs.clear();
        command(ID_FILE_SAVE); // a dialog, if any, is cancelled
        EXPECT_EQ(s_dialogs.size(), c.asks ? 1u : 0u);
        if (c.asks && !s_dialogs.empty()) {
            EXPECT_EQ(widen(s_dialogs[0].fileName), path) << "the dialog proposes the document's file";
        }
        // The content must be as it was in each case where the file still exists: an empty one
        // remains empty, and one that led to the cancelled dialog was not touched.
        if (!c.removeAfterOpen) {
            std::ifstream in(std::filesystem::path(path), std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content);
        }
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST_F(ShellTest, RecentFilesStayAcrossARestartAndAnUnreadableOneIsReportedAndRemoved)
{
    start({}, true, true);
    const std::wstring first = s_scratch->file(L"first.bin");
    const std::wstring second = s_scratch->file(L"second.bin");
    // The newest goes to the front: after first.bin the list is [first], after second.bin it is
    // [second, first]. File1 is therefore second.bin in the registry below.
    for (const std::wstring& path : {first, second}) {
        s_answers.push_back(narrow(path));
        command(ID_FILE_SAVE_AS);
    }
    start({}, true); // exit writes the list; the new start reads it
    const std::optional<std::wstring> file1 = registryString(kRecentSection, L"File1");
    const std::optional<std::wstring> file2 = registryString(kRecentSection, L"File2");
    ASSERT_TRUE(file1 && file2);
    EXPECT_TRUE(isSameFile(*file1, second));
    EXPECT_TRUE(isSameFile(*file2, first));

    // The File menu shows them, newest first, in place of the placeholder.
    std::vector<Item> file = items(openedPopup(0));
    // The ten entries of the menu without recent files, less the placeholder, plus two files: 10 -
    // 1 + 2 = 11.
    ASSERT_EQ(file.size(), 11u);
    EXPECT_EQ(file[7].id, UINT(ID_FILE_MRU_FILE1));
    EXPECT_EQ(file[8].id, UINT(ID_FILE_MRU_FILE1 + 1));
    EXPECT_TRUE(file[7].enabled);
    EXPECT_EQ(file[7].text.rfind(L"&1 ", 0), 0u);
    EXPECT_NE(file[7].text.find(L"second.bin"), std::wstring::npos);

    // Choosing one opens it like File Open.
    s_driver->clear();
    // Entry 2 is first.bin. Opening it moves it to the front, so the list becomes [first, second]
    // and the same command id stands for second.bin afterwards.
    command(ID_FILE_MRU_FILE1 + 1);
    EXPECT_EQ(windowText(frameWindow()), L"first.bin - Kelm_Test");
    EXPECT_EQ(s_driver->calls().size(), 3u);

    // A file that is gone: reported, and off the list, also after the next start.
    std::filesystem::remove(second);
    command(ID_FILE_MRU_FILE1 + 1); // first.bin moved up; second.bin is now entry 2
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(s_messages[0].rfind("문서를 열지 못했습니다.\n", 0), 0u) << s_messages[0];
    EXPECT_NE(s_messages[0].find("second.bin\nNo such file or directory."), std::string::npos)
        << s_messages[0];
    ASSERT_EQ(s_app->GetRecentFiles().size(), 1u);
    EXPECT_TRUE(isSameFile(s_app->GetRecentFiles()[0], first));
    start({}, true);
    EXPECT_TRUE(isSameFile(registryString(kRecentSection, L"File1").value_or(L""), first));
    // The shorter list has to replace the old one in the registry completely; a File2 left over
    // would bring the removed file back at the next start.
    EXPECT_FALSE(registryString(kRecentSection, L"File2"));
}

TEST_F(ShellTest, CommandLinesFirstParameterThatIsNoSwitchOpensAsTheDocument)
{
    const std::wstring path = s_scratch->file(L"from the command line.bin", "x");
    // The two parameters that begin with / or - are passed over, the first plain one is opened,
    // and the plain one after it is not used.
    start({L"/dde", L"-unregister", path, s_scratch->path(L"other.bin")}, true);
    EXPECT_EQ(windowText(frameWindow()), L"from the command line.bin - Kelm_Test");
    EXPECT_TRUE(isSameFile(s_app->GetDocument()->GetPathName(), path));
}

// The About box's window, caught as it is set up; it is then ended with "확인".
HWND g_about = nullptr;
// In the order of the box's child windows; the tests rely on it when they take entries 1 to 3.
std::vector<std::pair<std::wstring, std::wstring>> g_aboutTexts; // class, text
bool g_aboutHasIcon = false;
std::wstring g_aboutCaption;
HWND g_aboutOwner = nullptr;
RECT g_aboutRect{}; // where the box stands once it is set up

// A hook of the WH_CALLWNDPROCRET kind runs after the window procedure has returned. At
// WM_INITDIALOG the box has therefore finished its own setup, and its texts and its place can be
// read.
LRESULT CALLBACK catchAbout(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_INITDIALOG) {
        g_about = message->hwnd;
        g_aboutCaption = windowText(g_about);
        g_aboutOwner = ::GetWindow(g_about, GW_OWNER);
        ::GetWindowRect(g_about, &g_aboutRect);
        for (HWND child = ::GetWindow(g_about, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            wchar_t className[64] = {};
            ::GetClassNameW(child, className, 64);
            g_aboutTexts.emplace_back(className, windowText(child));
            // The style bits for the kind of a static control mean other things in other classes,
            // for example in a button, so the class is checked along with them. The closing OK is
            // posted, not sent, so it is handled by the box's own loop after the setup.
            if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                !_wcsicmp(className, L"Static"))
                g_aboutHasIcon = ::SendMessageW(child, STM_GETICON, 0, 0) != 0;
        }
        ::PostMessageW(g_about, WM_COMMAND, IDOK, 0);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(ShellTest, AboutBoxShowsTheIconVersionCopyrightAndOk)
{
    // Limited to this thread, where the box is created. The hook is taken off at the end of the
    // test, so later dialogs are not closed by it.
    HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, catchAbout, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    g_aboutTexts.clear();
    EXPECT_EQ(CAboutDlg().DoModal(), IDOK);
    ASSERT_NE(g_about, nullptr);
    EXPECT_EQ(g_aboutCaption, L"Kelm_Test 정보");
    // Four controls; the texts of the last three are compared, and the icon is checked through
    // g_aboutHasIcon.
    ASSERT_EQ(g_aboutTexts.size(), 4u);
    EXPECT_EQ(g_aboutTexts[1].second, L"Kelm_Test, Version 1.0(2014-03-21)");
    EXPECT_EQ(g_aboutTexts[2].second, widen(kelm::res::kCopyrightNotice));
    EXPECT_EQ(g_aboutTexts[3].second, L"확인");
    EXPECT_TRUE(g_aboutHasIcon);
    EXPECT_EQ(g_aboutOwner, frameWindow());

    // And from the Help menu.
    g_about = nullptr;
    // The hook appends to the list, so without clearing it the second box would give eight
    // entries.
    g_aboutTexts.clear();
    command(ID_APP_ABOUT);
    EXPECT_NE(g_about, nullptr);
    EXPECT_EQ(g_aboutTexts.size(), 4u);
    ::UnhookWindowsHookEx(hook);
}

TEST_F(ShellTest, AboutBoxOpensCentredOnTheFrameAndInsideTheWorkArea)
{
    HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, catchAbout, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(frameWindow(), MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT work = monitor.rcWork;
    RECT saved{};
    ::GetWindowRect(frameWindow(), &saved);
    const struct
    {
        const char* name;
        int x, y;
        bool centred; // else pushed into the work area's top-left corner
    } cases[] = {
        {"frame inside the work area", work.left + 150, work.top + 120, true},
        {"frame partly beyond the top-left corner", work.left - 500, work.top - 400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::SetWindowPos(frameWindow(), nullptr, c.x, c.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT frameRect{};
        ::GetWindowRect(frameWindow(), &frameRect);
        // Makes sure that the frame really went where it was sent; otherwise the position of the
        // box would be checked against the wrong case.
        ASSERT_EQ(frameRect.left, c.x);
        g_about = nullptr;
        command(ID_APP_ABOUT);
        ASSERT_NE(g_about, nullptr);
        const RECT box = g_aboutRect;
        if (c.centred) {
            // The sum of two opposite edges is twice the centre, so no half pixels appear. A frame
            // from 100 to 700 gives 800 and a box from 300 to 501 gives 801: a difference of 1 is
            // half a pixel, lost in rounding.
            EXPECT_NEAR(box.left + box.right, frameRect.left + frameRect.right, 1);
            EXPECT_NEAR(box.top + box.bottom, frameRect.top + frameRect.bottom, 1);
        } else {
            EXPECT_EQ(box.left, work.left);
            EXPECT_EQ(box.top, work.top);
        }
        EXPECT_GE(box.left, work.left);
        EXPECT_GE(box.top, work.top);
        EXPECT_LE(box.right, work.right);
        EXPECT_LE(box.bottom, work.bottom);
    }
    ::SetWindowPos(frameWindow(), nullptr, saved.left, saved.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::UnhookWindowsHookEx(hook);
}

TEST_F(ShellTest, SendManualAboveTheCapSendsTheCapAndTheStatusBarSaysSoUntilTheNextCommand)
{
    const std::wstring capped = L"Send Manual: the length was capped at 0x8000 bytes (32 KiB).";
    ::SetWindowTextW(control(IDC_MANUAL_LEN), L"10000");
    ::SendMessageW(control(IDC_SEND_MANUAL), BM_CLICK, 0, 0);
    // Read as hexadecimal, 10000 is 65536 bytes, above the cap of 0x8000, so 32768 are sent. As a
    // decimal number of bytes it would lie below the cap and no message would appear.
    EXPECT_EQ(s_driver->calls(), std::vector<std::string>{"SendManual(0, 0, 32768) = 1"});
    EXPECT_EQ(paneText(frame()->statusBar(), 0), capped);

    ::SendMessageW(control(IDC_INIT_BOARD), BM_CLICK, 0, 0);
    EXPECT_EQ(paneText(frame()->statusBar(), 0), L"준비");
}

TEST_F(ShellTest, StartWithoutMemoryForTheTransferBufferSaysWhyInTheBoxAndOnTheConsole)
{
    // The shared application is ended first, so one application runs at a time. s_app stays empty
    // and the next SetUp starts a new one.
    s_app.reset();
    pumpPending();
    s_messages.clear();
    s_driver->clear();
    // One byte less than the buffer needs, which makes its allocation fail without using up the
    // machine's memory.
    kelm::limitTransferBuffers(TRANSFER_BUFFER_SIZE - 1);
    auto app = std::make_unique<CKelm_TestApp>();
    app->m_loadDriver = [] { return kelm::board::LoadResult{true, {}, {}}; };
    testing::internal::CaptureStderr();
    const bool started = app->InitInstance({});
    const std::string console = testing::internal::GetCapturedStderr();
    // Lifted before anything is checked, so the applications of later tests get their buffer
    // again.
    kelm::limitTransferBuffers(SIZE_MAX);

    EXPECT_FALSE(started); // the program ends with status 1
    EXPECT_EQ(app->GetMainWnd(), nullptr);
    EXPECT_EQ(s_messages, std::vector<std::string>{"빈 문서를 만들지 못했습니다.\nThe 64 MiB transfer buffer "
                                                   "could not be allocated (not enough memory)."});
    // On the console the text stands on one line: the program's name in front, and a space where
    // the box has its line break.
    EXPECT_NE(console.find("Kelm_Test: 빈 문서를 만들지 못했습니다. The 64 MiB transfer buffer could not be "
                           "allocated (not enough memory).\n"),
              std::string::npos)
        << console;
    EXPECT_TRUE(s_driver->calls().empty()) << "no panel, no board";
}

// The first box or dialog that comes up: the frame is closed as the taskbar's
// Close and the close box close it (the system drops that while the box has the
// frame disabled), then the box is answered with its OK.
HWND g_closedFrame = nullptr;
// Also the sign that the hook has done its work: while it is null the next box is taken,
// afterwards further ones are left alone.
HWND g_answeredBox = nullptr;

LRESULT CALLBACK closeFrameThenAnswer(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && !g_answeredBox) {
        const HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        ::GetClassNameW(window, className, 16);
        // The window class of dialogs, which the system's message boxes use as well, so one check
        // covers all three kinds of box in the test.
        if (std::wstring(className) == L"#32770") {
            // Both messages are posted to the same thread and come out in this order: the frame's
            // close is met while the box is still up, and only then is the box answered.
            g_answeredBox = window;
            ::PostMessageW(g_closedFrame, WM_SYSCOMMAND, SC_CLOSE, 0);
            ::PostMessageW(window, WM_COMMAND, IDOK, 0);
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

bool g_programHeldOn = false;

// A thread timer without a window: any message loop of the thread that dispatches messages runs
// it, that of a box included. The status 2 differs from the 0 of a normal end.
void CALLBACK endHeldProgram(HWND, UINT, UINT_PTR, DWORD)
{
    g_programHeldOn = true;
    ::PostQuitMessage(2);
}

TEST_F(ShellTest, TheFrameClosedWhileABoxIsOpenEndsTheProgramOnceTheBoxIsAnswered)
{
    // The boxes are opened by posted messages, since Run is not yet going when openBox is called.
    // Sent instead, they would open outside the program's loop and the test would not see that
    // loop end.
    const struct
    {
        const char* what;
        void (*openBox)();
    } cases[] = {
        {"the panel's box", [] { ::PostMessageW(control(IDC_CHECK_COMPLETION), BM_CLICK, 0, 0); }},
        {"the application's box", [] { ::PostMessageW(control(IDC_RUN), BM_CLICK, 0, 0); }}, // no file
        {"the About box", [] { ::PostMessageW(frameWindow(), WM_COMMAND, ID_APP_ABOUT, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start({}, true, true);
        const std::wstring document = s_scratch->file(L"closed with a box.bin", "d");
        s_answers.push_back(narrow(document));
        command(ID_FILE_OPEN);
        // Opening the file has not written the list yet, so an entry found after Run must come
        // from the program's end.
        ASSERT_EQ(registryString(kRecentSection, L"File1"), std::nullopt);

        // Real boxes, with their own message loops, inside the program's.
        fw::setMessageBoxHook({});
        g_closedFrame = frameWindow();
        g_answeredBox = nullptr;
        g_programHeldOn = false;
        HHOOK hook = ::SetWindowsHookExW(WH_CBT, closeFrameThenAnswer, nullptr, ::GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);
        // Only for a program that never ends: it fails rather than hangs.
        const UINT_PTR guard = ::SetTimer(nullptr, 0, 60000, endHeldProgram);
        c.openBox();
        const int status = s_app->Run();
        ::KillTimer(nullptr, guard);
        ::UnhookWindowsHookEx(hook);
        // Set again before the checks, so that the following tests do not meet real boxes.
        fw::setMessageBoxHook([](const fw::MessageBoxRequest& request) {
            s_messages.push_back(request.text);
            return IDOK;
        });

        EXPECT_NE(g_answeredBox, nullptr);
        EXPECT_FALSE(g_programHeldOn) << "the program went on after the box";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(frame(), nullptr);
        // Read while the application object still exists, which shows that the closing of the
        // frame has written the list and not the reset below.
        const auto written = registryString(kRecentSection, L"File1");
        EXPECT_TRUE(written && isSameFile(*written, document)) << narrow(written.value_or(L"(none)"));
        s_app.reset(); // the next test starts a program of its own
    }
}

// Holds the thread of a window: a message to it blocks that thread, as a dialog's
// own work blocks it while it fills its lists, until the hold is let go. The
// message is caught by a hook on the thread's message retrieval, not by the
// window's procedure: a dialog found while it is still being made may have its
// procedure set again by the system, or its early messages read by a loop of
// its own, and a hold set there would never be reached.
class ThreadHold
{
public:
    // A number from the range Windows leaves to applications, so no message of the system has it.
    static constexpr UINT kHold = WM_APP + 0x48;

    // The flags are reset before the hook is set and the message posted, because the other thread
    // may reach the hook at once. They are static, so only one hold may exist at a time.
    explicit ThreadHold(HWND window)
    {
        s_held = false;
        s_released = false;
        m_hook = ::SetWindowsHookExW(WH_GETMESSAGE, &ThreadHold::hook, nullptr,
                                     ::GetWindowThreadProcessId(window, nullptr));
        ::PostMessageW(window, kHold, 0, 0);
    }
    // Releases first: a thread still waiting in the hook would otherwise never go on. The hook is
    // taken off after that.
    ~ThreadHold()
    {
        release();
        if (m_hook)
            ::UnhookWindowsHookEx(m_hook);
    }
    // False if the hook could not be set. The caller must ask this before waiting for held, which
    // would then never become true.
    bool hooked() const { return m_hook != nullptr; }
    bool held() const { return s_held; }
    void release() { s_released = true; }

private:
    static LRESULT CALLBACK hook(int code, WPARAM removal, LPARAM message)
    {
        MSG* msg = reinterpret_cast<MSG*>(message);
        // The hook is also called when a message is merely looked at and left in the queue.
        // Waiting for its removal makes the hold happen once.
        if (code == HC_ACTION && removal == PM_REMOVE && msg->message == kHold) {
            s_held = true;
            while (!s_released)
                std::this_thread::yield();
            // Turned into a message without meaning, so the window never gets to see the hold.
            msg->message = WM_NULL;
        }
        return ::CallNextHookEx(nullptr, code, removal, message);
    }

    // Static: the held thread reads them after the hold is let go.
    static inline std::atomic<bool> s_held{false};
    static inline std::atomic<bool> s_released{false};
    HHOOK m_hook = nullptr;
};

TEST_F(ShellTest, EndlessResendsGoOnWhileTheRunLogsDialogIsHeldUp)
{
    // Every tick finds the transfer done and sends again.
    std::atomic<int> sends{0};
    // Counts the sends as the driver records them. The counter is atomic because another thread
    // waits for it to grow.
    s_driver->onCall = [&sends](const std::string& line) {
        if (line.rfind("SendData(", 0) == 0)
            ++sends;
    };
    ::SendMessageW(control(IDC_ENDLESS), BM_CLICK, 0, 0);
    ASSERT_EQ(frame()->GetActiveView()->m_bEndless, 1);
    fw::setFileDialogHook({}); // the system's dialog

    // These two are plain variables: the other thread writes them, and they are read here only
    // after join.
    bool dialogSeen = false;
    int sendsWhileHeld = 0;
    // Ends the search below if the command returns without a dialog having been seen; without it
    // the thread would search for ever.
    std::atomic<bool> commandDone{false};
    // command does not return while the dialog is up, so a second thread has to find the dialog,
    // hold it and close it.
    std::thread engineer([&] {
        // However long a busy machine takes to show it: the command returns
        // only once the dialog has gone.
        HWND dialog = nullptr;
        while (!(dialog = ::FindWindowW(L"#32770", L"기록 파일")) && !commandDone)
            std::this_thread::yield();
        dialogSeen = dialog != nullptr;
        if (!dialog)
            return;
        {
            // Lives in a block of its own, so the dialog's thread is let go before the Cancel is
            // posted to it.
            ThreadHold hold(dialog);
            EXPECT_TRUE(hold.hooked()) << "the hook on the dialog's thread: " << ::GetLastError();
            while (hold.hooked() && !hold.held())
                std::this_thread::yield();
            // Only for resends that never come: the test fails rather than hangs.
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            const auto inTime = [&guard] { return std::chrono::steady_clock::now() < guard; };
            const int before = sends;
            // Three sends counted from the moment the dialog's thread stood still. Sends from
            // before do not count, as they would say nothing about the hold.
            while (sends < before + 3 && inTime())
                std::this_thread::yield();
            sendsWhileHeld = sends - before;
        }
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    command(ID_FILE_RUN_LOG);
    commandDone = true;
    // After this the thread no longer uses the local variables it refers to, and its results can
    // be read.
    engineer.join();

    fw::setFileDialogHook([](const fw::FileDialogRequest& request) -> std::optional<std::string> {
        s_dialogs.push_back(request);
        if (s_answers.empty())
            return std::nullopt;
        std::optional<std::string> answer = s_answers.front();
        s_answers.pop_front();
        return answer;
    });
    ::SendMessageW(control(IDC_ENDLESS), BM_CLICK, 0, 0);
    // The callback refers to the local counter, so it must be gone before the test returns. The
    // second click on the endless button comes first, to end the resending.
    s_driver->onCall = nullptr;

    EXPECT_TRUE(dialogSeen);
    EXPECT_GE(sendsWhileHeld, 3) << "the resends waited for the dialog";
    EXPECT_FALSE(frame()->runLog().isOn()) << "cancelled";
    EXPECT_TRUE(::IsWindowEnabled(frameWindow()));
}

// The width of a text in the status bar's font.
int statusTextWidth(HWND bar, const std::wstring& text)
{
    HDC dc = ::GetDC(bar);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(bar, WM_GETFONT, 0, 0)));
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(bar, dc);
    return size.cx;
}

// A long text in the message pane (a log in a deep folder, a long failure): the
// pane shows it shortened, a path in its middle, and the frame keeps its width.
TEST_F(ShellTest, ALongMessageIsShortenedInThePaneAndTheFrameKeepsItsWidth)
{
    RECT before{};
    ::GetWindowRect(frameWindow(), &before);
    // 3 + 120 + 1 + 120 + 1 + 60 = 305 characters of folder, far more than the pane can show.
    const std::wstring folder =
        L"C:\\" + std::wstring(120, L'a') + L"\\" + std::wstring(120, L'b') + L"\\" + std::wstring(60, L'c');
    const std::wstring figures = widen(kelm::runningRateText(1048576, 0, 1.0));
    const std::wstring texts[] = {
        figures + L"  —  기록: " + folder + L"\\run.jsonl",
        figures + L"  —  기록 실패: Could not write the log " + folder + L"\\run.jsonl: File too large.",
    };
    HWND bar = frame()->statusBar();
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(narrow(text));
        frame()->SetMessageText(narrow(text));
        pumpPending();
        EXPECT_EQ(frame()->messagePaneText(), text) << "the whole text is kept";
        const std::wstring shown = paneText(bar, 0);
        RECT part{};
        ::SendMessageW(bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
        EXPECT_LE(statusTextWidth(bar, shown), part.right - part.left) << narrow(shown);
        // The separator is five characters: two spaces, the dash, two spaces. Adding 5 to its
        // position takes in everything up to the path, so the figures in front must not be
        // shortened.
        EXPECT_EQ(shown.rfind(text.substr(0, text.find(L"  —  ") + 5), 0), 0u) << narrow(shown);
        EXPECT_NE(shown.find(L'…'), std::wstring::npos) << narrow(shown);
        // The end has to survive too: "un.jsonl" in the first text and "o large." in the second,
        // eight characters each.
        EXPECT_EQ(shown.substr(shown.size() - 8), text.substr(text.size() - 8)) << narrow(shown);
        RECT after{};
        ::GetWindowRect(frameWindow(), &after);
        EXPECT_EQ(after.right - after.left, before.right - before.left);
    }
    // Narrower, it shows less; wider again, more.
    const std::wstring wide = paneText(bar, 0);
    ::SetWindowPos(frameWindow(), nullptr, 0, 0, (before.right - before.left) * 3 / 4,
                   before.bottom - before.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    pumpPending();
    // The shortening must follow the width of the pane and not be done once for all. Back at the
    // old width the same text as before has to appear, which needs the whole text to have been
    // kept.
    EXPECT_LT(paneText(bar, 0).size(), wide.size());
    ::SetWindowPos(frameWindow(), nullptr, 0, 0, before.right - before.left, before.bottom - before.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    pumpPending();
    EXPECT_EQ(paneText(bar, 0), wide);
    frame()->SetMessageText({});
}

// File > 끝내기 during a stream: the chart goes from the screen with the frame,
// and the stream's end is reported ("cut short", the piece the close stopped),
// as on Linux; then both windows are gone.
struct ExitSeen
{
    bool frameShown = true; // when the box came
    bool chartShown = true;
    bool frameHidden = false;         // the frame went from the screen
    bool chartShownAfterFrame = true; // the chart was still on it then
};
ExitSeen g_exitSeen;
HWND g_exitChart = nullptr;
// The frame's own procedure, to which watchFrameHide hands every message on.
WNDPROC g_frameProc = nullptr;

// Put in front of the frame's procedure to catch the moment the frame leaves the screen. Only the
// first hiding is noted: the chart must be off the screen by then, not merely at the end.
LRESULT CALLBACK watchFrameHide(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_WINDOWPOSCHANGED &&
        (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_HIDEWINDOW) && !g_exitSeen.frameHidden) {
        g_exitSeen.frameHidden = true;
        g_exitSeen.chartShownAfterFrame = ::IsWindowVisible(g_exitChart) != FALSE;
    }
    return ::CallWindowProcW(g_frameProc, hwnd, message, wParam, lParam);
}

TEST_F(ShellTest, ExitDuringAStreamTakesTheChartWithTheFrameAndReportsTheStreamsEnd)
{
    // The chart's settings as the test found them, put back when it ends however it
    // ends, and the program ended: its exit writes them.
    class ChartSettingsKept
    {
    public:
        ChartSettingsKept()
        {
            DWORD value = 0, size = sizeof value;
            // An entry that is not there leaves m_shown empty, and the destructor then deletes
            // what the test's program wrote instead of storing a made-up value.
            if (::RegGetValueW(HKEY_CURRENT_USER, key().c_str(), L"Shown", RRF_RT_REG_DWORD, nullptr, &value,
                               &size) == ERROR_SUCCESS)
                m_shown = value;
        }
        ~ChartSettingsKept()
        {
            // The program must be ended before the value is put back, since its exit would
            // overwrite it.
            s_app.reset(); // the next test starts a program of its own
            if (m_shown)
                ::RegSetKeyValueW(HKEY_CURRENT_USER, key().c_str(), L"Shown", REG_DWORD, &*m_shown,
                                  sizeof *m_shown);
            else
                ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key().c_str(), L"Shown");
        }

    private:
        static std::wstring key() { return profileKey() + L"\\Rate Chart"; }
        std::optional<DWORD> m_shown;
    };
    const ChartSettingsKept kept;
    frame()->rateChart()->ShowChart(true);
    g_exitChart = frame()->rateChart()->GetSafeHwnd();
    ASSERT_TRUE(::IsWindowVisible(g_exitChart));
    const std::wstring stream = s_scratch->file(L"exit.bin", std::string(4096, 'E'));
    // Keeps the first piece from being reported as done, so the stream is surely still going when
    // Exit is chosen.
    s_driver->holdDoneOnSend(RecordingDriver::Hold::firstSend);
    s_answers.push_back(narrow(stream));
    ::SendMessageW(control(IDC_SELECT_FILE), BM_CLICK, 0, 0);
    ::SendMessageW(control(IDC_RUN), BM_CLICK, 0, 0);
    ASSERT_TRUE(frame()->GetActiveView()->IsStreamActive());
    // The stream can be active before its first piece has reached the driver. Waiting for it means
    // that there is one piece for the close to cut short.
    while (s_driver->sends().empty())
        std::this_thread::yield();

    s_messages.clear();
    g_exitSeen = {};
    // Notes what is on the screen at the moment the report comes; after the command both windows
    // are gone and could not be asked.
    fw::setMessageBoxHook([](const fw::MessageBoxRequest& request) {
        s_messages.push_back(request.text);
        g_exitSeen.frameShown = ::IsWindowVisible(s_app->GetMainWnd()->GetSafeHwnd()) != FALSE;
        g_exitSeen.chartShown = ::IsWindowVisible(g_exitChart) != FALSE;
        return IDOK;
    });
    // Copied now, because after the exit there is no frame to ask for its handle.
    const HWND frameHwnd = frameWindow();
    // Set shortly before the exit, so the watcher sees the hiding that the exit causes and none
    // from before.
    g_frameProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(frameHwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watchFrameHide)));
    command(ID_APP_EXIT);
    fw::setMessageBoxHook([](const fw::MessageBoxRequest& request) {
        s_messages.push_back(request.text);
        return IDOK;
    });
    s_driver->doneResult = 1;

    EXPECT_FALSE(::IsWindow(frameHwnd));
    EXPECT_FALSE(::IsWindow(g_exitChart));
    EXPECT_TRUE(g_exitSeen.frameHidden);
    EXPECT_FALSE(g_exitSeen.chartShownAfterFrame) << "the chart went from the screen with the frame";
    // Exactly one box, for one piece: the end of the stream must not be reported twice by the
    // frame and the panel.
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(s_messages.front().rfind("1 piece was cut short", 0), 0u) << s_messages.front();
    EXPECT_FALSE(g_exitSeen.frameShown) << "said once the frame had gone from the screen";
    EXPECT_FALSE(g_exitSeen.chartShown) << "and the chart with it";
}

TEST_F(ShellTest, VeryLongRecentNamesAreShortenedInTheMenuAndInTheBoxAndKeptWholeInTheList)
{
    start({}, true, true);
    // Left in the registry as any program may leave them: a name of thousands of
    // characters without folders, and a path of 1,500 characters that is gone.
    const std::wstring noFolders(3000, L'n');
    std::wstring deep = L"C:\\";
    for (int i = 0; i < 150; ++i)
        deep += L"dddddddddd\\";
    deep += L"gone.bin";
    s_app.reset(); // writes its list back: the entries go in after that
    pumpPending();
    setRegistryString(kRecentSection, L"File1", noFolders);
    setRegistryString(kRecentSection, L"File2", deep);
    start({}, true);

    HMENU file = openedPopup(0);
    // The buffer is far larger than the texts expected, so a name that was not shortened would
    // show up in full and fail. The string is then cut to the length the call returns.
    const auto menuText = [&](int nID) {
        std::wstring text(8192, L'\0');
        text.resize(
            std::size_t(::GetMenuStringW(file, UINT(nID), text.data(), int(text.size()), MF_BYCOMMAND)));
        return text;
    };
    // The name without folders is cut in its middle to 14 + 3 + 13 = 30 characters. The path keeps
    // its drive and its last parts: C:\...\dddddddddd\gone.bin has 26 characters, and one more
    // folder of 11 would make 37.
    EXPECT_EQ(menuText(ID_FILE_MRU_FILE1), L"&1 " + std::wstring(14, L'n') + L"..." + std::wstring(13, L'n'));
    EXPECT_EQ(menuText(ID_FILE_MRU_FILE1 + 1), L"&2 C:\\...\\dddddddddd\\gone.bin");

    // The gone one: which file and why, its path shortened in the box; then it
    // leaves the list, and the other stays whole.
    s_messages.clear();
    command(ID_FILE_MRU_FILE1 + 1);
    std::string shownPath = "C:\\...";
    // The box has room for more than the menu: five folders remain, 6 + 5 * 11 + 9 = 70 characters
    // in all.
    for (int i = 0; i < 5; ++i)
        shownPath += "\\dddddddddd";
    shownPath += "\\gone.bin";
    EXPECT_EQ(s_messages, std::vector<std::string>{"문서를 열지 못했습니다.\n" + shownPath +
                                                   "\nNo such file or directory."});
    // The gone file has left the list, and the other name is there with all its 3000 characters:
    // shortening is for display and never reaches what is stored.
    EXPECT_EQ(s_app->GetRecentFiles(), std::vector<std::wstring>{noFolders});
}

} // namespace
