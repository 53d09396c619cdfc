#pragma once
// The figures the paired benchmarks report: medians, which one slow round
// does not move.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace dayweave::bench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of each round's own ratio a[i] / b[i]: drift of the machine
// between rounds moves it less than the ratio of the two medians.
inline double median_of_ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
    return median(ratios);
}

}  // namespace dayweave::bench
