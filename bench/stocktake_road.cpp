// A stocktake scan's road against the real standalone server on a generated library (20,000
// books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number), early in a
// whole-library stocktake (every book still "Not seen yet"): POST /stocktake/:id/scan, its 303,
// and the GET of the stocktake page it names, as a browser makes them on one kept-alive
// connection. Beside it, the floor: the same scan and the same result (scanForStocktake, then
// stocktakeResult) on a store of the bench's own over the same file, with no HTTP and no page,
// into a stocktake of its own. Counters: road and floor p50/p99 in ms, their ratio at the median
// and the page's size. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <regex>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"
#include "WebServerProcess.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int rounds = 20;

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<bench::WebServerProcess> server;
    size_t next = 0;  // the next barcode to scan, on both roads alike

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-stocktake-road-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        server = std::make_unique<bench::WebServerProcess>(folder, library);
    }
    ~Fixture() {
        server.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    int port() const { return std::stoi(server->url.substr(server->url.rfind(':') + 1)); }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

using bench::millisecondsSince;
using bench::percentile;

void BM_ScanRoad(benchmark::State& state) {
    auto& f = fixture();
    Connection page(f.port());
    std::smatch m;
    std::string list = page.send("GET", "/stocktake").body;
    if (!std::regex_search(list, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\""))) {
        state.SkipWithError("no form token");
        return;
    }
    std::string csrf = m[1];
    Answer started = page.send("POST", "/stocktake", "_csrf=" + csrf + "&name=Bench&scope=");
    std::string path = bench::header(started, "Location");
    LibraryStore store(f.library.path.string(), f.library.key);
    int64_t own = store.startStocktake("Floor", "", Date::now()).id;
    std::vector<double> road, floor;
    int64_t failures = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const std::string& code = f.library.barcodes[f.next++ % f.library.barcodes.size()];
            auto start = Clock::now();
            Answer scanned = page.send("POST", path + "/scan", "_csrf=" + csrf + "&code=" + bench::formValue(code));
            Answer shown = page.send("GET", bench::header(scanned, "Location"));
            road.push_back(millisecondsSince(start));
            if (scanned.status != 303 || shown.status != 200) ++failures;
            bytes = shown.body.size();

            start = Clock::now();
            store.scanForStocktake(own, code, Date::now());
            auto result = store.stocktakeResult(own);
            floor.push_back(millisecondsSince(start));
            if (result.missing.empty()) ++failures;
        }
    }
    state.counters["road_p50_ms"] = percentile(road, 0.5);
    state.counters["road_p99_ms"] = percentile(road, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["floor_p99_ms"] = percentile(floor, 0.99);
    state.counters["ratio_p50"] = percentile(road, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    state.counters["page_kB"] = double(bytes) / 1000;
    bench::countFailures(state, failures);
}
BENCHMARK(BM_ScanRoad)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
