#pragma once

// What the benchmarks that time an input to the drawn window share: the samples' percentiles and
// the counters set beside the floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace vevuvez::bench {

inline double millisecondsFrom(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double percentileOf(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// p50/p99 of the input to the drawn window, the model's part alone, the floor's p50 and the ratio
// at the median.
inline void drawnBesideFloor(benchmark::State& state, const std::vector<double>& timed,
                             const std::vector<double>& model, const std::vector<double>& floor) {
    state.counters["p50_ms"] = percentileOf(timed, 0.5);
    state.counters["p99_ms"] = percentileOf(timed, 0.99);
    state.counters["model_p50_ms"] = percentileOf(model, 0.5);
    state.counters["floor_p50_ms"] = percentileOf(floor, 0.5);
    state.counters["ratio_p50"] = percentileOf(timed, 0.5) / std::max(percentileOf(floor, 0.5), 1e-9);
}

}  // namespace vevuvez::bench
