// The start-up ramp written on several threads gives the same bytes as on one,
// whatever the length and the number of threads, and writes nothing beyond the
// length.
#include "core/patterns.h"
#include "core/ramp_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kMiB = 1u << 20;
constexpr std::uint8_t kUntouched = 0xE7;

TEST(RampOnAllCores, GivesTheRampOfOneThreadAndNothingBeyondTheLength)
{
    const struct
    {
        std::uint32_t length;
        unsigned threads;
    } cases[] = {
        {0, 2},
        {1, 2},
        {255, 4},
        {2 * kMiB - 1, 2},
        {2 * kMiB, 2},
        {4 * kMiB, 2},       // two parts of one huge page each
        {4 * kMiB + 1, 2},   // the last part one byte longer than a huge page
        {7 * kMiB + 300, 3}, // parts of 4, then 3 MiB and 300 bytes; the ramp runs across them
        {9 * kMiB + 17, 8},  // more threads than 2 MiB parts
        {64 * kMiB, 1},
        {64 * kMiB, 2},
        {64 * kMiB, 3},
        {64 * kMiB, 0}, // one for each core
    };
    std::vector<std::uint8_t> expected(64 * kMiB + 64);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(i);
    for (const auto& c : cases) {
        std::vector<std::uint8_t> buffer(c.length + 64u, kUntouched);
        kelm::writeByteRampOnAllCores(buffer.data(), c.length, c.threads);
        ASSERT_EQ(std::memcmp(buffer.data(), expected.data(), c.length), 0)
            << c.length << " bytes on " << c.threads << " threads";
        for (std::uint32_t i = c.length; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], kUntouched) << "byte " << i << " of " << c.length << " on " << c.threads;
    }
}

} // namespace
