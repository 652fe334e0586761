#include "core/bench_patterns.h"

#include "core/patterns.h"

namespace kelm {

std::optional<Pattern> parsePattern(const std::string& name)
{
    Pattern p;
    if (name.rfind("file:", 0) == 0 && name.size() > 5) {
        p.kind = Pattern::File;
        p.row = kelm::RowFile;
        p.path = name.substr(5);
        return p;
    }
    if (name == "prbs") {
        p.kind = Pattern::Prbs;
        return p;
    }
    if (name == "walk1" || name == "walk0") {
        p.kind = name == "walk1" ? Pattern::Walk1 : Pattern::Walk0;
        return p;
    }
    p.row = kelm::patternRowByName(name);
    if (p.row < 0 || p.row == kelm::RowFile)
        return std::nullopt;
    return p;
}

const char* patternNames()
{
    return "ramp32, ramp16, ramp8, ff, 00, aa55, prbs, walk1, walk0 or file:PATH";
}

void writePrbs31(std::uint8_t* buffer, std::uint32_t length, std::uint32_t seed)
{
    // history: the last 31 bits of the sequence, the oldest in bit 0. The next 28
    // bits depend only on these (bit n needs bits n-31 and n-28), so they are
    // made at once: bit j of the next 28 is history bit j XOR history bit j+3.
    std::uint64_t history = seed & kPrbsSeedMax;
    std::uint64_t pending = history; // bits made, not yet written, least significant first
    unsigned pendingBits = 31;
    std::uint32_t at = 0;
    while (at < length) {
        while (pendingBits < 32) {
            const std::uint64_t next = (history ^ (history >> 3)) & 0x0FFFFFFFu;
            history = (history >> 28) | (next << 3);
            pending |= next << pendingBits;
            pendingBits += 28;
        }
        for (int b = 0; b < 4 && at < length; ++b, ++at)
            buffer[at] = static_cast<std::uint8_t>(pending >> (8 * b));
        pending >>= 32;
        pendingBits -= 32;
    }
}

void writeWalk(std::uint8_t* buffer, std::uint32_t length, bool width16, bool zero)
{
    if (width16) {
        for (std::uint32_t k = 0; k < length / 2; ++k) {
            std::uint16_t v = static_cast<std::uint16_t>(1u << (k % 16));
            if (zero)
                v = static_cast<std::uint16_t>(~v);
            buffer[2 * k] = static_cast<std::uint8_t>(v);
            buffer[2 * k + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        return;
    }
    for (std::uint32_t k = 0; k < length / 4; ++k) {
        std::uint32_t v = 1u << (k % 32);
        if (zero)
            v = ~v;
        for (int b = 0; b < 4; ++b)
            buffer[4 * k + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
}

std::uint32_t seedOfRound(std::uint32_t seed, std::uint64_t round)
{
    return static_cast<std::uint32_t>((seed - 1 + round) % kPrbsSeedMax) + 1;
}

} // namespace kelm
