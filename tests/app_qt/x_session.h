// An X server of the test's own (Xvfb), on which the program runs as it runs on a
// desktop, and what a window manager and a person do to its windows there.
#pragma once

#include <QProcess>
#include <QString>

#include <string>

struct _XDisplay;

namespace kelm::test {

// The process ends when the test's process does, however that ends.
void endWithTheTest(QProcess& process);

class XSession
{
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts the server and connects to it; false, and why, where it cannot.
    bool start(std::string& why);
    // ":N", for a program's DISPLAY.
    QString displayName() const { return m_displayName; }

    // The top-level window shown with this title, or 0 when none is.
    unsigned long shownWindow(const QString& title) const;
    // The window that has the keyboard's focus, or 0.
    unsigned long focusedWindow() const;
    // The window manager's close of the window (WM_DELETE_WINDOW), as its close box sends it.
    void closeWindow(unsigned long window) const;
    // A key pressed and let go on the window: a key symbol's name ("Return", "n").
    void pressKey(unsigned long window, const char* keyName, bool control) const;

private:
    QProcess m_server;
    _XDisplay* m_display = nullptr;
    QString m_displayName;
};

} // namespace kelm::test
