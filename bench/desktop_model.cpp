// The desktop model on a generated library of 20,000 books, 1,500 students and 150,000 loans
// (bench/LibraryGenerator; VV_BENCH_LOANS for another number), without a window: the three list
// reloads, opening a student, saving a book, the model's start-up on the library file and one
// housekeeping pass. The screens these feed are timed drawn in desktop_drawn_screens, desk_screen
// and desktop_start; here is what the model's own work costs. Beside each, its true floor: plain
// SQL on a second connection giving the rows the screens show (the first page of books with their
// titles' copy counts and rating tallies, and the reading levels; the first page of pupils; the circulation lists; the
// pupil's record and the loans and ratings their reading journey is drawn from; the book's edit and the rows its record
// shows; the file opened with its key and the settings and lists the desk shows; the settings and the holds past their
// time). Counters: ours_us, floor_us and ratio = ours / floor.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "DesktopModelLibrary.hpp"
#include "LibraryGenerator.hpp"
#include "PairedTimings.hpp"
#include "ScreenFloors.hpp"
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

bench::ScreenFloors& plain() {
    static bench::ScreenFloors floors(fixture().library);
    return floors;
}

using bench::paired;

void reloadBooks(benchmark::State& state) {
    auto& m = *fixture().model;
    paired(
        state, [&] { m.reloadBooks(); },
        [&] { benchmark::DoNotOptimize(plain().books("", m.bookPage.peek(), true) + plain().levels()); });
}

void reloadStudents(benchmark::State& state) {
    auto& m = *fixture().model;
    paired(
        state, [&] { m.reloadStudents(); },
        [&] { benchmark::DoNotOptimize(plain().pupils("", m.studentPage.peek())); });
}

void reloadCirculation(benchmark::State& state) {
    auto& m = *fixture().model;
    paired(
        state, [&] { m.reloadCirculation(); },
        [&] {
            benchmark::DoNotOptimize(
                plain().circulation(desktop::AppModel::recentReturnsShown, desktop::AppModel::settledFinesShown));
        });
}

// A pupil with a long history: the admission number the generator made first.
void selectStudent(benchmark::State& state) {
    auto& m = *fixture().model;
    auto& store = *m.store;
    const Student pupil = store.searchStudents(fixture().library.admissionNumbers.front(), 1, true).front();
    paired(
        state, [&] { m.selectStudent(pupil); },
        [&] {
            benchmark::DoNotOptimize(plain().pupilRecord(pupil.id, desktop::AppModel::recordLoansShown));
            benchmark::DoNotOptimize(plain().journey(pupil.id));
        });
}

// An edit of one saved book: the save, the Books list reloaded and the book opened again.
void saveBook(benchmark::State& state) {
    auto& m = *fixture().model;
    auto& store = *m.store;
    const Book book = *store.book(1);
    m.selectBook(book);
    int n = 0;
    auto& floors = plain();
    const SQLiteValue id(book.id);
    paired(
        state,
        [&] {
            m.bookDraft.modify([&](Book& b) { b.notes = "model " + std::to_string(++n); });
            m.saveBook();
        },
        [&] {
            floors.db.execute("BEGIN IMMEDIATE");
            floors.db.query("UPDATE books SET notes = ? WHERE id = ?",
                            {SQLiteValue("floor " + std::to_string(++n)), id});
            floors.db.execute("COMMIT");
            size_t read = floors.books("", m.bookPage.peek(), true) + floors.levels();
            read += floors.rows("SELECT *, cover IS NOT NULL AS has_cover FROM books WHERE id = ?", {id});
            read += floors.rows(
                "SELECT loans.*, students.first_name, students.last_name FROM loans JOIN students ON students.id = "
                "loans.student_id WHERE loans.book_id = ? AND loans.returned_at IS NULL",
                {id});
            read += floors.rows("SELECT * FROM reservations WHERE book_id = ? AND state IN ('waiting','ready')", {id});
            read += floors.rows(
                "SELECT loans.*, students.first_name, students.last_name FROM loans JOIN students ON students.id = "
                "loans.student_id WHERE loans.book_id = ? ORDER BY loans.loaned_at DESC, loans.id DESC LIMIT ?",
                {id, SQLiteValue(desktop::AppModel::recordLoansShown)});
            read += floors.rows(
                "SELECT id, barcode FROM books WHERE title_key = (SELECT title_key FROM books WHERE id = ?)", {id});
            read += floors.rows(
                "SELECT COUNT(*), AVG(rating) FROM book_ratings WHERE title_key = (SELECT title_key FROM books WHERE "
                "id = ?)",
                {id});
            benchmark::DoNotOptimize(read);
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
// skipped on a manual clock; floor: a connection opened on the file with its key, and the settings
// and circulation lists the desk shows first read on it.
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
            bench::ScreenFloors opened(f.library);
            benchmark::DoNotOptimize(
                opened.rows("SELECT * FROM settings") +
                opened.circulation(desktop::AppModel::recentReturnsShown, desktop::AppModel::settledFinesShown));
        });
    ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
}

// One pass of the background loop with nothing due; floor: the settings read and the holds whose
// time is up looked for.
void housekeepingPass(benchmark::State& state) {
    auto& m = *fixture().model;
    auto& store = *m.store;
    m.housekeepingPass();  // the first pass makes the due backup
    const Date now = m.now();
    paired(
        state, [&] { m.housekeepingPass(); },
        [&] {
            const int64_t holdEnded =
                now.databaseValue() - store.settings().reservationHoldDays * bench::ScreenFloors::day;
            benchmark::DoNotOptimize(plain().rows("SELECT * FROM settings") +
                                     plain().rows("SELECT id FROM reservations WHERE state = 'ready' AND ready_at <= ?",
                                                  {SQLiteValue(holdEnded)}));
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
