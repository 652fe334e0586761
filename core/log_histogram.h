// Counts of durations in log-spaced buckets: a run of days keeps a fixed few
// kilobytes per figure instead of every figure, and its percentiles come back
// within a known relative error.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace kelm {

class LogHistogram
{
public:
    // Figures below 2^kSubBits fall into buckets of width 1 (exact); above, each
    // power of two is split into 2^kSubBits buckets of equal width, so a bucket
    // is at most 1/32 of its lower bound wide.
    static constexpr int kSubBits = 5;
    static constexpr int kSubCount = 1 << kSubBits;
    static constexpr int kBucketCount = kSubCount + (64 - kSubBits) * kSubCount;
    // A percentile is read back as its bucket's middle (clamped to the exact
    // minimum and maximum): within this fraction of the true figure.
    static constexpr double kRelativeError = 1.0 / (2 * kSubCount);

    void add(std::uint64_t value);

    std::uint64_t count() const { return m_count; }
    std::uint64_t min() const { return m_count ? m_min : 0; }
    std::uint64_t max() const { return m_max; }
    // Nearest rank: the figure below or at which at least the fraction `p` (0..1]
    // of all figures lie, within kRelativeError; 0 when there are none.
    std::uint64_t percentile(double p) const;

    struct Bucket
    {
        std::uint64_t low = 0;  // the least figure it holds
        std::uint64_t high = 0; // the greatest
        std::uint64_t count = 0;
    };
    // The buckets that hold figures, lowest first.
    std::vector<Bucket> buckets() const;

    static int indexOf(std::uint64_t value);
    static std::uint64_t lowOf(int index);
    static std::uint64_t highOf(int index);

    // count, min, p50, p99, p999, max and the buckets ([low, high, count]), with
    // figures in nanoseconds turned into seconds.
    nlohmann::ordered_json secondsJson() const;

private:
    std::array<std::uint64_t, kBucketCount> m_counts{};
    std::uint64_t m_count = 0;
    std::uint64_t m_min = ~std::uint64_t{0};
    std::uint64_t m_max = 0;
};

} // namespace kelm
