// Window handles: the live view windows by handle, so that any thread can post
// a message to a window and a message to a window that is gone goes nowhere.
#include "framework/src/qt/form_window.h"

#include "fw/app.h"

#include <QCoreApplication>
#include <QEvent>

#include <mutex>
#include <unordered_map>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace fw {

namespace {

// A posted message goes to the user-interface thread through Qt's queue, whose
// locks ThreadSanitizer cannot see (Qt is not built with it): without a word
// from us it takes every read of the event there (by any event filter of the
// application, before the window's own handler) for a race with its making.
// The posting thread releases the event, made and filled; the delivery acquires
// it before anyone reads it, from Qt's hook that runs first for every event.
#if defined(__SANITIZE_THREAD__)
void handOver(QEvent* event)
{
    __tsan_release(event);
}

bool takeOver(void** data)
{
    __tsan_acquire(data[1]); // data: receiver, event, result
    return false;            // delivered as usual
}

const bool g_takeOverHooked = QInternal::registerCallback(QInternal::EventNotifyCallback, takeOver);
#else
void handOver(QEvent*) {}
#endif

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
    auto* event = new PostedMessageEvent(message, wParam, lParam);
    handOver(event);
    QCoreApplication::postEvent(it->second, event);
    return true;
}

int postedMessageEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

} // namespace fw
