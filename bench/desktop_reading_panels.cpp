// The reading panels' costly moments on a generated library of 1,500 students and 150,000 loans
// (bench/LibraryGenerator): opening the "Why These Suggestions?" panel for a pupil, and one Books
// reload with the reading-level filter on. Each beside its floor: the same store reads made bare
// on the same store. Counters: ours_us, floor_us and ratio = ours / floor.

#include <benchmark/benchmark.h>

#include "DesktopModelLibrary.hpp"
#include "PairedTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;

vevuvez::bench::DesktopModelLibrary& fixture() {
    static vevuvez::bench::DesktopModelLibrary library("reading-panels");
    return library;
}

void openInsightPanel(benchmark::State& state) {
    auto& m = *fixture().model;
    auto& store = *m.store;
    static const Student pupil = store.searchStudents("", 1, false).front();
    m.section = desktop::Section::students;
    m.selectStudent(pupil);
    bench::paired(
        state,
        [&] {
            m.showSuggestionInsight = true;
            m.reloadSuggestionInsight();
            m.showSuggestionInsight = false;
        },
        [&] { benchmark::DoNotOptimize(store.suggestionInsight(pupil.id, desktop::AppModel::insightPicks, m.now())); });
}

void booksReloadWithLevel(benchmark::State& state) {
    auto& m = *fixture().model;
    auto& store = *m.store;
    const std::vector<std::string> levels = store.readingLevels();
    const std::string level = levels.empty() ? "" : levels.front();
    m.bookLevelFilter = level;
    m.bookSearch = std::string();
    m.bookPage = 40;
    bench::paired(
        state, [&] { m.reloadBooks(); },
        [&] {
            benchmark::DoNotOptimize(store.booksFiltered(level, std::nullopt, ""));
            benchmark::DoNotOptimize(store.searchBooks("", std::nullopt));
            benchmark::DoNotOptimize(store.copyCounts());
            benchmark::DoNotOptimize(store.ratingTallies());
            benchmark::DoNotOptimize(store.readingLevels());
        });
}

}  // namespace

BENCHMARK(openInsightPanel)->Unit(benchmark::kMillisecond);
BENCHMARK(booksReloadWithLevel)->Unit(benchmark::kMillisecond);
