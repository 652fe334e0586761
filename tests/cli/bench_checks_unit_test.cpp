// The parts of kelm-bench's checks that are pure arithmetic: the PRBS-31 and
// walking patterns against their definitions, the verdict on each line, and the
// limits at their edges; the report's escaping of text into HTML.
#include "cli/report.h"
#include "cli/summary.h"
#include "core/bench_patterns.h"
#include "core/line_check.h"
#include "core/step_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelmbench {
namespace {

using namespace kelm;

// Builds word k from its four bytes, lowest byte first, so the result does not depend on the
// host's byte order. The buffer must hold at least 4k+4 bytes.
std::uint32_t wordAt(const std::vector<std::uint8_t>& b, std::size_t k)
{
    return std::uint32_t(b[4 * k]) | std::uint32_t(b[4 * k + 1]) << 8 | std::uint32_t(b[4 * k + 2]) << 16 |
           std::uint32_t(b[4 * k + 3]) << 24;
}

// The sequence bit by bit, as its definition reads: bits 0 to 30 are the seed's,
// then bit n = bit n-31 XOR bit n-28.
std::vector<std::uint8_t> prbsByDefinition(std::size_t bytes, std::uint32_t seed)
{
    // One element per bit, so the recurrence can be read off directly. With seed 1 only bit 0 is
    // set, so bit 31 = bit 0 XOR bit 3 = 1, and the first four bytes are 01 00 00 80.
    std::vector<unsigned> bits;
    for (int i = 0; i < 31; ++i)
        bits.push_back((seed >> i) & 1u);
    while (bits.size() < bytes * 8)
        bits.push_back(bits[bits.size() - 31] ^ bits[bits.size() - 28]);
    std::vector<std::uint8_t> out(bytes, 0);
    // Packs the lowest bit of each byte first, and drops seed bits beyond the length when fewer
    // than 4 bytes are asked for.
    for (std::size_t n = 0; n < bytes * 8; ++n)
        out[n / 8] |= static_cast<std::uint8_t>(bits[n] << (n % 8));
    return out;
}

TEST(Prbs31, MatchesItsDefinitionForSeveralSeedsAndLengths)
{
    for (std::uint32_t seed : {1u, 2u, 0x12345678u & kPrbsSeedMax, kPrbsSeedMax}) {
        // 4 bytes need just one bit beyond the seed's 31; 7 and 4099 are not whole words, so they
        // test the tail.
        for (std::uint32_t length : {4u, 7u, 64u, 4099u}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << length << " bytes");
            // Filled with a non-zero value so that bytes left unwritten are likely to show as a
            // difference.
            std::vector<std::uint8_t> made(length, 0xCC);
            writePrbs31(made.data(), length, seed);
            EXPECT_EQ(made, prbsByDefinition(length, seed));
        }
    }
}

TEST(Prbs31, DrivesEveryLineBothWaysAndDiffersFromRoundToRound)
{
    std::vector<std::uint8_t> a(0x10000), b(0x10000);
    writePrbs31(a.data(), static_cast<std::uint32_t>(a.size()), 99);
    writePrbs31(b.data(), static_cast<std::uint32_t>(b.size()), seedOfRound(99, 1));
    // A bit of "any" is set once its line has been high in some word; a bit of "all" stays set
    // only while its line has been high in each word. All ones and all zeros at the end therefore
    // mean that each line went both ways.
    std::uint32_t any = 0, all = ~0u;
    for (std::size_t k = 0; k < a.size() / 4; ++k) {
        any |= wordAt(a, k);
        all &= wordAt(a, k);
    }
    EXPECT_EQ(any, 0xFFFFFFFFu);
    EXPECT_EQ(all, 0u);
    EXPECT_NE(a, b);
    // The seed after the largest wraps to 1, skipping 0, which would give a sequence of zeros.
    EXPECT_EQ(seedOfRound(kPrbsSeedMax, 1), 1u) << "seeds stay within 1 to 2^31-1";
}

TEST(Walk, OneLineDrivenAgainstTheOthersIn32And16BitWords)
{
    std::vector<std::uint8_t> b(256);
    // The first flag selects 16-bit words, the second inverts the pattern. 256 bytes are 64 words
    // of 32 bits, so the walk goes round twice.
    writeWalk(b.data(), 256, false, false);
    for (std::size_t k = 0; k < 64; ++k)
        EXPECT_EQ(wordAt(b, k), 1u << (k % 32));
    writeWalk(b.data(), 256, false, true);
    EXPECT_EQ(wordAt(b, 33), ~2u);
    writeWalk(b.data(), 256, true, false);
    // The same 256 bytes are now 128 words of 16 bits, and the walk restarts every 16: word 17 is
    // 2.
    for (std::size_t k = 0; k < 128; ++k)
        EXPECT_EQ(b[2 * k] | b[2 * k + 1] << 8, 1 << (k % 16));
}

