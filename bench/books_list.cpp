// The book list filtered by a reading level and an age against the real standalone server on a
// generated library (20,000 books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another
// number), each GET on one kept-alive connection as a browser makes it. Beside it, its floor: the
// store reads the page needs (the whole grouped listing and the filtered books, then the rating
// tallies and the reading levels) on a store of the bench's own over the same file, with no HTTP
// and no page. Counters: page and floor p50/p99 in ms, their ratio at the median, and the page's
// size. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include "PageTimings.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using Clock = std::chrono::steady_clock;
using bench::millisecondsSince;

constexpr int rounds = 20;

bench::ServedLibrary& fixture() {
    static bench::ServedLibrary made("books");
    return made;
}

void BM_BookListByLevelAndAge(benchmark::State& state) {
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
            Answer shown = page.send("GET", "/books?level=Gold&age=9");
            timed.push_back(millisecondsSince(start));
            if (shown.status != 200) ++failures;
            bytes = shown.body.size();

            start = Clock::now();
            size_t count = store.listings("", false, true).size() + store.booksFiltered("Gold", 9, "").size() +
                           store.ratingTallies().size() + store.readingLevels().size();
            floor.push_back(millisecondsSince(start));
            if (count == 0) ++failures;
        }
    }
    bench::pageBesideFloor(state, timed, floor, bytes, failures);
}
BENCHMARK(BM_BookListByLevelAndAge)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
