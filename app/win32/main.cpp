// Kelm_Test on Win32: the test panel in a plain host window. The form is the
// panel's dialog, a child of the host; the host's message loop gives the form's
// keys to the dialog manager.
#include "app_resources.h"
#include "fw/app.h"
#include "fw/strings.h"
#include "fw/win32/form_host.h"
#include "kelm_testview.h"
#include "pci_kelm.h"

// After the framework's headers: from here on MB_OK and the like are the
// system's macros, with the same values; the macros that would rename the
// framework's functions are undone.
#include <windows.h>
#undef LoadString

#include <commctrl.h>

#include <cstdio>
#include <memory>

namespace {

constexpr wchar_t kHostClass[] = L"Kelm_Test_Host";

CKelm_TestView* g_view = nullptr;

LRESULT CALLBACK hostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        // The form fills the host's client area.
        if (HWND form = g_view ? fw::win32::viewWindow(*g_view) : nullptr)
            ::MoveWindow(form, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_CLOSE:
        // A running stream ends as "Stop" ends it before the window goes.
        if (g_view)
            g_view->EndStream();
        ::DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

} // namespace

int main()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    kelm::res::registerResources();

    // The board's driver library, before the panel first opens the board. Without
    // it the panel talks to an absent board; the engineer is told on the console
    // and in a message box as soon as the window exists.
    const kelm::board::LoadResult& driver = kelm::board::loadDriver();
    if (!driver.ok)
        std::fprintf(stderr, "Kelm_Test: %s\n", driver.error.c_str());

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = hostProc;
    wc.hInstance = instance;
    wc.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kHostClass;
    if (!::RegisterClassExW(&wc))
        return 1;

    const std::wstring title = fw::win32::widen(fw::LoadString(fw::AFX_IDS_APP_TITLE));
    constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    HWND host = ::CreateWindowExW(0, kHostClass, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 640,
                                  480, nullptr, nullptr, instance, nullptr);
    if (!host)
        return 1;
    fw::win32::setMainWindow(host);

    auto view = std::make_unique<CKelm_TestView>();
    g_view = view.get();
    HWND form = fw::win32::createViewWindow(*view, host);
    if (!form) {
        fw::AfxMessageBox(fw::LoadString(61700)); // creating the document failed
        return 1;
    }
    // The host's client area fits the form's window, edge included.
    RECT rect{};
    ::GetWindowRect(form, &rect);
    rect = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
    ::AdjustWindowRectEx(&rect, kStyle, FALSE, 0);
    ::SetWindowPos(host, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOMOVE | SWP_NOZORDER);

    if (!driver.ok)
        fw::AfxMessageBox(driver.error);
    view->OnInitialUpdate(); // before the window is first shown, as the framework runs it
    ::ShowWindow(host, SW_SHOWDEFAULT);
    ::UpdateWindow(host);

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!fw::win32::preTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    g_view = nullptr;
    view.reset(); // the panel's destructor stops the board's logic and resets it
    return static_cast<int>(msg.wParam);
}
