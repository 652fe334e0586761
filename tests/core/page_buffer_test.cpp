// The page buffer: every byte usable, every buffer on a page boundary (the
// kernel's copy into a buffer a few bytes off one runs at a fraction of its
// speed), and on Linux a mapping of its own on a 2 MiB boundary that asks for
// transparent huge pages and goes with the buffer.
#include "core/page_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define KELM_EXPECT_MAPPED 1
#else
#define KELM_EXPECT_MAPPED 0
#endif

#if KELM_EXPECT_MAPPED
// The VmFlags line of the mapping that holds this address, "" if none.
std::string vmFlags(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    bool inMapping = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2)
            inMapping = from <= wanted && wanted < to;
        else if (inMapping && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

// Whether the page that holds this address is mapped (mincore refuses others).
bool isMapped(const void* address)
{
    const auto page = static_cast<std::uintptr_t>(::getpagesize());
    void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
    unsigned char resident = 0;
    return ::mincore(start, page, &resident) == 0 || errno != ENOMEM;
}
#endif

TEST(PageBuffer, EveryBufferStartsOnAPageBoundaryAndEveryByteHoldsWhatWasWritten)
{
    const std::size_t sizes[] = {0, 1, 4096, 2 * kMiB + 1, 32 * kMiB};
    std::vector<kelm::PageBuffer> kept; // alive together: none is another's memory
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        kelm::PageBuffer buffer = kelm::allocatePageBuffer(size);
        ASSERT_NE(buffer.get(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % kelm::kPageBufferAlignment, 0u);
        if (size == 0) {
            kept.push_back(std::move(buffer));
            continue;
        }
        std::memset(buffer.get(), 0x5A, size);
        buffer[size - 1] = 0xA5;
        EXPECT_EQ(buffer[0], size == 1 ? 0xA5 : 0x5A);
        EXPECT_EQ(buffer[size / 2], size == 1 ? 0xA5 : 0x5A);
        EXPECT_EQ(buffer[size - 1], 0xA5);
        kept.push_back(std::move(buffer));
    }
    for (std::size_t i = 1; i < kept.size(); ++i)
        EXPECT_NE(kept[i].get(), kept[i - 1].get());
}

#if KELM_EXPECT_MAPPED
TEST(PageBuffer, OnLinuxAMappingOnA2MiBBoundaryMarkedForHugePagesAndGoneWithTheBuffer)
{
    const std::size_t sizes[] = {1, 2 * kMiB + 1, 32 * kMiB};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        kelm::PageBuffer buffer = kelm::allocatePageBuffer(size);
        std::uint8_t* const start = buffer.get();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(start) % kelm::kHugePageBytes, 0u);

        // "hg": madvise(MADV_HUGEPAGE) was taken. A kernel without transparent
        // huge pages refuses it, and the buffer works with small pages.
        const std::string flags = vmFlags(start);
        ASSERT_FALSE(flags.empty());
        if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good()) {
            EXPECT_NE((flags + " ").find(" hg "), std::string::npos) << flags;
        }

        EXPECT_TRUE(isMapped(start + size - 1));
        buffer.reset();
        EXPECT_FALSE(isMapped(start)) << "the mapping outlived the buffer";
    }
}

TEST(PageBuffer, TouchedPagesAreAllInMemoryAndZero)
{
    constexpr std::size_t size = 4 * kMiB + 100;
    kelm::PageBuffer buffer = kelm::allocatePageBuffer(size);
    kelm::touchPages(buffer.get(), size);
    const auto page = static_cast<std::size_t>(::getpagesize());
    std::vector<unsigned char> resident((size + page - 1) / page);
    ASSERT_EQ(::mincore(buffer.get(), size, resident.data()), 0);
    for (std::size_t i = 0; i < resident.size(); ++i)
        ASSERT_TRUE(resident[i] & 1) << "page " << i;
    for (std::size_t at = 0; at < size; at += 997)
        ASSERT_EQ(buffer[at], 0) << at;
}
#endif

} // namespace
