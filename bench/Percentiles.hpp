#pragma once

// The timings every bench takes: milliseconds since a moment, and a percentile of them.

#include <algorithm>
#include <chrono>
#include <vector>

namespace vevuvez::bench {

inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

}  // namespace vevuvez::bench
