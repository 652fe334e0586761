// Hosting form views in Win32 windows: for the application shell and the tests.
// Windows' own header is not included here; window handles are the system's
// HWND (struct HWND__*), so callers may mix these with Win32 calls.
#pragma once

#include "fw/dialog_template.h"
#include "fw/formview.h"
#include "fw/utf16.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct HWND__;
struct tagMSG;

namespace fw::win32 {

using Window = ::HWND__*;

// The in-memory extended dialog template (DLGTEMPLATEEX, version 1) of a
// template: the header with its style, size, no menu, no class, the title, the
// font block when the style has DS_SETFONT, then every control on a DWORD
// boundary with its predefined class as an atom. An icon static whose caption is
// "#n" names icon n.
std::vector<std::uint8_t> buildDialogTemplate(const DialogTemplate& dialogTemplate);

// Creates the view's window, a child dialog of parent built from the view's
// template with CreateDialogIndirectParamW: calls PreCreateWindow, fills the
// combo boxes, gives the window a sunken edge and shows it at 0, 0 with the
// form's size. Where the window is later made smaller than the form, the form
// scrolls at its template's size with the system's scroll bars (the mouse wheel
// too), and a control that Tab reaches is scrolled into view. frame (may be null) is what GetParentFrame answers. The window
// belongs to parent; the view may outlive it (its timers stop, GetDlgItem then
// answers nullptr). A view destroyed first destroys its window. nullptr when the
// template does not exist, PreCreateWindow refuses, parent is null or the
// system refuses the template.
Window createViewWindow(CFormView& view, Window parent, CFrameWnd* frame = nullptr);

// Creates the view's window as a modeless dialog of its own, owned by owner
// (above it, and gone with it; null: none), from the template with its own
// style (a pop-up, never a child), hidden until shown. The dialog manager gives
// it Tab, Enter (the default button) and Esc; Esc and the close box send
// IDCANCEL to the view's message map, and hide the window when the view does
// not take it. frame (may be null) is what GetParentFrame answers. Otherwise as
// createViewWindow.
Window createDialogWindow(CFormView& view, Window owner, CFrameWnd* frame = nullptr);

// The view's window, nullptr before it exists and after it is gone.
Window viewWindow(const CFormView& view);
// The control with that number, nullptr for an unknown number or no window.
Window controlWindow(const CFormView& view, int id);
// Every control's window in template order (statics and group boxes included).
std::vector<Window> templateWindows(const CFormView& view);

struct Size
{
    int cx;
    int cy;
};
// The template's size in pixels, as the dialog maps its units.
Size formSizePixels(const CFormView& view);

// The application's main window: owner of AfxMessageBox and of the file dialogs.
void setMainWindow(Window window);
Window mainWindow();

// For the message loop: gives a key message meant for a form's control to the
// dialog manager (Tab, arrows, Enter and Esc as in a dialog). true when handled;
// the loop then neither translates nor dispatches it.
bool preTranslateMessage(tagMSG* message);

} // namespace fw::win32
