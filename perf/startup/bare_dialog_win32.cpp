// The fair yardstick of the start-up measure under Wine: the bare Win32 frame of
// bare_window_win32.cpp with, as its client, a dialog made by the dialog manager
// from the panel's own form template (the same 50 controls, the same bytes as
// the form view's, its combo boxes filled from the same lists), and nothing
// else: no panel, no document, no window framework beyond the template's bytes.
// Most of Kelm_Test.exe's start under Wine is the dialog manager making those
// controls; this shows how much of it is.
#include "fw/win32/form_host.h"
#include "res/app_resources.h"

#include <windows.h>

#include <commctrl.h>

#include <vector>

namespace {

constexpr UINT kIdExit = 100;
constexpr UINT kIdStatusBar = 101;

HWND g_form = nullptr;

INT_PTR CALLBACK formProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The form as the framework hosts a form view: a child dialog from the
// template's bytes, its combo boxes filled, a sunken edge; false when the
// dialog manager refuses the template.
bool createForm(HWND frame)
{
    const fw::DialogTemplate& form = kelm::res::formTemplate();
    const std::vector<std::uint8_t> bytes = fw::win32::buildDialogTemplate(form);
    g_form = ::CreateDialogIndirectParamW(
        ::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), frame, formProc, 0);
    if (!g_form)
        return false;
    for (const fw::ComboItems& combo : form.comboItems)
        for (const char* item : combo.items)
            ::SendDlgItemMessageW(g_form, combo.id, CB_ADDSTRING, 0,
                                  reinterpret_cast<LPARAM>(fw::win32::widen(item).c_str()));
    ::SetWindowLongPtrW(g_form, GWL_EXSTYLE, ::GetWindowLongPtrW(g_form, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    ::SetWindowPos(g_form, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    return true;
}

LRESULT CALLBACK frameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        HWND bar = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"Ready", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0,
                                     0, 0, 0, window, reinterpret_cast<HMENU>(UINT_PTR{kIdStatusBar}),
                                     ::GetModuleHandleW(nullptr), nullptr);
        return bar && createForm(window) ? 0 : -1;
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
    // The classes that Kelm_Test.exe registers before its first window.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);

    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW frameClass{};
    frameClass.cbSize = sizeof frameClass;
    frameClass.lpfnWndProc = frameProc;
    frameClass.hInstance = instance;
    frameClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    frameClass.lpszClassName = L"KelmBareDialog";
    if (!::RegisterClassExW(&frameClass))
        return 1;

    HMENU menuBar = ::CreateMenu();
    HMENU file = ::CreatePopupMenu();
    ::AppendMenuW(file, MF_STRING, kIdExit, L"E&xit");
    ::AppendMenuW(menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");

    HWND frame =
        ::CreateWindowExW(0, frameClass.lpszClassName, L"Bare dialog", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, 860, 640, nullptr, menuBar, instance, nullptr);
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
        if (g_form && ::IsDialogMessageW(g_form, &message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
