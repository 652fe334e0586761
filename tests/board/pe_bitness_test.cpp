// The PE header read that names a DLL's bitness, on headers made in the test:
// both bitnesses, every field that makes a file no PE file, and files that end
// before the field that is read.
#include "board/pe_bitness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A header as a linker writes it: "MZ", e_lfanew, "PE\0\0", the file header, the magic.
Bytes header(std::uint16_t magic, std::int32_t lfanew = 0x80)
{
    Bytes b(std::size_t(lfanew) + 4 + 20 + 2, 0);
    b[0] = 'M';
    b[1] = 'Z';
    std::memcpy(&b[0x3C], &lfanew, 4);
    std::memcpy(&b[std::size_t(lfanew)], "PE\0\0", 4);
    b[std::size_t(lfanew) + 24] = static_cast<unsigned char>(magic);
    b[std::size_t(lfanew) + 25] = static_cast<unsigned char>(magic >> 8);
    return b;
}

int bitnessOf(const Bytes& file)
{
    return kelm::board::peBitness([&](std::uint64_t offset, void* into, std::size_t size) {
        if (offset > file.size() || file.size() - offset < size)
            return false;
        std::memcpy(into, file.data() + offset, size);
        return true;
    });
}

TEST(PeBitness, NamesBothBitnessesAndNothingElse)
{
    Bytes noMz = header(0x10B), noPe = header(0x20B), lfanewZero = header(0x10B),
          lfanewNegative = header(0x10B);
    noMz[0] = 'X';
    noPe[0x81] = 'F';
    std::memset(&lfanewZero[0x3C], 0, 4);
    std::memset(&lfanewNegative[0x3C], 0xFF, 4);
    Bytes shortMagic = header(0x20B);
    shortMagic.pop_back();
    const struct
    {
        const char* what;
        Bytes file;
        int bitness;
    } cases[] = {
        {"PE32", header(0x10B), 32},
        {"PE32+", header(0x20B), 64},
        {"PE32 with its header right after the DOS header", header(0x10B, 0x40), 32},
        {"a ROM image", header(0x107), 0},
        {"no MZ", noMz, 0},
        {"no PE signature", noPe, 0},
        {"e_lfanew 0", lfanewZero, 0},
        {"e_lfanew negative", lfanewNegative, 0},
        {"ends within the magic", shortMagic, 0},
        {"shorter than a DOS header", Bytes{'M', 'Z'}, 0},
        {"empty", Bytes{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bitnessOf(c.file), c.bitness) << c.what;
}

} // namespace

namespace {

// A header whose e_lfanew lies near 2 GiB (a file that large, sparse): the
// magic's offset lies beyond 32 bits and is read there, not overflowed.
TEST(PeBitness, AHeaderNear2GiBIsReadAtItsOffsets)
{
    const std::uint64_t lfanew = 0x7FFFFFF0;
    Bytes dos = header(0x10B, 0x40);
    std::memcpy(&dos[0x3C], &lfanew, 4);
    std::vector<std::uint64_t> offsets;
    const int bitness = kelm::board::peBitness([&](std::uint64_t offset, void* into, std::size_t size) {
        offsets.push_back(offset);
        std::memset(into, 0, size);
        if (offset == 0)
            std::memcpy(into, dos.data(), size);
        else if (offset == lfanew)
            std::memcpy(into, "PE\0\0", size);
        else if (offset == lfanew + 24)
            std::memcpy(into, "\x0b\x02", size);
        return true;
    });
    EXPECT_EQ(bitness, 64);
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, lfanew, lfanew + 24}));
}

} // namespace
