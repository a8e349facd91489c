#pragma once

// The timings every bench takes: milliseconds since a moment, a percentile of them, and the
// counters of timings beside their floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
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

// `name`p50_ms and p99_ms of the timings in ms, `name`floor_p50_ms, and `name`ratio_p50 at the
// median ("lend_" for lend_p50_ms and so on).
inline void besideFloor(benchmark::State& state, const std::string& name, const std::vector<double>& timed,
                        const std::vector<double>& floor) {
    state.counters[name + "p50_ms"] = percentile(timed, 0.5);
    state.counters[name + "p99_ms"] = percentile(timed, 0.99);
    state.counters[name + "floor_p50_ms"] = percentile(floor, 0.5);
    state.counters[name + "ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
}

// The failures as a counter. A run with any failure is an error, so that it is seen and never
// averaged in with the runs whose actions were done.
inline void countFailures(benchmark::State& state, int64_t failures) {
    state.counters["failures"] = double(failures);
    if (failures > 0) state.SkipWithError((std::to_string(failures) + " actions failed").c_str());
}

}  // namespace vevuvez::bench
