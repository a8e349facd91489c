// The reading-summaries report page against the real standalone server on a generated library
// (20,000 books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number): GET
// /reports/summaries for the whole school over the last 12 months, on one kept-alive connection.
// Beside it, its floor: the same summaries (LibraryStore::readingSummaries) on a store of the
// bench's own over the same file, with no HTTP and no page. Counters: page and floor p50/p99 in
// ms, their ratio at the median, and the page's size. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include "PageTimings.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using bench::millisecondsSince;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 3;

bench::ServedLibrary& fixture() {
    static bench::ServedLibrary made("summary-pages");
    return made;
}

void BM_WholeSchoolSummaries(benchmark::State& state) {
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
            Answer shown = page.send("GET", "/reports/summaries?period=Last%2012%20months");
            timed.push_back(millisecondsSince(start));
            if (shown.status != 200 || shown.body.find("Print Summaries") == std::string::npos) ++failures;
            bytes = shown.body.size();

            start = Clock::now();
            if (store.readingSummaries({.period = ReportPeriod::year}).empty()) ++failures;
            floor.push_back(millisecondsSince(start));
        }
    }
    bench::pageBesideFloor(state, timed, floor, bytes, failures);
}
BENCHMARK(BM_WholeSchoolSummaries)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
