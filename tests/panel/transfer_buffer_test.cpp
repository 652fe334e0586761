// The transfer buffer's memory: every byte usable, and on Linux a mapping of its
// own on a 2 MiB boundary that asks for transparent huge pages and goes with it.
// A buffer prepared at start is taken once, by its size, with its pages in.
#include "panel/transfer_buffer.h"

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

// How many of the buffer's small pages are in memory.
std::size_t residentPages(const std::uint8_t* buffer, std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(::getpagesize());
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    if (::mincore(const_cast<std::uint8_t*>(buffer), bytes, resident.data()) != 0)
        return 0;
    std::size_t in = 0;
    for (unsigned char r : resident)
        in += r & 1;
    return in;
}
#endif

TEST(TransferBuffer, EveryByteHoldsWhatWasWritten)
{
    const std::size_t sizes[] = {1, 4096, 2 * kMiB + 1, 64 * kMiB};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        kelm::TransferBuffer buffer = kelm::allocateTransferBuffer(size);
        ASSERT_NE(buffer.get(), nullptr);
        std::memset(buffer.get(), 0x5A, size);
        buffer[size - 1] = 0xA5;
        EXPECT_EQ(buffer[0], size == 1 ? 0xA5 : 0x5A);
        EXPECT_EQ(buffer[size / 2], size == 1 ? 0xA5 : 0x5A);
        EXPECT_EQ(buffer[size - 1], 0xA5);
    }
}

#if KELM_EXPECT_MAPPED
TEST(TransferBuffer, OnLinuxAMappingOnA2MiBBoundaryMarkedForHugePagesAndGoneWithTheBuffer)
{
    const std::size_t sizes[] = {1, 2 * kMiB + 1, 64 * kMiB};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        kelm::TransferBuffer buffer = kelm::allocateTransferBuffer(size);
        std::uint8_t* const start = buffer.get();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(start) % (2 * kMiB), 0u);

        // "hg": madvise(MADV_HUGEPAGE) was taken. A kernel without transparent
        // huge pages refuses it, and the buffer works with small pages.
        const std::string flags = vmFlags(start);
        ASSERT_FALSE(flags.empty());
        const bool kernelHasHugePages = std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good();
        if (kernelHasHugePages) {
            EXPECT_NE((flags + " ").find(" hg "), std::string::npos) << flags;
        }

        EXPECT_TRUE(isMapped(start + size - 1));
        buffer.reset();
        EXPECT_FALSE(isMapped(start)) << "the mapping outlived the buffer";
    }
}
#endif

// The program prepares its buffer before the toolkit starts; the panel takes it.
// A thread faults the pages in: the buffer is handed out only once that thread
// has ended (ThreadSanitizer sees the writes below race with it otherwise).
TEST(TransferBuffer, APreparedBufferIsTakenOnceByItsSizeWithItsPagesInAndZero)
{
    constexpr std::size_t size = 8 * kMiB + 100;
    kelm::prepareTransferBuffer(size);
    kelm::prepareTransferBuffer(size); // one waits already: nothing more

    kelm::TransferBuffer otherSize = kelm::allocateTransferBuffer(size - 1);
    kelm::TransferBuffer prepared = kelm::allocateTransferBuffer(size);
    kelm::TransferBuffer fresh = kelm::allocateTransferBuffer(size);
    ASSERT_NE(prepared.get(), nullptr);
    EXPECT_NE(prepared.get(), fresh.get());
    EXPECT_NE(prepared.get(), otherSize.get());

#if KELM_EXPECT_MAPPED
    const std::size_t pages = (size + ::getpagesize() - 1) / ::getpagesize();
    EXPECT_EQ(residentPages(prepared.get(), size), pages) << "the prepared buffer's pages are not all in";
    EXPECT_EQ(residentPages(fresh.get(), size), 0u) << "a later buffer is not a fresh one";
#endif
    for (std::size_t at = 0; at < size; at += 4096)
        ASSERT_EQ(prepared[at], 0) << at;
    std::memset(prepared.get(), 0x5A, size);
    EXPECT_EQ(prepared[size - 1], 0x5A);

    // Taken: the next preparation makes another buffer.
    kelm::prepareTransferBuffer(size);
    kelm::TransferBuffer again = kelm::allocateTransferBuffer(size);
    EXPECT_NE(again.get(), prepared.get());
}

} // namespace
