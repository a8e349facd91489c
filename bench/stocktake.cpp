// One stocktake scan on the generated library of 20,000 books (bench/LibraryGenerator) against a
// stocktake that already holds 10,000 scans, for the whole library and for a section (the search
// "52"), beside the floor of one bare look-up and INSERT transaction on the same file. A new book's
// scan is taken back, untimed, after each run, so the count stays at 10,000. Also the re-reading
// of the result that the desk does after every count, also beside a floor of its own (one SELECT of
// the books joined to the scans: result_floor_us, ratio_result). Counters: us, floor_us, ratio.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LibraryGenerator.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

constexpr int64_t recordedScans = 10'000;

struct Fixture {
    std::filesystem::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<SQLiteDatabase> side;  // set-up, clean-up and the floor
    int64_t whole = 0, section = 0, floorStocktake = 0;
    // Barcodes of books with a scan in both stocktakes, and of books with none.
    std::vector<std::string> scanned, unscanned;
    size_t next = 0;
    double floorSeconds = 0;

    Fixture() {
        folder = std::filesystem::temp_directory_path() / ("vv-bench-stocktake-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        library = bench::generateLibrary(folder / "Library.sqlite");
        store = std::make_unique<LibraryStore>(library.path.string(), library.key);
        side = std::make_unique<SQLiteDatabase>(library.path.string(), library.key);
        Date now = Date::fromDatabase(library.now);
        whole = store->startStocktake("Whole library", "", now).id;
        section = store->startStocktake("Section", "52", now).id;
        floorStocktake = store->startStocktake("Floor", "", now).id;
        // Every other copy counted, as a half-done stocktake would have them.
        side->transaction([&] {
            for (int64_t id : {whole, section})
                side->query(
                    "INSERT INTO stocktake_scans(stocktake_id, book_id, scanned_at, was_on_loan, in_scope)\n"
                    "SELECT ?1, id, ?2, id IN (SELECT book_id FROM loans WHERE returned_at IS NULL), 1\n"
                    "FROM books WHERE id % 2 = 0 ORDER BY id LIMIT ?3",
                    {id, library.now, recordedScans});
        });
        for (size_t i = 0; i < library.barcodes.size(); ++i) {
            int64_t id = int64_t(i) + 1;
            if (id % 2 == 0 && id <= 2 * recordedScans)
                scanned.push_back(library.barcodes[i]);
            else
                unscanned.push_back(library.barcodes[i]);
        }
    }
    ~Fixture() {
        store.reset();
        side.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void forget(int64_t stocktake, std::optional<int64_t> book) {
        if (book) side->query("DELETE FROM stocktake_scans WHERE stocktake_id = ? AND book_id = ?", {stocktake, *book});
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void report(benchmark::State& state, double seconds, int64_t runs) {
    double each = seconds / double(runs);
    state.counters["us"] = each * 1e6;
    state.counters["floor_us"] = fixture().floorSeconds * 1e6;
    state.counters["ratio"] = each / fixture().floorSeconds;
}

template <class Run>
void timed(benchmark::State& state, Run&& run) {
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto after = run();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
        state.PauseTiming();
        after();
        state.ResumeTiming();
    }
    report(state, seconds, runs);
}

void BM_Floor_LookUpAndInsert(benchmark::State& state) {
    auto& f = fixture();
    auto& db = *f.side;
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const std::string& code = f.unscanned[f.next++ % f.unscanned.size()];
        auto start = Clock::now();
        db.transaction([&] {
            int64_t book = db.query("SELECT id FROM books WHERE barcode = ?", {code})[0].int_("id");
            db.query("INSERT INTO stocktake_scans(stocktake_id, book_id, scanned_at) VALUES(?,?,?)",
                     {f.floorStocktake, book, f.library.now});
        });
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
        state.PauseTiming();
        db.query("DELETE FROM stocktake_scans WHERE stocktake_id = ?", {f.floorStocktake});
        state.ResumeTiming();
    }
    f.floorSeconds = seconds / double(runs);
    report(state, seconds, runs);
}
BENCHMARK(BM_Floor_LookUpAndInsert)->Unit(benchmark::kMillisecond)->MinTime(2);

void scanNewBook(benchmark::State& state, int64_t stocktake) {
    auto& f = fixture();
    Date now = Date::fromDatabase(f.library.now);
    timed(state, [&] {
        StocktakeScan scan = f.store->scanForStocktake(stocktake, f.unscanned[f.next++ % f.unscanned.size()], now);
        return [&f, stocktake, book = scan.bookID] { f.forget(stocktake, book); };
    });
}

void BM_ScanNewBook_WholeLibrary(benchmark::State& state) { scanNewBook(state, fixture().whole); }
BENCHMARK(BM_ScanNewBook_WholeLibrary)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ScanNewBook_Section(benchmark::State& state) { scanNewBook(state, fixture().section); }
BENCHMARK(BM_ScanNewBook_Section)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ScanAlreadyCounted(benchmark::State& state) {
    auto& f = fixture();
    Date now = Date::fromDatabase(f.library.now);
    timed(state, [&] {
        benchmark::DoNotOptimize(f.store->scanForStocktake(f.whole, f.scanned[f.next++ % f.scanned.size()], now));
        return [] {};
    });
}
BENCHMARK(BM_ScanAlreadyCounted)->Unit(benchmark::kMillisecond)->MinTime(2);

// The result's own floor: one SELECT of every book joined to the stocktake's scans, each row read.
double resultFloorSeconds(int64_t stocktake) {
    auto& db = *fixture().side;
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        auto start = Clock::now();
        size_t bytes = 0;
        for (const auto& row : db.query("SELECT books.id, books.title, books.authors, books.barcode, s.was_on_loan "
                                        "FROM books LEFT JOIN stocktake_scans s ON s.stocktake_id = ? AND "
                                        "s.book_id = books.id",
                                        {stocktake}))
            bytes += row.string("title").size();
        benchmark::DoNotOptimize(bytes);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// What the desk reads again after each count, beside the result's own floor.
void result(benchmark::State& state, int64_t stocktake) {
    auto& f = fixture();
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(f.store->stocktakeResult(stocktake));
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    report(state, seconds, runs);
    double floor = resultFloorSeconds(stocktake);
    state.counters["result_floor_us"] = floor * 1e6;
    state.counters["ratio_result"] = seconds / double(runs) / floor;
}

void BM_Result_WholeLibrary(benchmark::State& state) { result(state, fixture().whole); }
BENCHMARK(BM_Result_WholeLibrary)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Result_Section(benchmark::State& state) { result(state, fixture().section); }
BENCHMARK(BM_Result_Section)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
