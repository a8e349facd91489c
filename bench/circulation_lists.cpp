// The On Loan, Fines and Reminders pages against the real standalone server on a generated library
// (20,000 books, 1,500 students, 150,000 loans of which 600 are open; VV_BENCH_LOANS for another
// number) with 2,000 owed fines, 5,000 rows in the reminders log and an address for two pupils in
// three added, each GET on one kept-alive connection as a browser makes it. Beside each, its floor:
// the same store reads (currentLoans, outstandingFines for the whole library; the settings, the
// reminders due now and the newest 40 log rows) on a store of the bench's own over the same file,
// with no HTTP and no page. Counters: page and floor p50/p99 in ms, their ratio at the median, and
// the page's size. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"
#include "WebServerProcess.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int rounds = 30;

bench::ServedLibrary& fixture() {
    static bench::ServedLibrary made("lists", [](const bench::GeneratedLibrary& library) {
        SQLiteDatabase db(library.path.string(), library.key);
        db.query(
            "INSERT INTO fines(loan_id, student_id, amount, days_late, created_at, state) "
            "SELECT id, student_id, 10 * (1 + id % 9), 1 + id % 9, returned_at, 'owed' FROM loans "
            "WHERE returned_at IS NOT NULL ORDER BY id LIMIT 2000");
        db.query(
            "INSERT INTO reminders(kind, ref_id, student_id, title, sent_at, error) "
            "SELECT 'overdue', id, student_id, 'Book ' || book_id, returned_at, "
            "CASE WHEN id % 10 = 0 THEN 'Mailbox full' END FROM loans "
            "WHERE returned_at IS NOT NULL ORDER BY id LIMIT 5000");
        db.query("UPDATE students SET email = 'pupil' || id || '@school.example' WHERE id % 3 <> 0");
    });
    return made;
}

using bench::millisecondsSince;
using bench::percentile;

void listPage(benchmark::State& state, const std::string& path, size_t (*read)(LibraryStore&)) {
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
            size_t count = read(store);
            floor.push_back(millisecondsSince(start));
            if (count == 0) ++failures;
        }
    }
    state.counters["page_p50_ms"] = percentile(timed, 0.5);
    state.counters["page_p99_ms"] = percentile(timed, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["floor_p99_ms"] = percentile(floor, 0.99);
    state.counters["ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    state.counters["page_kB"] = double(bytes) / 1000;
    bench::countFailures(state, failures);
}

void BM_LoansPage(benchmark::State& state) {
    listPage(state, "/loans", [](LibraryStore& store) { return store.currentLoans().size(); });
}
void BM_FinesPage(benchmark::State& state) {
    listPage(state, "/fines", [](LibraryStore& store) { return store.outstandingFines().size(); });
}
void BM_RemindersPage(benchmark::State& state) {
    listPage(state, "/reminders", [](LibraryStore& store) {
        return size_t(store.settings().loanDays > 0) + store.pendingReminders(Date::now()).size() +
               store.reminderHistory(40).size();
    });
}
BENCHMARK(BM_LoansPage)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FinesPage)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RemindersPage)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
