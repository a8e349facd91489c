// Moving between sections in the desktop model on a generated library of 20,000 books, 1,500
// students and 150,000 loans (bench/LibraryGenerator): Desk → Books → Students → Desk through the
// guarded open, beside its floor: the store reads those screens show (the circulation lists, the
// Books list, the Students list, the circulation lists again, with the custom fields, requests and
// undo list each screen reads), made bare on the same store. Counters: floor_us and ratio = ours /
// floor.

#include <benchmark/benchmark.h>

#include <chrono>

#include "DesktopModelLibrary.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

void everyScreenReads(LibraryStore& store, const Date now) {
    benchmark::DoNotOptimize(store.customFields(std::nullopt));
    benchmark::DoNotOptimize(store.bookRequests());
    benchmark::DoNotOptimize(store.undoList(now));
}

void circulationReads(LibraryStore& store) {
    benchmark::DoNotOptimize(store.currentLoans(std::nullopt));
    benchmark::DoNotOptimize(store.recentReturns(desktop::AppModel::recentReturnsShown));
    benchmark::DoNotOptimize(store.reservations());
    benchmark::DoNotOptimize(store.outstandingFines(std::nullopt));
    benchmark::DoNotOptimize(store.settledFines(desktop::AppModel::settledFinesShown));
}

void deskBooksStudentsDesk(benchmark::State& state) {
    static vevuvez::bench::DesktopModelLibrary fixture("navigation");
    auto& m = *fixture.model;
    auto& store = *m.store;
    const Date now = m.now();
    double oursSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        m.open(desktop::Section::books);
        m.open(desktop::Section::students);
        m.open(desktop::Section::desk);
        auto b = Clock::now();
        everyScreenReads(store, now);
        benchmark::DoNotOptimize(store.searchBooks("", m.bookPage.peek()));
        benchmark::DoNotOptimize(store.copyCounts());
        benchmark::DoNotOptimize(store.ratingTallies());
        benchmark::DoNotOptimize(store.readingLevels());
        everyScreenReads(store, now);
        benchmark::DoNotOptimize(store.searchStudents("", m.studentPage.peek(), false));
        everyScreenReads(store, now);
        circulationReads(store);
        auto c = Clock::now();
        oursSeconds += std::chrono::duration<double>(b - a).count();
        floorSeconds += std::chrono::duration<double>(c - b).count();
        m.navigationHistory.set({});
    }
    const double n = double(state.iterations());
    state.counters["ours_us"] = oursSeconds / n * 1e6;
    state.counters["floor_us"] = floorSeconds / n * 1e6;
    state.counters["ratio"] = oursSeconds / floorSeconds;
}

}  // namespace

BENCHMARK(deskBooksStudentsDesk)->Unit(benchmark::kMillisecond);
