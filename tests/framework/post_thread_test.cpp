// Messages posted from another thread: delivered in order on the user-interface
// thread, and refused once the window has gone, also while the window goes.
#include "tests/framework/form_fixture.h"

#include "fw/app.h"

#include <QApplication>
#include <QTest>
#include <QThread>

#include <thread>

namespace kelm::test {
namespace {

// A worker thread posts numbered messages to a window whose view notes each number and whether the
// user-interface thread handled it. One test runs the event loop until 2000 have come and checks
// their order; the other destroys the window while the worker is still posting. The two vectors
// have no lock, which holds only while the handler runs on the thread that reads them.
class CountingView : public TestView
{
public:
    std::vector<fw::WPARAM> received;
    std::vector<bool> onUiThread;

    fw::LRESULT OnProgress(fw::WPARAM w, fw::LPARAM)
    {
        received.push_back(w);
        onUiThread.push_back(QThread::currentThread() == QApplication::instance()->thread());
        return 0;
    }

    const fw::MessageMapBase* GetMessageMap() const override
    {
        // This map takes the place of TestView's, so the private message comes here and not to
        // OnPrivate.
        static const fw::MessageMap<CountingView> map = {
            fw::onMessage(WM_TEST_PRIVATE, &CountingView::OnProgress)};
        return &map;
    }
};

TEST(PostFromThread, MessagesArriveInOrderOnTheUserInterfaceThread)
{
    CountingView view;
    std::unique_ptr<QWidget> window(fw::createViewWindow(view, nullptr));
    const fw::HWND hwnd = view.GetSafeHwnd();
    constexpr fw::WPARAM kCount = 2000;
    std::atomic<int> refused{0};
    std::thread worker([&] {
        for (fw::WPARAM i = 0; i < kCount; ++i) {
            if (!fw::PostMessage(hwnd, WM_TEST_PRIVATE, i, 0))
                ++refused;
        }
    });
    // The wait runs the event loop, and the posted messages are handled inside it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.received.size() == kCount; }, 10000));
    worker.join();
    EXPECT_EQ(refused.load(), 0);
    for (fw::WPARAM i = 0; i < kCount; ++i)
        ASSERT_EQ(view.received[i], i);
    EXPECT_EQ(std::count(view.onUiThread.begin(), view.onUiThread.end(), false), 0);
}

TEST(PostFromThread, PostingWhileTheWindowGoesIsSafeAndThenRefused)
{
    CountingView view;
    std::unique_ptr<QWidget> window(fw::createViewWindow(view, nullptr));
    const fw::HWND hwnd = view.GetSafeHwnd();
    std::atomic<bool> started{false};
    std::atomic<bool> refused{false};
    std::thread worker([&] {
        for (fw::WPARAM i = 0; !refused; ++i) {
            if (!fw::PostMessage(hwnd, WM_TEST_PRIVATE, i, 0))
                refused = true;
            started = true;
        }
    });
    // The worker sets started after its first post has returned, so the window goes while posting
    // is under way.
    while (!started)
        std::this_thread::yield();
    QTest::qWait(5);
    window.reset();
    // The worker leaves its loop only on a refusal; without one this join would not return.
    worker.join();
    EXPECT_TRUE(refused.load());
    const std::size_t handled = view.received.size();
    QTest::qWait(10); // whatever was still queued went with the window
    EXPECT_EQ(view.received.size(), handled);
    EXPECT_FALSE(fw::PostMessage(hwnd, WM_TEST_PRIVATE, 0, 0));
}

} // namespace
} // namespace kelm::test
