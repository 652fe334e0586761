// Window handles: the live view windows by handle, so that any thread can post
// a message to a window and a message to a window that is gone goes nowhere.
#include "framework/src/qt/form_window.h"

#include "fw/app.h"

#include <QCoreApplication>
#include <QEvent>

#include <mutex>
#include <unordered_map>

namespace fw {

namespace {

// A posted message on its way to the user-interface thread.
class PostedMessageEvent final : public QEvent
{
public:
    PostedMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(static_cast<QEvent::Type>(postedMessageEventType())), message(message), wParam(wParam),
          lParam(lParam)
    {}
    const UINT message;
    const WPARAM wParam;
    const LPARAM lParam;
};

struct Registry
{
    std::mutex mutex;
    std::unordered_map<HWND, QObject*> windows;
    std::uintptr_t lastHandle = 0;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

HWND registerWindow(QObject* receiver)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Handles are never reused, so a stale handle never reaches a newer window.
    r.lastHandle += 4;
    auto hwnd = reinterpret_cast<HWND>(0x10000 + r.lastHandle);
    r.windows.emplace(hwnd, receiver);
    return hwnd;
}

void unregisterWindow(HWND hwnd)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.windows.erase(hwnd);
}

bool postedMessage(const QEvent* event, UINT& message, WPARAM& wParam, LPARAM& lParam)
{
    // The event was made under this lock on the posting thread; reading any of it,
    // its type too, under the same lock orders the two in a way that the thread
    // checker can see (Qt's own queue lock is invisible to it).
    std::lock_guard lock(registry().mutex);
    if (event->type() != postedMessageEventType())
        return false;
    const auto* posted = static_cast<const PostedMessageEvent*>(event);
    message = posted->message;
    wParam = posted->wParam;
    lParam = posted->lParam;
    return true;
}

bool PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd)
        return false;
    Registry& r = registry();
    // Posting under the lock: the window cannot go between the look-up and the
    // post, and Qt drops the events still queued for a window that goes.
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(hWnd);
    if (it == r.windows.end())
        return false;
    QCoreApplication::postEvent(it->second, new PostedMessageEvent(message, wParam, lParam));
    return true;
}

int postedMessageEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

} // namespace fw