TEST(LineCheck, NamesEachKindOfFault)
{
    // Every line driven both ways: word k of walk1 and its complement.
    const struct
    {
        const char* what;
        // Stands in for the board: turns the word sent into the word read back. The word number k
        // lets a fault hit only some words, as "flipping" does on every seventh.
        std::uint32_t (*readBack)(std::uint32_t expected, std::uint32_t k);
        int line;
        const char* verdict;
    } cases[] = {
        {"stuck at 0", [](std::uint32_t e, std::uint32_t) { return e & ~(1u << 27); }, 27, "stuck at 0"},
        {"stuck at 1", [](std::uint32_t e, std::uint32_t) { return e | 1u << 4; }, 4, "stuck at 1"},
        {"flipping", [](std::uint32_t e, std::uint32_t k) { return k % 7 == 0 ? e ^ 1u << 9 : e; }, 9,
         "flipping"},
        {"clean", [](std::uint32_t e, std::uint32_t) { return e; }, 0, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LineCheck check(false);
        for (std::uint32_t k = 0; k < 128; ++k) {
            const std::uint32_t e = k % 2 ? 1u << (k % 32) : ~(1u << (k % 32));
            check.compare(e, c.readBack(e, k));
        }
        for (int line = 0; line < 32; ++line)
            EXPECT_EQ(check.verdict(line), line == c.line ? c.verdict : "ok") << "line " << line;
    }
}

TEST(LineCheck, LinesThePatternNeverDroveBothWaysAreNotExercised)
{
    LineCheck check(true); // 16-bit words: bit b and bit b+16 are line b
    for (std::uint32_t k = 0; k < 1000; ++k) {
        const std::uint32_t e = (k & 0xFF) | (k & 0xFF) << 16; // lines 8 to 15 stay 0
        check.compare(e, e);
    }
    for (int line = 0; line < 16; ++line)
        EXPECT_EQ(check.verdict(line), line < 8 ? "ok" : "not exercised") << "line " << line;
    // A line the pattern never drives high, read back high in both 16-bit words
    // every time: stuck at 1, one error a word; read back high once: flipping.
    LineCheck stuck(true), glitch(true);
    for (std::uint32_t k = 0; k < 100; ++k) {
        stuck.compare(k & 0xFF, (k & 0xFF) | 0x01000100u);
        glitch.compare(k & 0xFF, (k & 0xFF) | (k == 50 ? 0x01000000u : 0u));
    }
    EXPECT_EQ(stuck.verdict(8), "stuck at 1");
    EXPECT_EQ(stuck.bitErrors(8), 200u);
    EXPECT_EQ(glitch.verdict(8), "flipping");
    EXPECT_EQ(glitch.bitErrors(8), 1u);
}

TEST(Limits, MinimumRatePassesAtItsValueAndFailsJustBelow)
{
    const struct
    {
        // The limit is inclusive: a rate equal to it passes, and 99.99 against 100 fails.
        double rate, limit;
        Status status;
    } cases[] = {
        {100.0, 100.0, Status::Ok},
        {100.0, 99.99, Status::Ok},
        {99.99, 100.0, Status::BelowLimit},
        {0.0, 0.001, Status::BelowLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " MB/s against " << c.limit);
        const std::optional<double> limit = c.limit;
        Summary s("send");
        checkMinRate(limit, c.rate, s);
        EXPECT_EQ(s.status(), c.status);
        if (c.status == Status::BelowLimit) {
            EXPECT_NE(s.error().find("below the limit"), std::string::npos) << s.error();
        }
    }
}

TEST(Statuses, BelowLimitRanksAfterMismatchAndBeforeOk)
{
    Summary s("verify");
    // raise() keeps the more serious status together with its message. Mismatch replaces
    // BelowLimit, and the later BelowLimit changes nothing, so the error stays "bad".
    s.raise(Status::BelowLimit, "slow");
    EXPECT_EQ(exitCode(s.status()), 1);
    s.raise(Status::Mismatch, "bad");
    // Compares the characters; EXPECT_EQ on C strings would compare pointers.
    EXPECT_STREQ(statusName(s.status()), "mismatch");
    s.raise(Status::BelowLimit, "slow again");
    EXPECT_EQ(s.error(), "bad");
}

TEST(EscapeHtml, MarkupBecomesEntitiesAndControlBytesTheReplacementCharacter)
{
    const struct
    {
        // Held as std::string so that a text can contain a zero byte, which needs the constructor
        // with a length. In that case's expected text the final "b" is a separate literal, because
        // straight after \xBD it would be read as another hex digit. Tab, CR, LF and multi-byte
        // UTF-8 pass through unchanged.
        std::string text, html;
    } cases[] = {
        {"<b a=\"1\">&'</b>", "&lt;b a=&quot;1&quot;&gt;&amp;&#39;&lt;/b&gt;"},
        {"SN\x01-\x1b[31m\x7f", "SN\xEF\xBF\xBD-\xEF\xBF\xBD[31m\xEF\xBF\xBD"},
        {std::string("a\0b", 3), std::string("a\xEF\xBF\xBD") + "b"},
        {"tab\tline\r\n", "tab\tline\r\n"},
        {"보드 \xC3\xA9", "보드 \xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeHtml(c.text), c.html) << c.text;
}

} // namespace
} // namespace kelmbench
