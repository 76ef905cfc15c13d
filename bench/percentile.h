// The percentiles the benchmarks report: the sample at a percent of the
// samples in order (50 the median, 99 the 99th percentile, 100 the worst),
// the one at rank n * percent / 100, kept to the last; none gives 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Of samples already sorted (ascending).
template <typename T>
T SortedPercentile(const std::vector<T>& sorted, int percent)
{
    if (sorted.empty()) return T{};
    return sorted[std::min(sorted.size() - 1, sorted.size() * static_cast<size_t>(percent) / 100)];
}

// Of samples in any order (a sorted copy is made).
template <typename T>
T PercentileOf(std::vector<T> samples, int percent)
{
    std::sort(samples.begin(), samples.end());
    return SortedPercentile(samples, percent);
}
