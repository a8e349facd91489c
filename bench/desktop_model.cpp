// The desktop model on a generated library of 20,000 books, 1,500 students and 150,000 loans
// (bench/LibraryGenerator): the three list reloads, opening a student, saving a book, the model's
// start-up on the library file and one housekeeping pass, each beside its floor: the very store
// calls the operation makes, made bare on the same store, so the ratio is what the model adds
// (copies into observed fields, the filter, the notices, the duplicate check). Counters: floor_us
// and ratio = ours / floor.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "DesktopModelLibrary.hpp"
#include "LibraryGenerator.hpp"
#include "PairedTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace {

using namespace vevuvez;

using Fixture = vevuvez::bench::DesktopModelLibrary;

Fixture& fixture() {
    static Fixture made("reloads");
    return made;
}

using bench::paired;

void reloadBooks(benchmark::State& state) {
    auto& m = *fixture().model;
    paired(
        state, [&] { m.reloadBooks(); },
        [&] {
            benchmark::DoNotOptimize(m.store->searchBooks("", m.bookPage.peek()));
            benchmark::DoNotOptimize(m.store->copyCounts());
            benchmark::DoNotOptimize(m.store->ratingTallies());
            benchmark::DoNotOptimize(m.store->readingLevels());
        });
}

void reloadStudents(benchmark::State& state) {
    auto& m = *fixture().model;
    paired(
        state, [&] { m.reloadStudents(); },
        [&] { benchmark::DoNotOptimize(m.store->searchStudents("", m.studentPage.peek(), false)); });
}

void reloadCirculation(benchmark::State& state) {
    auto& m = *fixture().model;
    paired(
        state, [&] { m.reloadCirculation(); },
        [&] {
            benchmark::DoNotOptimize(m.store->currentLoans(std::nullopt));
            benchmark::DoNotOptimize(m.store->recentReturns(desktop::AppModel::recentReturnsShown));
            benchmark::DoNotOptimize(m.store->reservations());
            benchmark::DoNotOptimize(m.store->outstandingFines(std::nullopt));
            benchmark::DoNotOptimize(m.store->settledFines(desktop::AppModel::settledFinesShown));
        });
}

// A pupil with a long history: the admission number the generator made first.
void selectStudent(benchmark::State& state) {
    auto& m = *fixture().model;
    auto& store = *m.store;
    const Student pupil = store.searchStudents(fixture().library.admissionNumbers.front(), 1, true).front();
    const Date now = m.now();
    paired(
        state, [&] { m.selectStudent(pupil); },
        [&] {
            benchmark::DoNotOptimize(store.currentLoans(pupil.id));
            benchmark::DoNotOptimize(store.outstandingFines(pupil.id));
            benchmark::DoNotOptimize(store.loanHistory(pupil.id, std::nullopt, desktop::AppModel::recordLoansShown));
            benchmark::DoNotOptimize(store.studentPhoto(pupil.id));
            benchmark::DoNotOptimize(store.summaryOptedOut(pupil.id));
            benchmark::DoNotOptimize(store.readingJourney(pupil.id, now));
        });
}

// An edit of one saved book: the save, the Books list reloaded and the book opened again.
void saveBook(benchmark::State& state) {
    auto& m = *fixture().model;
    auto& store = *m.store;
    const Book book = *store.book(1);
    m.selectBook(book);
    int n = 0;
    paired(
        state,
        [&] {
            m.bookDraft.modify([&](Book& b) { b.notes = "model " + std::to_string(++n); });
            m.saveBook();
        },
        [&] {
            Book edited = book;
            edited.notes = "floor " + std::to_string(++n);
            Book saved = store.saveBook(edited);
            benchmark::DoNotOptimize(store.searchBooks("", m.bookPage.peek()));
            benchmark::DoNotOptimize(store.copyCounts());
            benchmark::DoNotOptimize(store.ratingTallies());
            benchmark::DoNotOptimize(store.readingLevels());
            benchmark::DoNotOptimize(store.book(saved.id));
            benchmark::DoNotOptimize(store.activeLoan(saved.id));
            benchmark::DoNotOptimize(store.reservations(saved.id));
            benchmark::DoNotOptimize(store.loanHistory(std::nullopt, saved.id, desktop::AppModel::recordLoansShown));
            benchmark::DoNotOptimize(store.copies(saved.id));
            benchmark::DoNotOptimize(store.ratingTally(saved.id));
        });
}

// The key the generator made, from memory.
struct GeneratedKey : KeyVault {
    Bytes key;
    std::optional<LibraryKey> loadKey(const std::string&) const override { return LibraryKey{key}; }
    void saveKey(const LibraryKey&, const std::string&) override {}
    void deleteKey(const std::string&) noexcept override {}
};

// A model made over the library file until it has adopted it, the opening screen's shortest time
// skipped on a manual clock; floor: opening the file with its key.
void startUp(benchmark::State& state) {
    auto& f = fixture();
    auto clock = std::make_shared<ui::ManualClock>();
    ui::Application::shared().setClock(clock);
    auto vault = std::make_shared<GeneratedKey>();
    vault->key = f.library.key;
    const Date now = f.model->now();
    paired(
        state,
        [&] {
            desktop::AppModel model(desktop::AppModel::Environment{
                .preferences = std::make_shared<platform::Preferences>(f.folder / "Preferences.json"),
                .dataFolder = f.folder,
                .now = [now] { return now; },
                .libraryPath = f.library.path.string(),
                .vault = vault,
                .protection = nullptr,
                .startsUp = true,
            });
            while (model.isOpeningLibrary.peek()) {
                clock->advance(desktop::AppModel::shortestOpening);
                ui::Application::shared().processEvents();
            }
            benchmark::DoNotOptimize(model.books.peek().size());
        },
        [&] {
            benchmark::DoNotOptimize(LibraryStore::open(f.library.path.string(), LibraryKey{f.library.key}, *vault));
        });
    ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
}

// One pass of the background loop with nothing due; floor: the two store calls it makes.
void housekeepingPass(benchmark::State& state) {
    auto& m = *fixture().model;
    auto& store = *m.store;
    m.housekeepingPass();  // the first pass makes the due backup
    const Date now = m.now();
    paired(
        state, [&] { m.housekeepingPass(); },
        [&] {
            benchmark::DoNotOptimize(store.expireReservations(now));
            benchmark::DoNotOptimize(store.backUpIfDue(now));
        });
}

}  // namespace

BENCHMARK(reloadBooks)->Unit(benchmark::kMillisecond);
BENCHMARK(reloadStudents)->Unit(benchmark::kMillisecond);
BENCHMARK(reloadCirculation)->Unit(benchmark::kMillisecond);
BENCHMARK(selectStudent)->Unit(benchmark::kMillisecond);
BENCHMARK(saveBook)->Unit(benchmark::kMillisecond);
BENCHMARK(startUp)->Unit(benchmark::kMillisecond);
BENCHMARK(housekeepingPass)->Unit(benchmark::kMillisecond);
