/*
 * Reads the lock keys from the X server's indicators when there is an X11 display, and otherwise
 * answers from flags that noteLockKeyPress flips.
 */
#include "app/qt/lock_state.h"

#include <QGuiApplication>
#include <Qt>

#if defined(KELM_HAVE_X11)
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>
#endif

namespace {

LockStates g_tracked;

#if defined(KELM_HAVE_X11)
bool readX11(LockStates& states)
{
    // Null when Qt runs on another platform plugin, such as Wayland; the caller then falls back to
    // the tracked flags.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // Looked up on the first call that has a display and kept, so repeated polling does not ask
    // for the names again.
    static const Atom caps = XInternAtom(display, "Caps Lock", False);
    static const Atom num = XInternAtom(display, "Num Lock", False);
    static const Atom scroll = XInternAtom(display, "Scroll Lock", False);
    auto lit = [display](Atom name) {
        Bool on = False;
        return XkbGetNamedIndicator(display, name, nullptr, &on, nullptr, nullptr) && on;
    };
    states.caps = lit(caps);
    states.num = lit(num);
    states.scroll = lit(scroll);
    return true;
}
#endif

} // namespace

LockStates queryLockStates()
{
#if defined(KELM_HAVE_X11)
    LockStates states;
    if (readX11(states))
        return states;
#endif
    return g_tracked;
}

void noteLockKeyPress(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_CapsLock:
        g_tracked.caps = !g_tracked.caps;
        break;
    case Qt::Key_NumLock:
        g_tracked.num = !g_tracked.num;
        break;
    case Qt::Key_ScrollLock:
        g_tracked.scroll = !g_tracked.scroll;
        break;
    default:
        break;
    }
}
