#include "core/page_buffer.h"

#include <new>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define KELM_PAGE_BUFFER_MAPPED 1
#include <sys/mman.h>
#elif defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
#define KELM_PAGE_BUFFER_MAPPED 0
#define KELM_PAGE_BUFFER_VIRTUAL 1
#include <windows.h>
#else
#define KELM_PAGE_BUFFER_MAPPED 0
#endif

namespace kelm {

#if KELM_PAGE_BUFFER_MAPPED

PageBuffer allocatePageBuffer(std::size_t bytes)
{
    // Whole huge pages, mapped with one more and the ends given back, so that the
    // buffer starts on a huge page boundary: only aligned 2 MiB ranges get one.
    if (bytes > SIZE_MAX - 2 * kHugePageBytes)
        throw std::bad_alloc();
    const std::size_t length =
        bytes == 0 ? kHugePageBytes : (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::size_t mapped = length + kHugePageBytes;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(std::uintptr_t(kHugePageBytes) - 1);
    const std::size_t head = aligned - start;
    if (head != 0)
        ::munmap(raw, head);
    if (const std::size_t tail = kHugePageBytes - head; tail != 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);

    auto* buffer = reinterpret_cast<std::uint8_t*>(aligned);
    // Only a request: fails where the kernel has no huge pages, and is ignored
    // where they are switched off. Small pages serve then.
    (void)::madvise(buffer, length, MADV_HUGEPAGE);
    return PageBuffer(buffer, PageBufferDeleter{length});
}

void PageBufferDeleter::operator()(std::uint8_t* buffer) const noexcept
{
    if (buffer != nullptr)
        ::munmap(buffer, bytes);
}

#elif defined(KELM_PAGE_BUFFER_VIRTUAL)

// Whole pages of their own from VirtualAlloc, on its 64 KiB boundary. Large
// pages need a privilege that an engineer's account does not hold.
PageBuffer allocatePageBuffer(std::size_t bytes)
{
    void* raw = ::VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (raw == nullptr)
        throw std::bad_alloc();
    return PageBuffer(static_cast<std::uint8_t*>(raw), PageBufferDeleter{bytes});
}

void PageBufferDeleter::operator()(std::uint8_t* buffer) const noexcept
{
    if (buffer != nullptr)
        ::VirtualFree(buffer, 0, MEM_RELEASE);
}

#else

PageBuffer allocatePageBuffer(std::size_t bytes)
{
    auto* buffer = static_cast<std::uint8_t*>(
        ::operator new[](bytes == 0 ? 1 : bytes, std::align_val_t(kPageBufferAlignment)));
    return PageBuffer(buffer, PageBufferDeleter{bytes});
}

void PageBufferDeleter::operator()(std::uint8_t* buffer) const noexcept
{
    if (buffer != nullptr)
        ::operator delete[](buffer, std::align_val_t(kPageBufferAlignment));
}

#endif

void touchPages(std::uint8_t* buffer, std::size_t bytes)
{
    constexpr std::size_t kSmallPage = 4096;
    for (std::size_t at = 0; at < bytes; at += kSmallPage)
        buffer[at] = 0;
}

} // namespace kelm
