// The report pages against the real standalone server on a generated library (20,000 books, 1,500
// students, 150,000 loans; VV_BENCH_LOANS for another number), each GET on one kept-alive
// connection as a browser makes it: Loan History over all time as its printable page, and the
// custom report editor on a saved loans report (every returned loan, its table cut at 300 rows).
// Beside each, its floor: the same run of the report (LibraryStore::report, customReport) on a
// store of the bench's own over the same file, with no HTTP and no page. Counters: page and floor
// p50/p99 in ms, their ratio at the median, and the page's size. --benchmark_repetitions=3 for
// min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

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

constexpr int rounds = 10;

CustomReportDefinition returnedLoans() {
    auto d = CustomReportDefinition::make();
    d.id = "bench-returned";
    d.name = "Returned loans";
    d.rules = {{"Status", ReportTest::equals, "Returned"}};
    return d;
}

bench::ServedLibrary& fixture() {
    static bench::ServedLibrary made("report-pages", [](const bench::GeneratedLibrary& library) {
        LibraryStore(library.path.string(), library.key).saveCustomReport(returnedLoans());
    });
    return made;
}

using bench::millisecondsSince;
using bench::percentile;

void reportPage(benchmark::State& state, const std::string& path, const std::function<size_t(LibraryStore&)>& run) {
    auto& f = fixture();
    Connection page(f.port());
    page.send("GET", "/");
    LibraryStore store(f.library.path.string(), f.library.key);
    std::vector<double> timed, floor;
    int64_t failures = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            auto start = Clock::now();
            Answer shown = page.send("GET", path);
            timed.push_back(millisecondsSince(start));
            if (shown.status != 200) ++failures;
            bytes = shown.body.size();

            start = Clock::now();
            if (run(store) == 0) ++failures;
            floor.push_back(millisecondsSince(start));
        }
    }
    state.counters["page_p50_ms"] = percentile(timed, 0.5);
    state.counters["page_p99_ms"] = percentile(timed, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["floor_p99_ms"] = percentile(floor, 0.99);
    state.counters["ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    state.counters["page_kB"] = double(bytes) / 1000;
    state.counters["failures"] = double(failures);
}

void BM_LoanHistoryAllTime(benchmark::State& state) {
    reportPage(state, "/reports/view?kind=Loan%20History&period=All%20time", [](LibraryStore& store) {
        return store.report(ReportKind::history, {.period = ReportPeriod::all}).rows.size();
    });
}
void BM_CustomReportEditor(benchmark::State& state) {
    reportPage(state, "/reports/custom?id=bench-returned",
               [](LibraryStore& store) { return store.customReport(returnedLoans()).rows.size(); });
}
BENCHMARK(BM_LoanHistoryAllTime)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CustomReportEditor)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
