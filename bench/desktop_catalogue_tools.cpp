// The desktop's catalogue tools on a generated library of 20,000 books and 1,500 students
// (bench/LibraryGenerator): one keystroke in the bulk edit panel's value with every book of the
// catalogue in the change, and opening the duplicates panel for books and for students. Each
// beside its floor: the same store call made bare on the same store. Counters: ours_us, floor_us
// and ratio = ours / floor.

#include <benchmark/benchmark.h>

#include "DesktopModelLibrary.hpp"
#include "PairedTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;

desktop::AppModel& model() {
    static vevuvez::bench::DesktopModelLibrary library("catalogue-tools");
    return *library.model;
}

void bulkValueKeystroke(benchmark::State& state) {
    auto& m = model();
    m.bookSearch = std::string();
    m.openBulkEdit(BulkTarget::books);
    const BulkField publisher = m.bulkEdit.peek()->fields.at(5);
    m.chooseBulkField(publisher);
    const std::vector<int64_t> ids = m.bulkEdit.peek()->ids;
    state.counters["books"] = double(ids.size());
    const char* typed[] = {"W", "Wa", "Wal"};
    int ours = 0, floor = 0;
    vevuvez::bench::paired(
        state, [&] { m.setBulkValue(typed[ours++ % 3]); },
        [&] { benchmark::DoNotOptimize(m.store->bulkPreview(BulkTarget::books, publisher, typed[floor++ % 3], ids)); });
}

void openDuplicates(benchmark::State& state, BulkTarget target) {
    auto& m = model();
    vevuvez::bench::paired(
        state, [&] { m.findDuplicates(target); }, [&] { benchmark::DoNotOptimize(m.store->findDuplicates(target)); });
    state.counters["groups"] = double(m.duplicates.peek()->groups.size());
}

void openBookDuplicates(benchmark::State& state) { openDuplicates(state, BulkTarget::books); }
void openStudentDuplicates(benchmark::State& state) { openDuplicates(state, BulkTarget::students); }

}  // namespace

BENCHMARK(bulkValueKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(openBookDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(openStudentDuplicates)->Unit(benchmark::kMillisecond);
