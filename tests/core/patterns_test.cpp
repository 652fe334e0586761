// The pattern names kelm-bench takes, and the rows they stand for. What each row
// writes is tested through the panel's "Gen. Data" and "Send Manual".
#include "core/patterns.h"

#include <gtest/gtest.h>

#include <cstring>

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
