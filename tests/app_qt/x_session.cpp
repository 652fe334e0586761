#include "tests/app_qt/x_session.h"

#include <QByteArray>
#include <QStandardPaths>

#include <csignal>

#include <sys/prctl.h>

#if defined(KELM_TEST_X11)
// After Qt's headers: Xlib's macros (KeyPress, None, ...) would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace kelm::test {

namespace {

// Only for a server that never says it is ready: the start fails rather than hangs.
constexpr int kServerStartGuardMs = 30000;

#if defined(KELM_TEST_X11)
// The program's windows come and go while the test looks at them: a request about
// a window that has just gone fails, and is then as if the window had not been
// there, instead of ending the test as Xlib's default handler does.
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}
#endif

} // namespace

void endWithTheTest(QProcess& process)
{
    // A test that ends without its destructors (a crash, a failed assertion's
    // abort) takes its server and its program with it.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

XSession::~XSession()
{
#if defined(KELM_TEST_X11)
    if (m_display)
        XCloseDisplay(m_display);
#endif
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        m_server.waitForFinished();
    }
}

#if defined(KELM_TEST_X11)

bool XSession::start(std::string& why)
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (server.isEmpty()) {
        why = "Xvfb is not installed";
        return false;
    }
    endWithTheTest(m_server);
    // The server writes its display's number to standard output once it takes clients.
    m_server.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1280x1024x24")});
    QByteArray number;
    while (!number.endsWith('\n')) {
        if (!m_server.waitForReadyRead(kServerStartGuardMs)) {
            why = "Xvfb gave no display: " + m_server.readAllStandardError().toStdString();
            return false;
        }
        number += m_server.readAllStandardOutput();
    }
    m_displayName = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    XSetErrorHandler(ignoreError);
    m_display = XOpenDisplay(m_displayName.toLatin1().constData());
    if (!m_display) {
        why = "cannot connect to Xvfb on " + m_displayName.toStdString();
        return false;
    }
    return true;
}

unsigned long XSession::shownWindow(const QString& title) const
{
    const Atom name = XInternAtom(m_display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long left = 0;
        unsigned char* text = nullptr;
        if (XGetWindowProperty(m_display, children[i], name, 0, 1024, False, utf8, &type, &format, &items,
                               &left, &text) == Success &&
            text) {
            if (QString::fromUtf8(reinterpret_cast<const char*>(text), qsizetype(items)) == title)
                found = children[i];
            XFree(text);
        }
    }
    if (children)
        XFree(children);
    return found;
}

unsigned long XSession::focusedWindow() const
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    return focus == PointerRoot ? 0 : focus;
}

void XSession::closeWindow(unsigned long window) const
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XSync(m_display, False);
}

void XSession::pressKey(unsigned long window, const char* keyName, bool control) const
{
    XEvent event{};
    XKeyEvent& key = event.xkey;
    key.display = m_display;
    key.window = window;
    key.root = DefaultRootWindow(m_display);
    key.time = CurrentTime;
    key.same_screen = True;
    key.state = control ? ControlMask : 0;
    key.keycode = XKeysymToKeycode(m_display, XStringToKeysym(keyName));
    key.type = KeyPress;
    XSendEvent(m_display, window, True, KeyPressMask, &event);
    key.type = KeyRelease;
    XSendEvent(m_display, window, True, KeyReleaseMask, &event);
    XSync(m_display, False);
}

#else

bool XSession::start(std::string& why)
{
    why = "the tests were built without X11";
    return false;
}

unsigned long XSession::shownWindow(const QString&) const
{
    return 0;
}

unsigned long XSession::focusedWindow() const
{
    return 0;
}

void XSession::closeWindow(unsigned long) const {}

void XSession::pressKey(unsigned long, const char*, bool) const {}

#endif

} // namespace kelm::test
