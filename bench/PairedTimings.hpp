#pragma once

// One operation timed beside its floor in the same loop, `untimed` (when given) run before each:
// counters ours_us, floor_us and ratio = ours / floor.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace vevuvez::bench {

inline void paired(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& floor,
                   const std::function<void()>& untimed = {}) {
    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        if (untimed) untimed();
        auto a = Clock::now();
        ours();
        auto b = Clock::now();
        floor();
        auto c = Clock::now();
        oursSeconds += std::chrono::duration<double>(b - a).count();
        floorSeconds += std::chrono::duration<double>(c - b).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_us"] = oursSeconds / n * 1e6;
    state.counters["floor_us"] = floorSeconds / n * 1e6;
    state.counters["ratio"] = oursSeconds / floorSeconds;
}

}  // namespace vevuvez::bench
