// The table of patterns: the panel's rows as they have always been, the names
// kelm-bench takes, what each generated pattern writes whatever its store, and
// the documentation's table. What the panel's buttons write is tested through
// "Gen. Data" and "Send Manual".
#include "core/patterns.h"
#include "tests/support/file_contents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(PatternNames, NameTheRowsOfThePatternListInOrder)
{
    const struct
    {
        const char* name;
        int row;
    } cases[] = {
        {"ramp32", kelm::RowInc32},
        {"ramp16", kelm::RowInc16},
        {"ramp8", kelm::RowInc8},
        {"ff", kelm::RowFillOnes},
        {"00", kelm::RowFillZeros},
        {"file", kelm::RowFile},
        {"aa55", kelm::RowAA55},
        {"AA55", -1},
        {"", -1},
        {"ramp", -1},
        {"file:x", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kelm::patternRowByName(c.name), c.row) << c.name;
}

TEST(PatternNames, AA55IsTheSameImageFromTheCore)
{
    std::uint8_t bytes[19];
    std::memset(bytes, 0xEE, sizeof bytes);
    ASSERT_TRUE(kelm::writePattern(bytes, 18, kelm::RowAA55));
    const std::uint8_t expected[19] = {0x55, 0xAA, 0x55, 0xAA, 0xAA, 0x55, 0xAA, 0x55, 0x55, 0xAA,
                                       0x55, 0xAA, 0xAA, 0x55, 0xAA, 0x55, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
    EXPECT_FALSE(kelm::writePattern(bytes, 18, kelm::RowFile));
    EXPECT_FALSE(kelm::writePattern(bytes, 18, -1));
}

} // namespace

namespace {

// The panel's rows as the pattern lists have always shown them.
TEST(PatternTable, ThePanelsRowsKeepTheirLabelsWidthsAndLists)
{
    const struct
    {
        int row;
        const char* name;
        const char* label;
        unsigned width;
        bool manual;
    } rows[] = {
        {0, "ramp32", "32Bit Inc.", 4, true}, {1, "ramp16", "16Bit Inc.", 2, true},
        {2, "ramp8", "8Bit Inc.", 1, true},   {3, "ff", "Fill 0xff", 4, true},
        {4, "00", "Fill 0x00", 4, true},      {5, "file", "File", 1, false},
        {6, "aa55", "0xAA55", 4, false},
    };
    ASSERT_EQ(std::size(rows), static_cast<std::size_t>(kelm::kPatternRowCount));
    for (const auto& r : rows) {
        const kelm::TestPattern* p = kelm::patternAtRow(r.row);
        ASSERT_NE(p, nullptr) << r.row;
        EXPECT_STREQ(p->name, r.name);
        EXPECT_STREQ(p->label, r.label);
        EXPECT_EQ(p->width, r.width) << r.name;
        EXPECT_EQ(p->manual, r.manual) << r.name;
        EXPECT_EQ(kelm::patternNamed(r.name), p);
        EXPECT_EQ(p->write == nullptr, p->store == kelm::PatternStore::File) << r.name;
    }
    std::set<std::string> names;
    for (const kelm::TestPattern& p : kelm::testPatterns()) {
        EXPECT_TRUE(names.insert(p.name).second) << p.name << " twice";
        EXPECT_EQ(p.label == nullptr, p.row < 0) << p.name;
        EXPECT_NE(std::string(p.blindTo), "") << p.name;
    }
    EXPECT_EQ(kelm::patternAtRow(kelm::kPatternRowCount), nullptr);
    EXPECT_EQ(kelm::patternAtRow(-1), nullptr);
    EXPECT_EQ(kelm::patternNameList(),
              "ramp32, ramp16, ramp8, ff, 00, aa55, prbs, walk1, walk0 or file:PATH");
}

// Element k of each generated pattern by its definition (PRBS apart: its bits
// follow from the seed, see the verification tests).
using Element = std::uint32_t (*)(std::uint32_t k);

Element definition(const std::string& name, bool width16)
{
    const std::map<std::string, Element> definitions = {
        {"ramp32", [](std::uint32_t k) { return k; }},
        {"ramp16", [](std::uint32_t k) { return k & 0xFFFF; }},
        {"ramp8", [](std::uint32_t k) { return k & 0xFF; }},
        {"ff", [](std::uint32_t) { return 0xFFFFFFFFu; }},
        {"00", [](std::uint32_t) { return 0u; }},
        {"aa55", [](std::uint32_t k) { return k % 2 ? 0x55AA55AAu : 0xAA55AA55u; }},
        {"walk1", [](std::uint32_t k) { return 1u << (k % 32); }},
        {"walk0", [](std::uint32_t k) { return ~(1u << (k % 32)); }},
        {"walk1 16-bit", [](std::uint32_t k) { return 1u << (k % 16); }},
        {"walk0 16-bit", [](std::uint32_t k) { return ~(1u << (k % 16)) & 0xFFFF; }},
    };
    return definitions.at(name + (width16 ? " 16-bit" : ""));
}

// Whatever store its row names, a pattern writes its whole elements and nothing
// else: short and long (the long one, on a vector's alignment, above the length
// from which the stores bypass the cache), on and off a vector's alignment.
TEST(PatternTable, EachGeneratedRowWritesItsWholeElementsWhateverItsStore)
{
    constexpr std::uint32_t kLong = (8u << 20) + 20;
    std::vector<std::uint8_t> buffer(kLong + 64), expected(kLong);
    for (const kelm::TestPattern& p : kelm::testPatterns()) {
        if (p.write == nullptr || p.store == kelm::PatternStore::Stream)
            continue;
        const bool walk = std::string(p.name).rfind("walk", 0) == 0;
        for (bool width16 : {false, true}) {
            if (width16 && !walk)
                continue; // the others do not follow the word width
            const unsigned width = width16 ? 2 : p.width;
            const Element element = definition(p.name, width16);
            for (std::uint32_t k = 0; k < kLong / width; ++k)
                for (unsigned b = 0; b < width; ++b)
                    expected[k * width + b] = static_cast<std::uint8_t>(element(k) >> (8 * b));
            const struct
            {
                std::uint32_t offset; // from a 16-byte boundary
                std::uint32_t length;
            } cases[] = {{0, 0},    {0, 1},     {0, 3},  {0, 7},    {0, 18},
                         {0, 4099}, {0, kLong}, {3, 18}, {3, 4099}, {2, 37}};
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(p.name) + (width16 ? " 16-bit" : "") + " at +" +
                             std::to_string(c.offset) + ", " + std::to_string(c.length) + " bytes");
                std::fill_n(buffer.begin(), c.length + 40, std::uint8_t{0xEE});
                auto* start = reinterpret_cast<std::uint8_t*>(
                    (reinterpret_cast<std::uintptr_t>(buffer.data()) + 15) / 16 * 16 + c.offset);
                p.write(start, c.length, {width16, 1});
                const std::uint32_t whole = c.length / width * width;
                EXPECT_EQ(std::memcmp(start, expected.data(), whole), 0) << "the elements";
                EXPECT_TRUE(std::all_of(start + whole, start + c.length + 8, [](auto b) {
                    return b == 0xEE;
                })) << "a partial element and what follows keep their contents";
                EXPECT_TRUE(std::all_of(buffer.data(), start, [](auto b) { return b == 0xEE; }));
            }
        }
    }
}

#if defined(KELM_PATTERN_DOCS)

// The documentation's table of patterns is the table kelm-bench and the panel use.
TEST(PatternTable, TheDocumentationShowsEveryRowAsTheTableHasIt)
{
    const std::string documented = kelm::test::markdownTable(KELM_PATTERN_DOCS, "| Row | Name | Label |");
    EXPECT_EQ(documented, kelm::patternTable())
        << "the table of patterns in " << KELM_PATTERN_DOCS << " should read:\n"
        << kelm::patternTable();
}

#endif

} // namespace
