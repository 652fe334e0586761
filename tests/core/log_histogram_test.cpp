// Log-bucketed counts: percentiles within the stated relative error of the exact
// nearest-rank percentiles of a known set, exact minimum and maximum, and buckets
// that tile the figures without gap or overlap.
#include "core/log_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using kelm::LogHistogram;

std::uint64_t exactPercentile(std::vector<std::uint64_t> sorted, double p)
{
    std::sort(sorted.begin(), sorted.end());
    auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    rank = std::clamp<std::size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
}

TEST(LogHistogram, PercentilesAreWithinTheBoundOfTheExactOnes)
{
    // Sets of very different shapes: small exact figures, a spread over nine
    // decades (1 ns to seconds), a tight cluster with a few far outliers (a stall).
    std::mt19937_64 random(12345);
    std::vector<std::vector<std::uint64_t>> sets(4);
    for (std::uint64_t v = 0; v < 40; ++v)
        sets[0].push_back(v);
    std::uniform_real_distribution<double> decades(0.0, 9.5);
    for (int i = 0; i < 100000; ++i)
        sets[1].push_back(static_cast<std::uint64_t>(std::pow(10.0, decades(random))));
    std::normal_distribution<double> cluster(42e6, 0.3e6);
    for (int i = 0; i < 9990; ++i)
        sets[2].push_back(static_cast<std::uint64_t>(cluster(random)));
    for (int i = 0; i < 10; ++i)
        sets[2].push_back(2000000000ull + i);
    sets[3] = {~std::uint64_t{0}, 1ull << 63, 7};

    for (std::size_t s = 0; s < sets.size(); ++s) {
        LogHistogram h;
        for (std::uint64_t v : sets[s])
            h.add(v);
        EXPECT_EQ(h.count(), sets[s].size());
        EXPECT_EQ(h.min(), *std::min_element(sets[s].begin(), sets[s].end()));
        EXPECT_EQ(h.max(), *std::max_element(sets[s].begin(), sets[s].end()));
        for (double p : {0.0, 0.001, 0.5, 0.9, 0.99, 0.999, 1.0}) {
            const double exact = static_cast<double>(exactPercentile(sets[s], p));
            const double got = static_cast<double>(h.percentile(p));
            SCOPED_TRACE("set " + std::to_string(s) + ", p " + std::to_string(p));
            EXPECT_LE(std::abs(got - exact), exact * LogHistogram::kRelativeError) << got << " vs " << exact;
        }
    }
    EXPECT_EQ(LogHistogram().percentile(0.5), 0u);
}

TEST(LogHistogram, BucketsTileTheFiguresAndAreNarrowEnough)
{
    for (int i = 0; i + 1 < LogHistogram::kBucketCount; ++i) {
        ASSERT_EQ(LogHistogram::highOf(i) + 1, LogHistogram::lowOf(i + 1)) << i;
        ASSERT_EQ(LogHistogram::indexOf(LogHistogram::lowOf(i)), i);
        ASSERT_EQ(LogHistogram::indexOf(LogHistogram::highOf(i)), i);
        const double width = static_cast<double>(LogHistogram::highOf(i) - LogHistogram::lowOf(i));
        ASSERT_LE(width / 2, static_cast<double>(LogHistogram::lowOf(i)) * LogHistogram::kRelativeError) << i;
    }
    EXPECT_EQ(LogHistogram::highOf(LogHistogram::kBucketCount - 1), ~std::uint64_t{0});

    LogHistogram h;
    for (std::uint64_t v : {5ull, 5ull, 1000ull, 1001ull, 3000000000ull})
        h.add(v);
    const auto buckets = h.buckets();
    ASSERT_EQ(buckets.size(), 3u);
    EXPECT_EQ(buckets[0].low, 5u);
    EXPECT_EQ(buckets[0].count, 2u);
    EXPECT_EQ(buckets[1].count, 2u); // 1000 and 1001 share a bucket of width 16
    EXPECT_EQ(buckets[2].count, 1u);
}

} // namespace
