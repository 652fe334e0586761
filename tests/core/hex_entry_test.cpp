// The reading of typed hexadecimal entries, checked against the C library.
#include "core/hex_entry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// strtoul(text, nullptr, 16) where unsigned long has 32 bits, built from the
// 64-bit strtoull: a magnitude beyond 32 bits saturates, whatever the sign.
std::uint32_t strtoul32(const std::string& text)
{
    errno = 0;
    const unsigned long long raw = std::strtoull(text.c_str(), nullptr, 16);
    if (errno == ERANGE)
        return 0xFFFFFFFFu;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    const unsigned long long magnitude = negative ? 0ull - raw : raw;
    if (magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    const auto value = static_cast<std::uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

struct Case
{
    const char* text;
    std::uint32_t value;
};

class HexEntryTable : public ::testing::TestWithParam<Case>
{
};

TEST_P(HexEntryTable, GivesTheValueStrtoulGives)
{
    const Case& c = GetParam();
    EXPECT_EQ(kelm::hexEntryValue(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(strtoul32(c.text), c.value) << "reference disagrees on \"" << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HexEntryTable,
    ::testing::Values(
        // Plain digits, both cases, the defaults of the panel.
        Case{"1000000", 0x1000000}, Case{"400", 0x400}, Case{"1a", 0x1A}, Case{"1A", 0x1A},
        Case{"FFFFFFFF", 0xFFFFFFFF}, Case{"0", 0}, Case{"00000000000000000010", 0x10},
        // Nothing convertible.
        Case{"", 0}, Case{"   ", 0}, Case{"g", 0}, Case{"+", 0}, Case{"-", 0}, Case{"x10", 0},
        Case{" + 1", 0},
        // Blanks, sign and prefix.
        Case{" \t\n\v\f\r10", 0x10}, Case{"+10", 0x10}, Case{"0x10", 0x10}, Case{"0X10", 0x10},
        Case{"  -0x10", 0xFFFFFFF0}, Case{"-1", 0xFFFFFFFF}, Case{"-0", 0}, Case{"-FFFFFFFF", 1},
        Case{"0x", 0}, Case{"0xg", 0}, Case{"0x0x5", 0}, Case{"00x5", 0},
        // Conversion stops at the first non-digit.
        Case{"12 34", 0x12}, Case{"10g", 0x10}, Case{"1_000", 1}, Case{"2000000k", 0x2000000},
        // Beyond 32 bits, positive or negative.
        Case{"100000000", 0xFFFFFFFF}, Case{"-100000000", 0xFFFFFFFF}, Case{"-FFFFFFFFF", 0xFFFFFFFF},
        Case{"FFFFFFFFFFFFFFFFFFFFFFFF", 0xFFFFFFFF}, Case{"0x00000000FFFFFFFF", 0xFFFFFFFF},
        Case{"-0x000000000000000001", 0xFFFFFFFF}, Case{"8000000", 0x8000000}));

TEST(HexEntry, AgreesWithStrtoulOnRandomText)
{
    // Text built mostly from what matters to the rule, with a fixed seed.
    static const std::string alphabet = " \t\n\v\f\r+-0xX0123456789abcdefABCDEFgG_\x80\xea";
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> shape(0, 3);
    std::uniform_int_distribution<int> digit(0, 15);

    for (int n = 0; n < 200000; ++n) {
        std::string text;
        if (shape(rng) == 0) {
            // Well-formed: blanks, sign, prefix, digits, a tail.
            text.append(static_cast<std::size_t>(shape(rng)), ' ');
            if (shape(rng) == 0)
                text += shape(rng) < 2 ? '-' : '+';
            if (shape(rng) == 0)
                text += "0x";
            const int digits = length(rng);
            for (int d = 0; d < digits; ++d)
                text += "0123456789abcdef"[digit(rng)];
        }
        const int extra = length(rng);
        for (int c = 0; c < extra; ++c)
            text += alphabet[pick(rng)];
        ASSERT_EQ(kelm::hexEntryValue(text), strtoul32(text)) << '"' << text << '"';
    }
}

} // namespace
