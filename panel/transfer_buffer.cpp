#include "panel/transfer_buffer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace kelm {

namespace {

// The buffer made ahead for the program's start, and the thread that faults its
// pages in. Statics: a buffer never taken goes at the program's end, after the
// thread.
struct Prepared
{
    std::mutex mutex;
    TransferBuffer buffer;
    std::size_t bytes = 0;
    std::thread pager;

    ~Prepared()
    {
        if (pager.joinable())
            pager.join();
    }
};

Prepared& prepared()
{
    static Prepared instance;
    return instance;
}

std::atomic<std::size_t>& largestBuffer()
{
    static std::atomic<std::size_t> bytes{SIZE_MAX};
    return bytes;
}

} // namespace

TransferBuffer allocateTransferBuffer(std::size_t bytes)
{
    if (bytes > largestBuffer())
        throw std::bad_alloc();
    {
        Prepared& p = prepared();
        std::lock_guard lock(p.mutex);
        if (p.buffer && p.bytes == bytes) {
            if (p.pager.joinable())
                p.pager.join();
            return std::move(p.buffer);
        }
    }
    return allocatePageBuffer(bytes);
}

void prepareTransferBuffer(std::size_t bytes)
{
    Prepared& p = prepared();
    std::lock_guard lock(p.mutex);
    if (p.buffer)
        return;
    try {
        p.buffer = allocatePageBuffer(bytes);
    } catch (const std::bad_alloc&) {
        return; // the panel's own allocation reports it
    }
    p.bytes = bytes;
    try {
        p.pager = std::thread(touchPages, p.buffer.get(), bytes);
    } catch (const std::system_error&) {
        // No thread to be had: the pages come with the first fill.
    }
}

void limitTransferBuffers(std::size_t bytes)
{
    largestBuffer() = bytes;
}

} // namespace kelm
