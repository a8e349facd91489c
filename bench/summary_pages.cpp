// The reading-summaries report page against the real standalone server on a generated library
// (20,000 books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number) moved to
// today's clock, as the server reads the period at its own: GET /reports/summaries for the whole
// school over the last 12 months, on one kept-alive connection. Beside it, its floor: the list's
// pupils and counts in plain SQL and C++ on a connection of the bench's own (SummaryListFloor.hpp),
// checked once against the store's list. Counters: page and floor p50/p99 in ms, their ratio at the
// median, the page's size and the pupils listed. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include "PageTimings.hpp"
#include "SummaryListFloor.hpp"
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
    static bench::ServedLibrary made("summary-pages", [](bench::GeneratedLibrary& library) { moveToNow(library); });
    return made;
}

void BM_WholeSchoolSummaries(benchmark::State& state) {
    auto& f = fixture();
    Connection page(f.port());
    page.send("GET", "/");
    SQLiteDatabase plain(f.library.path.string(), f.library.key);
    bench::SummaryListFloor list(plain);
    const ReportOptions year{.period = ReportPeriod::year};
    {
        LibraryStore store(f.library.path.string(), f.library.key);
        const auto ours = store.readingSummaryCounts(year);
        bench::SummaryListFloor::check(list.lines(SummaryPeriod::resolve(year, Date::now())), ours);
        int64_t finished = 0;
        for (const auto& line : ours) finished += line.finished;
        state.counters["pupils"] = double(ours.size());
        state.counters["titles_finished"] = double(finished);
    }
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
            if (list.lines(SummaryPeriod::resolve(year, Date::now())).empty()) ++failures;
            floor.push_back(millisecondsSince(start));
        }
    }
    bench::pageBesideFloor(state, timed, floor, bytes, failures);
}
BENCHMARK(BM_WholeSchoolSummaries)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
