// The desktop's cover cache on the generated library (20,000 books, a quarter with covers):
// scrolling the whole Books list from an empty cache, each row asking for its cover (only books
// with one ask, as the list does), beside the floor of the one existence check an unknown id
// needs; and a whole fetch pass of every cover into the folder, beside its true floor: every cover
// stepped in one plain SQL statement on a second connection and each written to a file of its own.
// The pass runs without the 4 ms pause between books that the program keeps (which adds 20 s on
// this library by design). VV_BENCH_LOANS old loans (150,000 by default). Counters: per-row
// microseconds, floor_us and ratio = ours / floor. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "LibraryGenerator.hpp"
#include "ReadingFloors.hpp"
#include "Vevuvez/Covers/CoverCache.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;
using desktop::CoverCache;
using Clock = std::chrono::steady_clock;

struct Fixture {
    std::filesystem::path folder;
    bench::GeneratedLibrary library;
    std::shared_ptr<LibraryStore> store;
    std::vector<Book> rows;
    std::vector<int64_t> covered;

    Fixture() {
        folder = std::filesystem::temp_directory_path() / ("vv-bench-covers-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        // The data folder, and with it the covers folder, is the library's own folder.
        ::setenv("VEVUVEZ_DB", library.path.c_str(), 1);
        store = std::make_shared<LibraryStore>(library.path.string(), library.key);
        rows = store->searchBooks("", std::nullopt);
        for (const auto& b : rows)
            if (b.hasCover) covered.push_back(b.id);
        CoverCache::setPause(0);
    }
    ~Fixture() {
        CoverCache::cancelPendingFetches();
        CoverCache::waitUntilIdle(60);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void empty() {
        CoverCache::cancelPendingFetches();
        CoverCache::waitUntilIdle(60);
        CoverCache::clear();
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void cachedCoverPerRow(benchmark::State& state) {
    auto& f = fixture();
    double ours = 0, floor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.empty();
        state.ResumeTiming();
        auto a = Clock::now();
        for (const auto& b : f.rows)
            if (b.hasCover) benchmark::DoNotOptimize(CoverCache::cachedCover(b.id, f.store));
        auto c = Clock::now();
        std::error_code error;
        for (const auto& b : f.rows)
            if (b.hasCover) benchmark::DoNotOptimize(std::filesystem::exists(CoverCache::coverFile(b.id), error));
        auto d = Clock::now();
        ours += std::chrono::duration<double>(c - a).count();
        floor += std::chrono::duration<double>(d - c).count();
        state.PauseTiming();
        f.empty();
        state.ResumeTiming();
    }
    const double asked = double(state.iterations()) * double(f.covered.size());
    state.counters["row_us"] = ours / double(state.iterations() * f.rows.size()) * 1e6;
    state.counters["asked_us"] = ours / asked * 1e6;
    state.counters["floor_us"] = floor / asked * 1e6;
    state.counters["ratio"] = ours / floor;
}

void wholeFetchPass(benchmark::State& state) {
    auto& f = fixture();
    double ours = 0, floor = 0;
    const auto bare = f.folder / "bare";
    std::filesystem::create_directories(bare);
    SQLiteDatabase plain(f.library.path.string(), f.library.key);
    for (auto _ : state) {
        state.PauseTiming();
        f.empty();
        state.ResumeTiming();
        auto a = Clock::now();
        for (int64_t id : f.covered) CoverCache::cachedCover(id, f.store);
        CoverCache::waitUntilIdle(600);
        const auto passed = Clock::now();
        // New files, as the pass makes: rewriting old ones costs their truncation too.
        std::filesystem::remove_all(bare);
        std::filesystem::create_directories(bare);
        auto b = Clock::now();
        sqlite3_stmt* covers = bench::prepare(plain, "SELECT id, cover FROM books WHERE cover IS NOT NULL");
        while (sqlite3_step(covers) == SQLITE_ROW) {
            std::ofstream out(bare / (std::to_string(sqlite3_column_int64(covers, 0)) + ".jpg"),
                              std::ios::binary | std::ios::trunc);
            out.write(static_cast<const char*>(sqlite3_column_blob(covers, 1)),
                      std::streamsize(sqlite3_column_bytes(covers, 1)));
        }
        sqlite3_finalize(covers);
        auto c = Clock::now();
        ours += std::chrono::duration<double>(passed - a).count();
        floor += std::chrono::duration<double>(c - b).count();
        if (CoverCache::state().present != f.covered.size()) state.SkipWithError("not every cover arrived");
    }
    const double n = double(state.iterations());
    state.counters["pass_ms"] = ours / n * 1e3;
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["ratio"] = ours / floor;
    state.counters["covers"] = double(f.covered.size());
}

}  // namespace

BENCHMARK(cachedCoverPerRow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(wholeFetchPass)->Unit(benchmark::kMillisecond)->Iterations(1);
