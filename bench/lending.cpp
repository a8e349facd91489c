// Lending and returning one copy on a generated library with 150,000 returned loans
// (bench/LibraryGenerator; VV_BENCH_LOANS sets another number, e.g. 1000000), beside the floor of
// two bare transactions on the same file, one INSERT and one UPDATE, timed between the store's
// own runs. Three forms: as the desk runs it (journaled), with the undo journal suspended (so the
// journal's share shows), and the undo snapshot of the copy's scopes alone. Counters: us, cpu_us
// (this thread's processor time, where a read that grows with history shows first), floor_us,
// floor_cpu_us and ratio = us / floor_us.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "GeneratedLibraryFolder.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

struct Fixture : bench::GeneratedStore {
    // Copies that are neither on loan nor held, taken in turn so that no copy's history grows
    // much beyond the generated one; the floor writes its loans on a copy of its own.
    std::vector<int64_t> copies;
    size_t next = 0;
    int64_t floorCopy = 0;
    int64_t student = 1;      // lends with every override set, so limits and fines don't matter
    double floorSeconds = 0;  // measured by the floor benchmark, which runs first

    Fixture() : GeneratedStore("lending") {
        auto rows = floorConnection->query(
            "SELECT id FROM books WHERE id NOT IN (SELECT book_id FROM loans WHERE returned_at IS NULL) "
            "AND id NOT IN (SELECT book_id FROM reservations WHERE state = 'ready') ORDER BY id LIMIT 257");
        for (const auto& row : rows) copies.push_back(row.int_("id"));
        floorCopy = copies.back();
        copies.pop_back();
    }

    void floorOnce() {
        auto& db = *floorConnection;
        int64_t loan = db.transaction([&] {
            db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?,?,?,?)",
                     {floorCopy, student, library.now, library.now + 14 * 86400});
            return db.lastInsertRowID();
        });
        db.transaction([&] { db.query("UPDATE loans SET returned_at = ? WHERE id = ?", {library.now, loan}); });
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

double threadCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double secondsOf(const std::function<void()>& body, double* cpu = nullptr) {
    auto start = Clock::now();
    double cpuStart = threadCPUSeconds();
    body();
    if (cpu) *cpu += threadCPUSeconds() - cpuStart;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times `ours` under the benchmark's loop with one floor run after each, so that both see the
// same machine and the same file.
void measure(benchmark::State& state, const std::function<void()>& ours) {
    auto& f = fixture();
    double seconds = 0, floorSeconds = 0, cpu = 0, floorCPU = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        seconds += secondsOf(ours, &cpu);
        state.PauseTiming();
        floorSeconds += secondsOf([&] { f.floorOnce(); }, &floorCPU);
        state.ResumeTiming();
        ++runs;
    }
    state.counters["us"] = seconds / double(runs) * 1e6;
    state.counters["cpu_us"] = cpu / double(runs) * 1e6;
    state.counters["floor_us"] = floorSeconds / double(runs) * 1e6;
    state.counters["floor_cpu_us"] = floorCPU / double(runs) * 1e6;
    state.counters["ratio"] = seconds / floorSeconds;
    state.counters["loans"] = double(f.library.shape.historicalLoans);
}

void BM_CheckOutCheckIn(benchmark::State& state) {
    measure(state, [] { lendAndReturn(fixture()); });
}
BENCHMARK(BM_CheckOutCheckIn)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_CheckOutCheckIn_UndoSuspended(benchmark::State& state) {
    auto& f = fixture();
    auto pause = LibraryStore::Internals(*f.store).suspendUndo();
    measure(state, [&] { lendAndReturn(f); });
}
BENCHMARK(BM_CheckOutCheckIn_UndoSuspended)->Unit(benchmark::kMillisecond)->MinTime(2);

// One snapshot of the copy's lending scopes: lending and returning each take two such reads
// (before and after the change) besides the scope building.
void BM_UndoSnapshotOfTheCopy(benchmark::State& state) {
    auto& f = fixture();
    auto scopes = LibraryStore::Internals(*f.store).undoScopes(f.copies.front(), f.student);
    measure(state, [&] { benchmark::DoNotOptimize(LibraryStore::Internals(*f.store).undoSnapshots(scopes)); });
}
BENCHMARK(BM_UndoSnapshotOfTheCopy)->Unit(benchmark::kMillisecond)->MinTime(2);
}  // namespace
