// The check a library gets when it is opened (PRAGMA quick_check through LibraryStore) on a
// generated library with 1,000,000 returned loans (bench/LibraryGenerator; VV_BENCH_LOANS sets
// another number), beside the floor of reading every row of every table once through the same
// cipher (one SELECT count(*) a table), which reads the pages the check must read at least.
// Counters: ms, floor_ms and ratio = ms / floor_ms.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LibraryGenerator.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

struct Fixture {
    std::filesystem::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<SQLiteDatabase> floorConnection;
    std::vector<std::string> tables;
    double floorSeconds = 0;

    Fixture() {
        folder = std::filesystem::temp_directory_path() / ("vv-bench-check-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        bench::LibraryShape shape;
        shape.historicalLoans = 1'000'000;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        store = std::make_unique<LibraryStore>(library.path.string(), library.key);
        floorConnection = std::make_unique<SQLiteDatabase>(library.path.string(), library.key);
        for (const auto& row :
             floorConnection->query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))
            tables.push_back(row.string("name"));
    }
    ~Fixture() {
        store.reset();
        floorConnection.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Floor_CountEveryTable(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto start = Clock::now();
        int64_t rows = 0;
        for (const auto& table : f.tables)
            rows += f.floorConnection->query("SELECT count(*) AS n FROM \"" + table + "\"").front().int_("n");
        benchmark::DoNotOptimize(rows);
        f.floorSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["floor_ms"] = f.floorSeconds * 1000;
    }
}

void BM_QuickCheck(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto start = Clock::now();
        bool passed = f.store->passesQuickCheck();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!passed) state.SkipWithError("the generated library failed its check");
        state.counters["ms"] = seconds * 1000;
        if (f.floorSeconds > 0) state.counters["ratio"] = seconds / f.floorSeconds;
    }
}

BENCHMARK(BM_Floor_CountEveryTable)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
