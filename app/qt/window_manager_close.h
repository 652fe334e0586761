// The window manager's close of the frame while a modal box or dialog blocks it.
// Qt drops that request without a word (a blocked window gets no close event);
// this catches it on its way in, so that the frame can end the program once the
// box has been answered.
#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

class QWidget;

class WindowManagerClose final : public QAbstractNativeEventFilter
{
public:
    // Calls `onBlockedClose` for each close request of `frame`'s window that Qt
    // is about to drop. Does nothing where the program does not run on X11.
    WindowManagerClose(QWidget& frame, std::function<void()> onBlockedClose);
    ~WindowManagerClose() override;
    WindowManagerClose(const WindowManagerClose&) = delete;
    WindowManagerClose& operator=(const WindowManagerClose&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWidget& m_frame;
    std::function<void()> m_onBlockedClose;
    unsigned long m_wmProtocols = 0; // X atoms; 0: not on X11
    unsigned long m_wmDeleteWindow = 0;
};
