// Lending and returning one copy on a generated library with 150,000 returned loans
// (bench/LibraryGenerator), beside the floor of one bare INSERT + UPDATE transaction on the same
// file. Three forms: as the desk runs it (journaled), with the undo journal suspended (so the
// journal's share shows), and the undo snapshot of the copy's scopes alone. Counter: ratio to the floor.
// VV_BENCH_LOANS_BY_BOOK=1 adds an index on loans(book_id) to the generated file only (the schema
// has none on returned loans), to show what the snapshots' scans of a copy's loan history cost.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "LibraryGenerator.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

struct Fixture {
    std::filesystem::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<SQLiteDatabase> floorConnection;
    // Copies that are neither on loan nor held, taken in turn so that no copy's history grows
    // much beyond the generated one; the floor writes its loans on a copy of its own.
    std::vector<int64_t> copies;
    size_t next = 0;
    int64_t floorCopy = 0;
    int64_t student = 1;  // lends with every override set, so limits and fines don't matter
    double floorSeconds = 0;  // measured by the floor benchmark, which runs first

    Fixture() {
        folder = std::filesystem::temp_directory_path() / ("vv-bench-lending-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        library = bench::generateLibrary(folder / "Library.sqlite");
        store = std::make_unique<LibraryStore>(library.path.string(), library.key);
        floorConnection = std::make_unique<SQLiteDatabase>(library.path.string(), library.key);
        if (const char* index = std::getenv("VV_BENCH_LOANS_BY_BOOK"); index && std::string(index) == "1")
            floorConnection->execute("CREATE INDEX bench_loans_by_book ON loans(book_id)");
        auto rows = floorConnection->query(
            "SELECT id FROM books WHERE id NOT IN (SELECT book_id FROM loans WHERE returned_at IS NULL) "
            "AND id NOT IN (SELECT book_id FROM reservations WHERE state = 'ready') ORDER BY id LIMIT 257");
        for (const auto& row : rows) copies.push_back(row.int_("id"));
        floorCopy = copies.back();
        copies.pop_back();
    }
    ~Fixture() {
        store.reset();
        floorConnection.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void floorOnce() {
        auto& db = *floorConnection;
        db.transaction([&] {
            db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?,?,?,?)",
                     {floorCopy, student, library.now, library.now + 14 * 86400});
            db.query("UPDATE loans SET returned_at = ? WHERE id = ?", {library.now, db.lastInsertRowID()});
        });
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void lendAndReturn(Fixture& f) {
    Date at = Date::fromDatabase(f.library.now);
    int64_t copy = f.copies[f.next++ % f.copies.size()];
    f.store->checkOut(
        copy, f.student,
        {.overrideLimit = true, .overrideReservation = true, .overrideFines = true, .overrideLevel = true}, at);
    f.store->checkIn(copy, false, at);
}

void report(benchmark::State& state, double seconds, int64_t runs) {
    double each = seconds / double(runs);
    state.counters["us"] = each * 1e6;
    state.counters["floor_us"] = fixture().floorSeconds * 1e6;
    state.counters["ratio"] = each / fixture().floorSeconds;
}

void BM_Floor_InsertUpdateTransaction(benchmark::State& state) {
    auto& f = fixture();
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        f.floorOnce();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    f.floorSeconds = seconds / double(runs);
    report(state, seconds, runs);
}
BENCHMARK(BM_Floor_InsertUpdateTransaction)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_CheckOutCheckIn(benchmark::State& state) {
    auto& f = fixture();
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        lendAndReturn(f);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    report(state, seconds, runs);
}
BENCHMARK(BM_CheckOutCheckIn)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_CheckOutCheckIn_UndoSuspended(benchmark::State& state) {
    auto& f = fixture();
    auto pause = LibraryStore::Internals(*f.store).suspendUndo();
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        lendAndReturn(f);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    report(state, seconds, runs);
}
BENCHMARK(BM_CheckOutCheckIn_UndoSuspended)->Unit(benchmark::kMillisecond)->MinTime(2);

// One snapshot of the copy's lending scopes: lending and returning each take four such reads
// (snapshot, fingerprint, the no-change check) besides the scope building.
void BM_UndoSnapshotOfTheCopy(benchmark::State& state) {
    auto& f = fixture();
    auto scopes = LibraryStore::Internals(*f.store).undoScopes(f.copies.front(), f.student);
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(LibraryStore::Internals(*f.store).undoSnapshots(scopes));
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    report(state, seconds, runs);
}
BENCHMARK(BM_UndoSnapshotOfTheCopy)->Unit(benchmark::kMillisecond)->MinTime(2);
}  // namespace
