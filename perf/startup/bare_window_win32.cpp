// The yardstick of the start-up measure under Wine: a bare Win32 frame window with
// a menu and a status bar, shown as Kelm_Test.exe shows its frame, and nothing else.
// Plain Win32: no window framework of the project's.
#include <windows.h>

#include <commctrl.h>

namespace {

constexpr UINT kIdExit = 100;
constexpr UINT kIdStatusBar = 101;

LRESULT CALLBACK frameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        HWND bar = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"Ready", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0,
                                     0, 0, 0, window, reinterpret_cast<HMENU>(UINT_PTR{kIdStatusBar}),
                                     ::GetModuleHandleW(nullptr), nullptr);
        return bar ? 0 : -1;
    }
    case WM_SIZE:
        // The status bar places itself at the bottom when told of a new size.
        ::SendMessageW(::GetDlgItem(window, kIdStatusBar), WM_SIZE, 0, 0);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kIdExit) {
            ::DestroyWindow(window);
            return 0;
        }
        break;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int main()
{
    // The status bar's class, registered as the program registers its bars'.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);

    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW frameClass{};
    frameClass.cbSize = sizeof frameClass;
    frameClass.lpfnWndProc = frameProc;
    frameClass.hInstance = instance;
    frameClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    frameClass.lpszClassName = L"KelmBareWindow";
    if (!::RegisterClassExW(&frameClass))
        return 1;

    HMENU menuBar = ::CreateMenu();
    HMENU file = ::CreatePopupMenu();
    ::AppendMenuW(file, MF_STRING, kIdExit, L"E&xit");
    ::AppendMenuW(menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");

    HWND frame =
        ::CreateWindowExW(0, frameClass.lpszClassName, L"Bare window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, 640, 480, nullptr, menuBar, instance, nullptr);
    if (!frame)
        return 1;
    // The show state the program was started with, as Kelm_Test.exe takes it.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoW(&startup);
    ::ShowWindow(frame, (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT);
    ::UpdateWindow(frame);

    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
