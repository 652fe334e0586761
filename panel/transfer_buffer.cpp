#include "panel/transfer_buffer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

// Under AddressSanitizer the plain allocation is kept: its guard zones catch a
// write past the buffer's end, which a mapping's neighbour might not.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define KELM_TRANSFER_BUFFER_MAPPED 1
#include <sys/mman.h>
#else
#define KELM_TRANSFER_BUFFER_MAPPED 0
#endif

namespace kelm {

#if KELM_TRANSFER_BUFFER_MAPPED

namespace {

// The size of a transparent huge page on x86-64 and of the common arm64 setup.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

TransferBuffer allocateFresh(std::size_t bytes)
{
    // Whole huge pages, mapped with one more and the ends given back, so that the
    // buffer starts on a huge page boundary: only aligned 2 MiB ranges get one.
    const std::size_t length = bytes == 0 ? kHugePage : (bytes + kHugePage - 1) & ~(kHugePage - 1);
    const std::size_t mapped = length + kHugePage;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
    const std::size_t head = aligned - start;
    if (head != 0)
        ::munmap(raw, head);
    if (const std::size_t tail = kHugePage - head; tail != 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);

    auto* buffer = reinterpret_cast<std::uint8_t*>(aligned);
    // Only a request: fails where the kernel has no huge pages, and is ignored
    // where they are switched off. Small pages serve then.
    (void)::madvise(buffer, length, MADV_HUGEPAGE);
    return TransferBuffer(buffer, TransferBufferDeleter{length});
}

} // namespace

void TransferBufferDeleter::operator()(std::uint8_t* buffer) const noexcept
{
    if (buffer != nullptr)
        ::munmap(buffer, bytes);
}

#else

namespace {

TransferBuffer allocateFresh(std::size_t bytes)
{
    return TransferBuffer(new std::uint8_t[bytes], TransferBufferDeleter{bytes});
}

} // namespace

void TransferBufferDeleter::operator()(std::uint8_t* buffer) const noexcept
{
    delete[] buffer;
}

#endif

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

// One write in each small page faults in every page, huge or small. Zero, as the
// pages come.
void faultIn(std::uint8_t* buffer, std::size_t bytes)
{
    constexpr std::size_t kSmallPage = 4096;
    for (std::size_t at = 0; at < bytes; at += kSmallPage)
        buffer[at] = 0;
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
    return allocateFresh(bytes);
}

void prepareTransferBuffer(std::size_t bytes)
{
    Prepared& p = prepared();
    std::lock_guard lock(p.mutex);
    if (p.buffer)
        return;
    try {
        p.buffer = allocateFresh(bytes);
    } catch (const std::bad_alloc&) {
        return; // the panel's own allocation reports it
    }
    p.bytes = bytes;
    try {
        p.pager = std::thread(faultIn, p.buffer.get(), bytes);
    } catch (const std::system_error&) {
        // No thread to be had: the pages come with the first fill.
    }
}

void limitTransferBuffers(std::size_t bytes)
{
    largestBuffer() = bytes;
}

} // namespace kelm
