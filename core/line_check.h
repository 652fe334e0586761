// The check of verify that names a faulty output line: every word read back is
// compared with the word sent, and each wrong bit is counted against its line
// (bit 0 to 31, or 0 to 15 on 16-bit words, where each 32-bit word read back
// carries two words, the first in its low half).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kelm {

class LineCheck
{
public:
    explicit LineCheck(bool width16) : m_width16(width16) {}

    // One 32-bit word read back.
    void compare(std::uint32_t expected, std::uint32_t got);
    // A word the board did not deliver: a bad word, with no bits to blame.
    void missing() { ++m_missing; }
    // Adds another round's counts.
    void add(const LineCheck& other);

    int lineCount() const { return m_width16 ? 16 : 32; }
    std::uint64_t bitErrors(int line) const { return m_errors[line]; }
    std::uint64_t bitErrors() const;
    std::uint64_t bitsCompared() const { return m_words * 32; }
    std::uint64_t missingWords() const { return m_missing; }

    // "ok", "stuck at 0", "stuck at 1", "flipping", or "not exercised" for a line
    // without errors that the pattern never drove both ways (it cannot be told
    // from a stuck line).
    std::string verdict(int line) const;

private:
    // Whether bit `line` of a mask of the 32 bits read back is set, on either
    // of its two bits of a 32-bit word when the words are 16-bit.
    bool lineIn(std::uint32_t mask, int line) const;

    bool m_width16;
    // A word at a time, not a bit at a time: verify reads back hundreds of
    // megabytes. The bits that the pattern drove low and high, and that were read
    // back low and high, as masks; the wrong bits counted against their lines.
    std::uint32_t m_expected0 = 0, m_expected1 = 0;
    std::uint32_t m_got0 = 0, m_got1 = 0;
    std::array<std::uint64_t, 32> m_errors{};
    std::uint64_t m_words = 0;
    std::uint64_t m_missing = 0;
};

} // namespace kelm
