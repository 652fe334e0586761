// Messages posted from another thread on Qt pass every event filter of the
// application on their way, as the frame's accelerator table filters every
// event: the filter reads each event on the user-interface thread while another
// thread made it. The hand-over goes through Qt's queue, which ThreadSanitizer
// cannot see into (Qt is not built with it): the framework tells it of the
// hand-over, and this test is in its run.
#include "tests/framework/test_view.h"

#include "fw/app.h"
#include "fw/qt/form_host.h"

#include <QApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace kelm::test {
namespace {

// Reads every event's type, as an application-wide filter does.
class TypeReadingFilter : public QObject
{
public:
    std::size_t seen = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::None)
            ++seen;
        return QObject::eventFilter(watched, event);
    }
};

// Takes each message in turn, and counts it for the poster.
class TurnView : public TestView
{
public:
    std::atomic<int> handled{0}; // relaxed only: no ordering that the checker could use

    fw::LRESULT OnTurn(fw::WPARAM w, fw::LPARAM)
    {
        events.push_back(std::to_string(w));
        handled.store(int(w) + 1, std::memory_order_relaxed);
        return 0;
    }

    const fw::MessageMapBase* GetMessageMap() const override
    {
        static const fw::MessageMap<TurnView> map = {fw::onMessage(WM_TEST_PRIVATE, &TurnView::OnTurn)};
        return &map;
    }
};

TEST(PostThroughFilters, EveryApplicationFilterReadsTheMessagesThatAnotherThreadPosted)
{
    TurnView view;
    std::unique_ptr<QWidget> window(fw::createViewWindow(view, nullptr));
    ASSERT_TRUE(window);
    TypeReadingFilter filter;
    qApp->installEventFilter(&filter);
    const fw::HWND hwnd = view.GetSafeHwnd();
    constexpr int kCount = 200;
    // Each message is made after the one before was handled, and is taken from
    // Qt's queue alone (no wake-up of the event loop in between): nothing but the
    // queue hands it over.
    std::atomic<bool> refused{false};
    std::thread worker([&] {
        for (int i = 0; i < kCount && !refused.load(std::memory_order_relaxed); ++i) {
            while (view.handled.load(std::memory_order_relaxed) < i)
                std::this_thread::yield();
            if (!fw::PostMessage(hwnd, WM_TEST_PRIVATE, fw::WPARAM(i), 0))
                refused.store(true, std::memory_order_relaxed);
        }
    });
    while (view.handled.load(std::memory_order_relaxed) < kCount && !refused.load(std::memory_order_relaxed))
        QCoreApplication::sendPostedEvents();
    worker.join();
    qApp->removeEventFilter(&filter);
    EXPECT_FALSE(refused.load());
    ASSERT_EQ(view.events.size(), std::size_t(kCount));
    EXPECT_EQ(view.events.back(), std::to_string(kCount - 1));
    EXPECT_GE(filter.seen, std::size_t(kCount));
}

} // namespace
} // namespace kelm::test
