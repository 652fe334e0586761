// Hosting form views in Qt widgets: for the application shell and the tests.
// This header includes Qt; the panel never includes it.
#pragma once

#include "fw/dialog_template.h"
#include "fw/formview.h"

#include <QFont>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

namespace fw {

// Creates the view's window inside parent (nullptr: a top-level window): calls
// PreCreateWindow, builds the form from the view's template and gives the
// window its handle. The window belongs to parent (or to the caller); the view
// belongs to whoever created it and may outlive the window: its timers then
// stop, GetDlgItem answers nullptr and its handle is gone. A view destroyed
// before its window leaves the window inert (clicks, ticks and posted messages
// go nowhere). Returns nullptr when the view's template does not exist or
// PreCreateWindow refuses.
QWidget* createViewWindow(CFormView& view, QWidget* parent);

// Creates the view's window as a modeless dialog of its own, owned by owner
// (above it, and gone with it; nullptr: none): titled with the template's
// caption and fixed at the template's size, hidden until shown. Enter presses
// the template's default button; Esc and the close box send IDCANCEL to the
// view's message map, and hide the window when the view does not take it.
// Otherwise as createViewWindow.
QWidget* createDialogWindow(CFormView& view, QWidget* owner);

// The view's window (a scroll area with a sunken edge), nullptr before it
// exists and after it is gone.
QWidget* viewWindow(const CFormView& view);
// The form inside the window: the controls' parent, of the template's size.
QWidget* formWidget(const CFormView& view);
// The control with that number; nullptr for an unknown number or no window.
QWidget* controlWidget(const CFormView& view, int id);
// Every control's widget in template order (statics and group boxes included);
// empty without a window.
std::vector<QWidget*> templateWidgets(const CFormView& view);
// The template's size in pixels.
QSize formSizePixels(const CFormView& view);

// The application's main window: owner of AfxMessageBox and of the file dialogs.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// Dialog units. "MS Shell Dlg" (and "MS Shell Dlg 2") stand for the system's
// default user-interface font at the template's point size.
QFont dialogFont(const DialogTemplate& dialogTemplate);
// The horizontal and vertical base units of a font, in pixels, as Windows
// computes them: the average width of the 52 Latin letters, and the font's
// Windows text height (its OS/2 Windows ascent plus descent).
QSize dialogBaseUnits(const QFont& font);
// Dialog units to pixels (x·bx/4, y·by/8, rounded as MulDiv rounds).
QRect mapDialogRect(const QSize& baseUnits, const QRect& dialogUnits);

// Creates the controls of a template in container, in template order, at their
// template positions; for dialogs other than forms (e.g. the About box). Icon
// statics are empty labels; a default push button becomes the default button.
// Control numbers are not connected to anything.
struct TemplateControl
{
    const ControlTemplate* control;
    QWidget* widget;
};
std::vector<TemplateControl> createTemplateControls(const DialogTemplate& dialogTemplate, QWidget* container);

} // namespace fw
