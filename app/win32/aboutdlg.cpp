#include "app/win32/aboutdlg.h"

#include "app/win32/pictures.h"

#include "fw/dialog_template.h"
#include "fw/win32/form_host.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

// As the framework places a dialog: centred on its owner (on the work area when
// the owner is hidden or minimised), kept inside the work area of the owner's
// monitor.
void centreOnOwner(HWND dialog)
{
    HWND owner = ::GetWindow(dialog, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT work = monitor.rcWork;
    RECT around = work;
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner))
        ::GetWindowRect(owner, &around);
    RECT box{};
    ::GetWindowRect(dialog, &box);
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    int x = (around.left + around.right - width) / 2;
    int y = (around.top + around.bottom - height) / 2;
    x = std::max(int(work.left), std::min(x, int(work.right) - width));
    y = std::max(int(work.top), std::min(y, int(work.bottom) - height));
    ::SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK aboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        centreOnOwner(dialog);
        // The icon static shows icon 128; where the program carries no icon
        // resource of that number, the picture comes from the resource data.
        for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            const LONG style = ::GetWindowLongW(child, GWL_STYLE);
            if ((style & SS_TYPEMASK) == SS_ICON && !::SendMessageW(child, STM_GETICON, 0, 0))
                ::SendMessageW(child, STM_SETICON,
                               reinterpret_cast<WPARAM>(kelm::win32::resourceIcon(128, 32)), 0);
        }
        return TRUE; // the default button takes the focus
    case WM_COMMAND:
        // "확인", Esc and the close box end it; nothing is read from it.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

CAboutDlg::CAboutDlg(HWND__* parent) : m_parent(parent) {}

int CAboutDlg::DoModal()
{
    const fw::DialogTemplate* dialogTemplate = fw::findDialogTemplate(IDD);
    if (!dialogTemplate)
        return -1;
    const std::vector<std::uint8_t> bytes = fw::win32::buildDialogTemplate(*dialogTemplate);
    HWND owner = m_parent ? m_parent : fw::win32::mainWindow();
    return int(::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr),
                                         reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), owner, aboutProc,
                                         0));
}
