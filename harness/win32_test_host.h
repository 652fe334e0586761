// One plain top-level window per test process, shown once and kept: the tests'
// forms are created in it and destroyed again. Under Wine, taking a shown
// top-level window down waits for a window manager's answer that a bare X
// server never gives, so each test making its own would cost seconds.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace kelm::test {

// "error 1400 (Invalid window handle.)": a system error code with its text.
inline void printSystemError(DWORD error)
{
    char text[256] = {};
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                    error, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        text[--length] = '\0';
    std::fprintf(stderr, "error %lu (%s)", static_cast<unsigned long>(error), length > 0 ? text : "no text");
}

// Ends the process with the call that failed and its error, when a window the
// tests cannot do without was not made: going on would only fail later, far
// from the cause (as a null control read in the panel's initial update).
[[noreturn]] inline void stopForMissingWindow(const char* what, DWORD error)
{
    std::fprintf(stderr, "%s: ", what);
    printSystemError(error);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

inline LRESULT CALLBACK testHostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SIZE) {
        // The form fills the client area.
        if (HWND child = ::GetWindow(hwnd, GW_CHILD))
            ::MoveWindow(child, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    }
    if (message == WM_CLOSE)
        return 0; // it stays until the process ends
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

inline HWND testHostWindow()
{
    static const HWND host = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = testHostProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = L"KelmTestHost";
        if (!::RegisterClassExW(&wc))
            stopForMissingWindow("test host window: RegisterClassExW failed", ::GetLastError());
        HWND window =
            ::CreateWindowExW(0, L"KelmTestHost", L"Kelm_Test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                              900, 700, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        if (!window)
            stopForMissingWindow("test host window: CreateWindowExW failed", ::GetLastError());
        ::ShowWindow(window, SW_SHOW);
        ::UpdateWindow(window);
        return window;
    }();
    return host;
}

// Sizes the host so that its client area takes the form's window.
inline void fitTestHostTo(HWND form)
{
    HWND host = ::GetParent(form);
    RECT rect{};
    ::GetWindowRect(form, &rect);
    rect = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
    ::AdjustWindowRectEx(&rect, static_cast<DWORD>(::GetWindowLongW(host, GWL_STYLE)), FALSE, 0);
    ::SetWindowPos(host, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOMOVE | SWP_NOZORDER);
}

} // namespace kelm::test
