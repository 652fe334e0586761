#include "core/log_histogram.h"

#include <bit>
#include <cmath>

namespace kelm {

int LogHistogram::indexOf(std::uint64_t value)
{
    if (value < kSubCount)
        return static_cast<int>(value);
    const int top = 63 - std::countl_zero(value); // >= kSubBits
    const int shift = top - kSubBits;
    const int sub = static_cast<int>(value >> shift) - kSubCount;
    return kSubCount + shift * kSubCount + sub;
}

std::uint64_t LogHistogram::lowOf(int index)
{
    if (index < kSubCount)
        return static_cast<std::uint64_t>(index);
    const int shift = (index - kSubCount) / kSubCount;
    const int sub = (index - kSubCount) % kSubCount;
    return static_cast<std::uint64_t>(kSubCount + sub) << shift;
}

std::uint64_t LogHistogram::highOf(int index)
{
    if (index < kSubCount)
        return static_cast<std::uint64_t>(index);
    const int shift = (index - kSubCount) / kSubCount;
    return lowOf(index) + ((std::uint64_t{1} << shift) - 1);
}

void LogHistogram::add(std::uint64_t value)
{
    ++m_counts[static_cast<std::size_t>(indexOf(value))];
    ++m_count;
    if (value < m_min)
        m_min = value;
    if (value > m_max)
        m_max = value;
}

std::uint64_t LogHistogram::percentile(double p) const
{
    if (m_count == 0)
        return 0;
    // Nearest rank: the rank-th smallest figure, rank = ceil(p * n), at least 1.
    auto rank = static_cast<std::uint64_t>(std::ceil(p * static_cast<double>(m_count)));
    if (rank < 1)
        rank = 1;
    if (rank > m_count)
        rank = m_count;
    std::uint64_t seen = 0;
    for (int i = 0; i < kBucketCount; ++i) {
        seen += m_counts[static_cast<std::size_t>(i)];
        if (seen >= rank) {
            const std::uint64_t low = lowOf(i), high = highOf(i);
            std::uint64_t middle = low + (high - low) / 2;
            if (middle < m_min)
                middle = m_min;
            if (middle > m_max)
                middle = m_max;
            return middle;
        }
    }
    return m_max;
}

std::vector<LogHistogram::Bucket> LogHistogram::buckets() const
{
    std::vector<Bucket> out;
    for (int i = 0; i < kBucketCount; ++i)
        if (m_counts[static_cast<std::size_t>(i)] != 0)
            out.push_back({lowOf(i), highOf(i), m_counts[static_cast<std::size_t>(i)]});
    return out;
}

nlohmann::ordered_json LogHistogram::secondsJson() const
{
    const auto s = [](std::uint64_t ns) { return static_cast<double>(ns) / 1e9; };
    nlohmann::ordered_json out;
    out["count"] = m_count;
    out["min"] = s(min());
    out["p50"] = s(percentile(0.5));
    out["p99"] = s(percentile(0.99));
    out["p999"] = s(percentile(0.999));
    out["max"] = s(max());
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Bucket& b : buckets())
        list.push_back({s(b.low), s(b.high), b.count});
    out["buckets"] = list;
    return out;
}

} // namespace kelm
