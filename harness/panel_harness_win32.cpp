// The panel harness on the Win32 backend: the form as a child dialog of a plain
// top-level window, driven with the messages the system itself would send.
#include "harness/panel_harness.h"

#include "res/app_resources.h"

// After the framework's headers: from here on IDOK and the like are the
// system's macros, with the same values.
#include <windows.h>

#include "harness/win32_test_host.h"

#include <chrono>

namespace kelm::test {

namespace {

// Runs every message waiting in this thread's queue, timers included.
void pumpPending()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!fw::win32::preTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

// Blocks until a message arrives or milliseconds pass.
void waitForMessages(long long milliseconds)
{
    if (milliseconds > 0)
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(milliseconds), QS_ALLINPUT,
                                      MWMO_INPUTAVAILABLE);
}

// An edit, or a combo box's edit field.
HWND editOf(HWND control)
{
    if (!control)
        return nullptr;
    wchar_t name[32] = {};
    ::GetClassNameW(control, name, 32);
    if (::lstrcmpiW(name, L"ComboBox") == 0) {
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        return ::GetComboBoxInfo(control, &info) ? info.hwndItem : nullptr;
    }
    return ::lstrcmpiW(name, L"Edit") == 0 ? control : nullptr;
}

bool isClass(HWND control, const wchar_t* className)
{
    wchar_t name[32] = {};
    return control && ::GetClassNameW(control, name, 32) && ::lstrcmpiW(name, className) == 0;
}

std::string windowText(HWND window)
{
    if (!window)
        return {};
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return fw::win32::narrow(text);
}

} // namespace

PanelHarness::PanelHarness(bool initialUpdate)
{
    kelm::res::registerResources();
    installHooks();

    // The panel's window is the form in the process's one host window.
    HWND host = testHostWindow();
    m_view = new CKelm_TestView;
    // A failure before the system's dialog call (no template, say) leaves 0.
    ::SetLastError(0);
    m_window = fw::win32::createViewWindow(*m_view, host);
    if (!m_window)
        stopForMissingWindow("panel harness: CreateDialogIndirectParamW made no form for the panel",
                             ::GetLastError());
    fitTestHostTo(m_window);
    fw::win32::setMainWindow(host);
    pumpPending();

    if (initialUpdate)
        m_view->OnInitialUpdate();
}

PanelHarness::~PanelHarness()
{
    destroy();
    fw::win32::setMainWindow(nullptr);
    removeHooks();
}

void PanelHarness::destroy()
{
    // The window goes first, as when the frame closes; the panel's destructor
    // then talks to the board only.
    if (m_window && ::IsWindow(m_window))
        ::DestroyWindow(m_window);
    m_window = nullptr;
    delete m_view;
    m_view = nullptr;
}

bool PanelHarness::hasWindow() const
{
    return m_window != nullptr;
}

PanelHarness::Control PanelHarness::control(int id) const
{
    return m_view != nullptr ? fw::win32::controlWindow(*m_view, id) : nullptr;
}

void PanelHarness::click(int id)
{
    HWND button = control(id);
    if (!button || !::IsWindowVisible(button) || !::IsWindowEnabled(button))
        return; // a mouse cannot press it
    // The button's own press and release: a check box toggles, then BN_CLICKED.
    ::SendMessageW(button, BM_CLICK, 0, 0);
}

void PanelHarness::setText(int id, const std::string& text)
{
    HWND edit = editOf(control(id));
    if (!edit)
        return;
    // As typing over the whole text: the control's own rules (upper case) apply.
    const std::wstring wide = fw::win32::widen(text);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    ::SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
}

void PanelHarness::select(int id, int row)
{
    HWND combo = control(id);
    if (isClass(combo, L"ComboBox"))
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

void PanelHarness::typeKeys(int id, const std::string& keys)
{
    HWND edit = editOf(control(id));
    if (!edit)
        return;
    ::SetFocus(edit);
    for (char c : keys)
        ::SendMessageW(edit, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
}

std::string PanelHarness::text(int id) const
{
    return windowText(control(id));
}

std::string PanelHarness::selectedText(int id) const
{
    HWND edit = editOf(control(id));
    if (!edit)
        return {};
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const std::wstring all = fw::win32::widen(windowText(edit));
    if (start >= end || end > all.size())
        return {};
    return fw::win32::narrow(all.substr(start, end - start));
}

bool PanelHarness::isEnabled(int id) const
{
    HWND window = control(id);
    return window && ::IsWindowEnabled(window);
}

bool PanelHarness::isVisible(int id) const
{
    HWND window = control(id);
    return window && ::IsWindowVisible(window);
}

bool PanelHarness::isLeftAligned(int id) const
{
    HWND edit = editOf(control(id));
    return edit && (::GetWindowLongW(edit, GWL_STYLE) & (ES_CENTER | ES_RIGHT)) == 0;
}

bool PanelHarness::isRightAligned(int id) const
{
    HWND edit = editOf(control(id));
    return edit && (::GetWindowLongW(edit, GWL_STYLE) & ES_RIGHT) != 0;
}

int PanelHarness::checkState(int id) const
{
    HWND box = control(id);
    if (!isClass(box, L"Button"))
        return -1;
    const LONG type = ::GetWindowLongW(box, GWL_STYLE) & BS_TYPEMASK;
    if (type != BS_AUTOCHECKBOX && type != BS_CHECKBOX && type != BS_3STATE && type != BS_AUTO3STATE)
        return -1;
    return static_cast<int>(::SendMessageW(box, BM_GETCHECK, 0, 0));
}

int PanelHarness::currentIndex(int id) const
{
    HWND combo = control(id);
    if (!isClass(combo, L"ComboBox"))
        return -1;
    return static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

bool PanelHarness::focus(int id)
{
    HWND window = control(id);
    if (!window)
        return false;
    HWND host = ::GetParent(m_window);
    ::SetForegroundWindow(host);
    ::SetActiveWindow(host);
    ::SetFocus(editOf(window) ? editOf(window) : window);
    pumpPending();
    return focusedControl() == id;
}

int PanelHarness::focusedControl() const
{
    HWND form = m_view != nullptr ? fw::win32::viewWindow(*m_view) : nullptr;
    for (HWND w = ::GetFocus(); w && form; w = ::GetParent(w)) {
        if (::GetParent(w) == form)
            return ::GetDlgCtrlID(w);
    }
    return -1;
}

void PanelHarness::pressTab()
{
    // The key as the message loop receives it, given to the dialog manager.
    MSG msg{};
    msg.hwnd = ::GetFocus();
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_TAB;
    msg.lParam = 0x000F0001;
    if (!msg.hwnd)
        return;
    if (!fw::win32::preTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    pumpPending();
}

void PanelHarness::processEvents(int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    pumpPending();
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return;
        waitForMessages(left);
        pumpPending();
    }
}

bool PanelHarness::waitFor(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        pumpPending();
        if (condition())
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // Another thread's progress wakes no message: look again every few ms.
        waitForMessages(std::min<long long>(left, 5));
    }
}

} // namespace kelm::test
