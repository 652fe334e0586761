// The framework's contract for messages posted from another thread, on every
// backend: delivered in order on the user-interface thread, and refused once
// the window has gone, also while the window goes.
#include "tests/framework/test_view.h"
#include "tests/support/form_host.h"

#include "fw/app.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace kelm::test {
namespace {

// Posts WM_TEST_PRIVATE to a window from a worker thread and records which numbers arrive and on
// which thread. The message map routes each one to OnProgress, which runs while the test pumps
// messages. The worker touches only the window's handle and atomics, so the two vectors need no
// lock. A view has to be built on the user-interface thread, because its construction takes the
// thread id that later calls are compared with.
class CountingView : public TestView
{
public:
    std::vector<fw::WPARAM> received;
    std::vector<bool> onUiThread;
    const std::thread::id uiThread = std::this_thread::get_id();

    fw::LRESULT OnProgress(fw::WPARAM w, fw::LPARAM)
    {
        received.push_back(w);
        onUiThread.push_back(std::this_thread::get_id() == uiThread);
        return 0;
    }

    const fw::MessageMapBase* GetMessageMap() const override
    {
        static const fw::MessageMap<CountingView> map = {
            fw::onMessage(WM_TEST_PRIVATE, &CountingView::OnProgress)};
        return &map;
    }
};

TEST(PostFromThreadContract, MessagesArriveInOrderOnTheUserInterfaceThread)
{
    CountingView view;
    FormHost host(view);
    ASSERT_TRUE(host.hasWindow());
    const fw::HWND hwnd = view.GetSafeHwnd();
    constexpr fw::WPARAM kCount = 2000;
    std::atomic<int> refused{0};
    std::thread worker([&] {
        for (fw::WPARAM i = 0; i < kCount; ++i) {
            if (!fw::PostMessage(hwnd, WM_TEST_PRIVATE, i, 0))
                ++refused;
        }
    });
    const bool all = pumpUntil([&] { return view.received.size() == kCount; });
    // Join before the assertion: a failed ASSERT_TRUE returns from the test, and destroying a
    // joinable std::thread ends the program.
    worker.join();
    ASSERT_TRUE(all);
    EXPECT_EQ(refused.load(), 0);
    for (fw::WPARAM i = 0; i < kCount; ++i)
        ASSERT_EQ(view.received[i], i);
    EXPECT_EQ(std::count(view.onUiThread.begin(), view.onUiThread.end(), false), 0);
    EXPECT_FALSE(fw::PostMessage(nullptr, WM_TEST_PRIVATE, 0, 0));
}

TEST(PostFromThreadContract, PostingWhileTheWindowGoesIsSafeAndThenRefused)
{
    CountingView view;
    FormHost host(view);
    ASSERT_TRUE(host.hasWindow());
    const fw::HWND hwnd = view.GetSafeHwnd();
    std::atomic<bool> started{false};
    std::atomic<bool> refused{false};
    std::thread worker([&] {
        // Only a refused post ends this loop, so the join below returns only if destroying the
        // window makes posts fail.
        for (fw::WPARAM i = 0; !refused; ++i) {
            if (!fw::PostMessage(hwnd, WM_TEST_PRIVATE, i, 0))
                refused = true;
            // Set after the first post, so the window is not destroyed before the worker has tried
            // to post.
            started = true;
        }
    });
    while (!started)
        std::this_thread::yield();
    pumpFor(5);
    host.destroyWindow();
    worker.join();
    EXPECT_TRUE(refused.load());
    const std::size_t handled = view.received.size();
    pumpFor(10); // whatever was still queued went with the window
    EXPECT_EQ(view.received.size(), handled);
    EXPECT_FALSE(fw::PostMessage(hwnd, WM_TEST_PRIVATE, 0, 0));
}

} // namespace
} // namespace kelm::test
