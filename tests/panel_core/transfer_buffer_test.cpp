// The transfer buffer's memory: every byte usable, and on Linux a mapping of its
// own on a 2 MiB boundary that asks for transparent huge pages and goes with it.
#include "panel/transfer_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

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

} // namespace
