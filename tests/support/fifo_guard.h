// A FIFO for tests of opens that must never wait for a writer. Should such an
// open wait all the same, the guard lets it go on (by opening the FIFO's other
// end for a moment) so that the test fails instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelm::test {

class FifoGuard
{
public:
    explicit FifoGuard(std::string path) : m_path(std::move(path))
    {
        if (::mkfifo(m_path.c_str(), 0600) != 0)
            ADD_FAILURE() << "mkfifo " << m_path;
    }
    ~FifoGuard()
    {
        release();
        ::unlink(m_path.c_str());
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    const std::string& path() const { return m_path; }

    // Lets an open that waits go on: a reader and a writer open and close at
    // once, so a waiting reader's open returns and its reads find the end, and a
    // waiting writer's open returns too.
    void release() const
    {
        const int reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int writer = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        if (reader >= 0)
            ::close(reader);
    }

    // Runs the action on this thread. True when it returned by itself; false when
    // it still had not after `patience` and a writer had to let it go on. The
    // patience bounds only a failing run: a passing one never waits for it.
    bool returnsWithoutAWriter(const std::function<void()>& action,
                               std::chrono::seconds patience = std::chrono::seconds(30))
    {
        std::mutex mutex;
        std::condition_variable returned;
        bool done = false;
        bool released = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (returned.wait_for(lock, patience, [&] { return done; }))
                return;
            released = true;
            while (!done) {
                lock.unlock();
                release();
                lock.lock();
                returned.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; });
            }
        });
        action();
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        returned.notify_all();
        watchdog.join();
        return !released;
    }

private:
    std::string m_path;
};

} // namespace kelm::test
