// One scan's round trip in the desktop model on the generated library (20,000 books): the code
// counted, the message worded and the whole result read again, as a Return in the Stocktake
// screen's scan field does, early (no books counted yet) and late (19,000 counted) in a
// whole-library stocktake. The floor is the same two store calls (the scan and the result) made
// by a bare store on its own connection. Each new scan is taken back, untimed, so the count stays.
// Counters: ms, floor_ms, ratio = ours / floor.

#include <benchmark/benchmark.h>

#include <chrono>

#include "DesktopModelLibrary.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"

namespace {

using namespace vevuvez;
using namespace vevuvez::desktop;
using Clock = std::chrono::steady_clock;

constexpr int64_t lateScans = 19'000;

struct Fixture {
    bench::DesktopModelLibrary made{"desktop-stocktake"};
    AppModel& model = *made.model;
    LibraryStore bare{made.library.path.string(), made.library.key};
    SQLiteDatabase side{made.library.path.string(), made.library.key};
    int64_t early = 0, late = 0;
    size_t next = 0;

    Fixture() {
        const Date now = model.now();
        early = bare.startStocktake("Early", "", now).id;
        late = bare.startStocktake("Late", "", now).id;
        side.transaction([&] {
            side.query(
                "INSERT INTO stocktake_scans(stocktake_id, book_id, scanned_at, was_on_loan, in_scope)\n"
                "SELECT ?1, id, ?2, id IN (SELECT book_id FROM loans WHERE returned_at IS NULL), 1\n"
                "FROM books ORDER BY id LIMIT ?3",
                {late, made.library.now, lateScans});
        });
    }
    // A book the late stocktake hasn't counted: one of the last thousand copies.
    const std::string& uncounted() {
        const auto& codes = made.library.barcodes;
        return codes[static_cast<size_t>(lateScans) + next++ % (codes.size() - static_cast<size_t>(lateScans))];
    }
    void forget(int64_t stocktake, const std::string& code) {
        side.query(
            "DELETE FROM stocktake_scans WHERE stocktake_id = ? AND book_id = (SELECT id FROM books WHERE barcode = ?)",
            {stocktake, code});
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void scanRoundTrip(benchmark::State& state) {
    Fixture& f = fixture();
    const int64_t id = state.range(0) == 0 ? f.early : f.late;
    f.model.openStocktake(*f.bare.stocktake(id));
    const Date now = f.model.now();
    double ours = 0, floor = 0;
    for (auto _ : state) {
        const std::string code = f.uncounted();
        f.model.stocktakeCode = code;
        auto a = Clock::now();
        f.model.countStocktakeCode();
        auto b = Clock::now();
        state.PauseTiming();
        f.forget(id, code);
        state.ResumeTiming();
        auto c = Clock::now();
        benchmark::DoNotOptimize(f.bare.scanForStocktake(id, code, now));
        benchmark::DoNotOptimize(f.bare.stocktakeResult(id));
        auto d = Clock::now();
        state.PauseTiming();
        f.forget(id, code);
        state.ResumeTiming();
        ours += seconds(a, b);
        floor += seconds(c, d);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = ours / n * 1000;
    state.counters["floor_ms"] = floor / n * 1000;
    state.counters["ratio"] = floor > 0 ? ours / floor : 0;
    state.counters["counted"] = static_cast<double>(f.model.stocktakeResult.peek()->stocktake.scanned);
    state.SetLabel(f.model.stocktakeMessage.peek());
}

// Argument 0: early in the stocktake; 1: late.
BENCHMARK(scanRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
