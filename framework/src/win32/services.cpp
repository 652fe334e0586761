// Application-wide services on Win32: message boxes, the open and save dialogs,
// beeps, sleeping and posting messages across threads.
#include "framework/src/win32/win32.h"

#include <shellapi.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

namespace fw {

namespace {

::HWND& mainWindowHandle()
{
    static ::HWND window = nullptr;
    return window;
}

} // namespace

namespace win32 {

void setMainWindow(Window window)
{
    mainWindowHandle() = window;
}

Window mainWindow()
{
    return mainWindowHandle();
}

int showMessageBox(::HWND owner, const std::string& text, const std::string& caption, UINT type,
                   bool fromApplication)
{
    return detail::messageBox(text, caption, type, fromApplication, [&](const std::string& shown) {
        return ::MessageBoxW(owner, widen(shown).c_str(), widen(caption).c_str(), type);
    });
}

} // namespace win32

int AfxMessageBox(const std::string& text, UINT nType)
{
    return win32::showMessageBox(win32::mainWindow(), text, LoadString(AFX_IDS_APP_TITLE),
                                 detail::applicationBoxType(nType), true);
}

namespace win32 {

namespace {

// Runs a system dialog owned by `owner` on a thread of its own, while this thread
// goes on as a modal loop does: the owner is disabled and this thread's messages
// are dispatched, its timers' included, until the dialog has ended. The open and
// save dialogs fill their lists before their own loop runs, which under Wine can
// take seconds; endless mode's resends must not wait for that.
std::optional<std::string> runDialogBeside(::HWND owner,
                                           const std::function<std::optional<std::string>()>& dialog)
{
    ::HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ended)
        return dialog();
    const bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    if (ownerWasEnabled)
        ::EnableWindow(owner, FALSE);
    std::optional<std::string> chosen;
    std::thread thread;
    try {
        thread = std::thread([&] {
            chosen = dialog();
            ::SetEvent(ended);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the dialog on this one, as before.
        ::SetEvent(ended);
        if (ownerWasEnabled)
            ::EnableWindow(owner, TRUE);
        ::CloseHandle(ended);
        return dialog();
    }
    std::optional<WPARAM> quit; // a WM_QUIT meanwhile goes on to the loop outside
    while (::MsgWaitForMultipleObjectsEx(1, &ended, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) !=
           WAIT_OBJECT_0) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = msg.wParam;
                continue;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    thread.join();
    ::CloseHandle(ended);
    if (ownerWasEnabled && ::IsWindow(owner)) {
        ::EnableWindow(owner, TRUE);
        // The dialog's end gave the activation to no window of this thread.
        ::SetForegroundWindow(owner);
    }
    if (quit)
        ::PostQuitMessage(int(*quit));
    return chosen;
}

} // namespace

} // namespace win32

INT_PTR CFileDialog::DoModal()
{
    const FileDialogRequest request{m_bOpenFileDialog, m_title, m_defExt, m_fileName, m_flags, m_filter};
    const ::HWND owner = win32::mainWindow();
    const std::optional<std::string> chosen = detail::fileDialog(request, [&] {
        return win32::runDialogBeside(owner, [&]() -> std::optional<std::string> {
            // "Name|pattern|Name|pattern|" to the system's pairs of zero-terminated
            // strings, ended by an empty one.
            std::wstring filter = win32::widen(m_filter);
            std::replace(filter.begin(), filter.end(), L'|', L'\0');
            filter.push_back(L'\0');
            const std::wstring title = win32::widen(m_title);
            const std::wstring defExt = win32::widen(m_defExt);
            std::wstring file = win32::widen(m_fileName);
            file.resize(std::max<std::size_t>(file.size() + 1, 32768), L'\0');

            OPENFILENAMEW ofn{};
            ofn.lStructSize = sizeof ofn;
            ofn.hwndOwner = owner;
            ofn.lpstrFilter = m_filter.empty() ? nullptr : filter.c_str();
            ofn.nFilterIndex = 1;
            ofn.lpstrFile = file.data();
            ofn.nMaxFile = static_cast<DWORD>(file.size());
            ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
            ofn.lpstrDefExt = defExt.empty() ? nullptr : defExt.c_str();
            ofn.Flags = m_flags | OFN_EXPLORER | OFN_ENABLESIZING;
            const BOOL accepted = m_bOpenFileDialog ? ::GetOpenFileNameW(&ofn) : ::GetSaveFileNameW(&ofn);
            if (!accepted)
                return std::nullopt;
            return win32::narrow(file.c_str());
        });
    });
    if (!chosen)
        return IDCANCEL;
    m_pathName = *chosen;
    return IDOK;
}

void Beep(unsigned frequency, unsigned milliseconds)
{
    // The system's own tone. Windows returns when it has played; Wine at once.
    detail::beep(frequency, milliseconds, [](unsigned f, unsigned ms) { return ::Beep(f, ms) != 0; });
}

void Sleep(unsigned milliseconds)
{
    ::Sleep(milliseconds);
}

bool ShellOpen(const std::string& path)
{
    if (const ShellOpenHook hook = currentShellOpenHook())
        return hook(path);
    // ShellExecute tells success by a value above 32.
    const auto started = reinterpret_cast<INT_PTR>(::ShellExecuteW(
        win32::mainWindow(), L"open", win32::widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return started > 32;
}

bool PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd)
        return false;
    // The system's queue: safe from any thread; a window that is gone takes nothing.
    return ::PostMessageW(reinterpret_cast<::HWND>(hWnd), message, wParam, lParam) != 0;
}

} // namespace fw
