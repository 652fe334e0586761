// The PE header read that names a DLL's bitness, on a file made of the input:
// its bytes repeated up to 4 GiB, so that a short input reaches every offset a
// header can name. Checked against the header's layout read with 64-bit
// offsets: "MZ", e_lfanew above 0 at 0x3C, "PE\0\0" there, and the optional
// header's magic 24 bytes on (0x10B: 32-bit, 0x20B: 64-bit).
#include "fuzz/fuzz_target.h"

#include "board/pe_bitness.h"

namespace fuzz_pe_bitness {

constexpr std::uint64_t kFileBytes = (std::uint64_t{1} << 32) - 1;

struct File
{
    const std::uint8_t* data;
    std::size_t size;

    std::uint8_t at(std::uint64_t offset) const { return data[offset % size]; }
    bool has(std::uint64_t offset, std::uint64_t bytes) const
    {
        return size > 0 && offset <= kFileBytes && kFileBytes - offset >= bytes;
    }
    std::uint32_t word(std::uint64_t offset, int bytes) const
    {
        std::uint32_t value = 0;
        for (int i = bytes; i-- > 0;)
            value = value << 8 | at(offset + std::uint64_t(i));
        return value;
    }
};

int model(const File& f)
{
    if (!f.has(0, 64) || f.word(0, 2) != 0x5A4D)
        return 0;
    const auto lfanew = static_cast<std::int32_t>(f.word(0x3C, 4));
    if (lfanew <= 0)
        return 0;
    const std::uint64_t at = std::uint64_t(lfanew);
    if (!f.has(at, 4) || f.word(at, 4) != 0x00004550 || !f.has(at + 24, 2))
        return 0;
    const std::uint32_t magic = f.word(at + 24, 2);
    return magic == 0x10B ? 32 : magic == 0x20B ? 64 : 0;
}

} // namespace fuzz_pe_bitness

KELM_FUZZ_TARGET(pe_bitness)
{
    const fuzz_pe_bitness::File file{data, size};
    std::uint64_t reads = 0;
    const int bitness = kelm::board::peBitness([&](std::uint64_t offset, void* into, std::size_t bytes) {
        ++reads;
        if (!file.has(offset, bytes))
            return false;
        for (std::size_t i = 0; i < bytes; ++i)
            static_cast<std::uint8_t*>(into)[i] = file.at(offset + i);
        return true;
    });
    KELM_PROMISE(bitness == fuzz_pe_bitness::model(file), "read as " + std::to_string(bitness) + "-bit");
    KELM_PROMISE(reads <= 3, "at most three reads: the DOS header, the signature, the magic");
}
