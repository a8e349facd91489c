#pragma once

// The counters of the benchmarks that time an input to the drawn window and the model's part of it
// apart.

#include "Percentiles.hpp"

namespace vevuvez::bench {

// p50/p99 of the input to the drawn window, the model's part alone, the floor's p50 and the ratio
// at the median.
inline void drawnBesideFloor(benchmark::State& state, const std::vector<double>& timed,
                             const std::vector<double>& model, const std::vector<double>& floor) {
    besideFloor(state, "", timed, floor);
    state.counters["model_p50_ms"] = percentile(model, 0.5);
}

}  // namespace vevuvez::bench
