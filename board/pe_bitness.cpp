#include "board/pe_bitness.h"

namespace kelm::board {

namespace {

constexpr std::size_t kDosHeaderBytes = 64;
constexpr std::size_t kLfanewAt = 0x3C;
constexpr std::uint16_t kDosSignature = 0x5A4D;    // "MZ"
constexpr std::uint32_t kNtSignature = 0x00004550; // "PE\0\0"
constexpr std::uint64_t kFileHeaderBytes = 20;
constexpr std::uint16_t kMagic32 = 0x10B, kMagic64 = 0x20B;

std::uint32_t littleEndian(const unsigned char* p, std::size_t bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = bytes; i-- > 0;)
        value = value << 8 | p[i];
    return value;
}

} // namespace

int peBitness(const ReadAt& readAt)
{
    unsigned char dos[kDosHeaderBytes] = {};
    unsigned char signature[4] = {}, magic[2] = {};
    if (!readAt(0, dos, sizeof dos) || littleEndian(dos, 2) != kDosSignature)
        return 0;
    // A signed field; the offsets after it are counted on 64 bits, where they cannot overflow.
    const auto lfanew = static_cast<std::int32_t>(littleEndian(dos + kLfanewAt, 4));
    const auto at = static_cast<std::uint64_t>(lfanew);
    // The optional header's magic follows the signature and the file header.
    if (lfanew > 0 && readAt(at, signature, sizeof signature) && littleEndian(signature, 4) == kNtSignature &&
        readAt(at + 4 + kFileHeaderBytes, magic, sizeof magic)) {
        const std::uint32_t value = littleEndian(magic, 2);
        return value == kMagic32 ? 32 : value == kMagic64 ? 64 : 0;
    }
    return 0;
}

} // namespace kelm::board
