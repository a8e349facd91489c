#pragma once

// The store calls of the desktop model's circulation reload after a desk change, made bare: the
// floor the desk benchmarks set beside the model's own road.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::bench {

inline void reloadCirculationBare(LibraryStore& store, int64_t studentID) {
    benchmark::DoNotOptimize(store.currentLoans(std::nullopt));
    benchmark::DoNotOptimize(store.recentReturns(desktop::AppModel::recentReturnsShown));
    benchmark::DoNotOptimize(store.reservations());
    benchmark::DoNotOptimize(store.outstandingFines(std::nullopt));
    benchmark::DoNotOptimize(store.settledFines(desktop::AppModel::settledFinesShown));
    benchmark::DoNotOptimize(store.currentLoans(studentID));
    benchmark::DoNotOptimize(store.reservations(std::nullopt, studentID));
    benchmark::DoNotOptimize(store.outstandingFines(studentID));
}

}  // namespace vevuvez::bench
