// The student window's model on a generated library of 20,000 books, 1,500 students and 150,000
// loans (bench/LibraryGenerator): a keystroke in the search (a reload on the Search tab: the
// settings, 48 grouped listings and the book of the week, most borrowed this week) and a reload
// of a pupil's home feed, each beside its floor: the same store calls made bare on the same
// store, so the ratio is what the model adds. Counters: ours_us, floor_us and ratio.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "LibraryGenerator.hpp"
#include "PairedTimings.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;
using bench::paired;

struct Fixture {
    std::filesystem::path folder;
    bench::GeneratedLibrary library;
    std::shared_ptr<LibraryStore> store;
    std::unique_ptr<desktop::KioskModel> kiosk;
    Date now;
    int64_t pupil = 0;

    Fixture() {
        folder = std::filesystem::temp_directory_path() / ("vv-bench-kiosk-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        now = Date::fromDatabase(library.now);
        store = std::make_shared<LibraryStore>(library.path.string(), library.key);
        LibrarySettings s = store->settings();
        s.bookOfTheWeek = BookOfTheWeekMode::popular;
        store->saveSettings(s);
        pupil = store->studentScanned(library.admissionNumbers.front())->id;
        kiosk = std::make_unique<desktop::KioskModel>(store);
        kiosk->now = [this] { return now; };
        kiosk->homeStudentID = pupil;
    }
    ~Fixture() {
        kiosk.reset();
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void searchKeystroke(benchmark::State& state) {
    auto& f = fixture();
    f.kiosk->select(desktop::StudentTab::search);
    f.kiosk->search = "the";
    paired(
        state, [&] { f.kiosk->reload(); },
        [&] {
            benchmark::DoNotOptimize(f.store->settings());
            benchmark::DoNotOptimize(f.store->listings("the", false, true, desktop::KioskModel::listingLimit));
            benchmark::DoNotOptimize(f.store->bookOfTheWeek(f.now));
        });
}

// The keystroke's two store reads apart, to show which one it waits on.
void keystrokeListings(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store->listings("the", false, true, desktop::KioskModel::listingLimit));
}

void keystrokeBookOfTheWeek(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.store->bookOfTheWeek(f.now));
}

void homeFeedReload(benchmark::State& state) {
    auto& f = fixture();
    paired(
        state, [&] { f.kiosk->loadFeed(); },
        [&] { benchmark::DoNotOptimize(f.store->homeFeed(f.pupil, f.now, LibraryStore::homeFeedLimit)); });
}

}  // namespace

BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(keystrokeListings)->Unit(benchmark::kMillisecond);
BENCHMARK(keystrokeBookOfTheWeek)->Unit(benchmark::kMillisecond);
BENCHMARK(homeFeedReload)->Unit(benchmark::kMillisecond);
