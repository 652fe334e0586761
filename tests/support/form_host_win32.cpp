// The tests' form host on Win32: the view's form a child dialog of the one
// shown test host window of the process.
#include "tests/support/form_host.h"

#include "fw/utf16.h"
#include "fw/win32/form_host.h"

#include <windows.h>

#include "harness/win32_test_host.h"

#include <chrono>
#include <cstdio>

namespace kelm::test {

struct FormHost::Window
{
    HWND host = nullptr;
};

FormHost::FormHost(fw::CFormView& view) : m_view(view), m_window(std::make_unique<Window>())
{
    m_window->host = testHostWindow();
    createWindow();
}

FormHost::~FormHost()
{
    destroyWindow();
}

bool FormHost::hasWindow() const
{
    return fw::win32::viewWindow(m_view) != nullptr;
}

void FormHost::destroyWindow()
{
    if (HWND window = fw::win32::viewWindow(m_view))
        ::DestroyWindow(window);
}

bool FormHost::createWindow()
{
    ::SetLastError(0);
    HWND window = fw::win32::createViewWindow(m_view, m_window->host);
    if (!window) {
        // The tests assert the result; the reason goes with it.
        const DWORD error = ::GetLastError();
        std::fputs("form host: CreateDialogIndirectParamW made no form for the view: ", stderr);
        printSystemError(error);
        std::fputc('\n', stderr);
        return false;
    }
    fitTestHostTo(window);
    return true;
}

std::string FormHost::text(int id) const
{
    wchar_t text[256] = {};
    ::GetWindowTextW(fw::win32::controlWindow(m_view, id), text, 256);
    return fw::win32::narrow(text);
}

void FormHost::setText(int id, const std::string& text)
{
    ::SetWindowTextW(fw::win32::controlWindow(m_view, id), fw::win32::widen(text).c_str());
}

void FormHost::click(int id)
{
    ::SendMessageW(fw::win32::controlWindow(m_view, id), BM_CLICK, 0, 0);
}

bool FormHost::activate()
{
    return ::SetForegroundWindow(m_window->host) != 0;
}

bool FormHost::hasFocus(int id) const
{
    return ::GetFocus() == fw::win32::controlWindow(m_view, id);
}

std::pair<int, int> FormHost::selection(int id) const
{
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(fw::win32::controlWindow(m_view, id), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    return {static_cast<int>(start), static_cast<int>(end)};
}

namespace {

// Runs the thread's messages until condition holds or the deadline passes.
// Both are looked at between messages: a thread that posts without end would
// otherwise keep the queue from ever running dry.
bool pumpUntilDeadline(const std::function<bool()>& condition, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (condition && condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        MSG msg;
        if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        } else {
            ::MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
}

} // namespace

bool pumpUntil(const std::function<bool()>& condition)
{
    return pumpUntilDeadline(condition, std::chrono::steady_clock::now() + std::chrono::seconds(60));
}

void pumpFor(int ms)
{
    pumpUntilDeadline({}, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

} // namespace kelm::test
