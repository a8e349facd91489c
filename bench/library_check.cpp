// The check a library gets when it is opened (PRAGMA quick_check through LibraryStore) on a
// generated library with 1,000,000 returned loans (bench/LibraryGenerator; VV_BENCH_LOANS sets
// another number), beside its floor in the same repetition: every page of every b-tree read once
// through the same cipher and page cache size, on a connection of its own, checking nothing.
// SQLite counts a table or an index it is told to use by visiting each of its pages without
// decoding a row; a table with pictures (the BLOB columns, whose values spill onto overflow pages)
// is stepped whole with those values loaded instead. The check must at least decrypt every one of
// those pages. Also the file's bytes read plainly (read_ms): the disk and the system's cache
// without the cipher. Three repetitions, min and median.
// Counters: ms, floor_ms, read_ms and ratio = ms / floor_ms.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "GeneratedLibraryFolder.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

struct Fixture : bench::GeneratedStore {
    std::vector<std::string> floorStatements;

    Fixture() : GeneratedStore("check", 1'000'000) {
        auto& db = *floorConnection;
        for (const auto& table : db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE "
                                          "'CREATE VIRTUAL%'")) {
            std::string name = table.string("name"), loaded;
            for (const auto& column :
                 db.query("SELECT name FROM pragma_table_info(?) WHERE upper(type) = 'BLOB'", {name}))
                loaded += " + length(CAST(\"" + column.string("name") + "\" AS BLOB))";
            floorStatements.push_back(loaded.empty()
                                          ? "SELECT count(*) AS n FROM \"" + name + "\" NOT INDEXED"
                                          : "SELECT sum(0" + loaded + ") AS n FROM \"" + name + "\" NOT INDEXED");
        }
        for (const auto& index : db.query("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index'"))
            floorStatements.push_back("SELECT count(*) AS n FROM \"" + index.string("tbl_name") + "\" INDEXED BY \"" +
                                      index.string("name") + "\"");
    }

    void floor() {
        int64_t total = 0;
        for (const auto& statement : floorStatements) total += floorConnection->query(statement).front().int_("n");
        benchmark::DoNotOptimize(total);
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_QuickCheck(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto start = Clock::now();
        f.floor();
        double floor = secondsSince(start);

        start = Clock::now();
        bool passed = f.store->passesQuickCheck();
        double seconds = secondsSince(start);
        if (!passed) state.SkipWithError("the generated library failed its check");

        start = Clock::now();
        std::vector<char> buffer(1 << 20);
        int file = ::open(f.library.path.c_str(), O_RDONLY);
        size_t bytes = 0;
        for (ssize_t got; file >= 0 && (got = ::read(file, buffer.data(), buffer.size())) > 0;) bytes += size_t(got);
        if (file >= 0) ::close(file);
        benchmark::DoNotOptimize(bytes);
        double read = secondsSince(start);

        state.counters["ms"] = seconds * 1000;
        state.counters["floor_ms"] = floor * 1000;
        state.counters["read_ms"] = read * 1000;
        state.counters["ratio"] = seconds / floor;
    }
}

double smallest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_QuickCheck)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", smallest)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
