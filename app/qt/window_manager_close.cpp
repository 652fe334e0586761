/*
 * Watches the native X11 events for a window manager's request to close the frame while a modal
 * window blocks it, and reports that through a callback. The constructor looks up the two atoms
 * that identify the request and installs the filter; the destructor takes it out again. The filter
 * just observes: it returns false on every path. Without an X11 display nothing is installed.
 */
#include "app/qt/window_manager_close.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <utility>

#if defined(KELM_HAVE_X11)
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xproto.h>
#endif

// The frame is held by reference and must outlive this object.
WindowManagerClose::WindowManagerClose(QWidget& frame, std::function<void()> onBlockedClose)
    : m_frame(frame), m_onBlockedClose(std::move(onBlockedClose))
{
#if defined(KELM_HAVE_X11)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    // False makes the server create the atom when it does not exist yet.
    m_wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    m_wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    QCoreApplication::instance()->installNativeEventFilter(this);
#endif
}

WindowManagerClose::~WindowManagerClose()
{
    if (m_wmProtocols != 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowManagerClose::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#if defined(KELM_HAVE_X11)
    if (eventType != "xcb_generic_event_t" || m_wmProtocols == 0)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client: 161 masked with 0x7F gives 33,
    // XCB_CLIENT_MESSAGE.
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != m_wmProtocols || client->data.data32[0] != m_wmDeleteWindow)
        return false;
    // Only while a modal window blocks the frame: otherwise the frame gets its
    // close event as usual.
    const QWindow* modal = QGuiApplication::modalWindow();
    const QWindow* frameWindow = m_frame.windowHandle();
    // windowHandle() is null until the frame has a native window; comparing the ids leaves out
    // requests meant for other windows.
    if (!frameWindow || !modal || modal == frameWindow || client->window != frameWindow->winId())
        return false;
    m_onBlockedClose();
#else
    (void)eventType;
    (void)message;
#endif
    return false; // Qt goes on with it as before
}
