// The report pages against the real standalone server on a generated library (20,000 books, 1,500
// students, 150,000 loans; VV_BENCH_LOANS for another number), each GET on one kept-alive
// connection as a browser makes it: Loan History over all time as its printable page, and the
// custom report editor on a saved loans report (every returned loan, its table cut at 300 rows) and
// on a books report (the copies out now, by title).
// Beside Loan History its true floor, the count and the page of 300 rows in plain SQL on a
// connection of the bench's own; beside the editor its true floor too, the returned loans counted
// and their first 300 rows in plain SQL (checked once against the store's page). Counters: page and floor
// p50/p99 in ms, their ratio at the median, and the page's size. --benchmark_repetitions=3 for
// min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <functional>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "ReportFloors.hpp"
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

// A books report: the copies out now, by title.
CustomReportDefinition booksOnLoan() {
    auto d = CustomReportDefinition::make();
    d.id = "bench-on-loan";
    d.name = "Books on loan";
    d.setSubject(ReportSubject::books);
    d.rules = {{"Status", ReportTest::equals, "On loan"}};
    return d;
}

bench::ServedLibrary& fixture() {
    static bench::ServedLibrary made("report-pages", [](const bench::GeneratedLibrary& library) {
        LibraryStore store(library.path.string(), library.key);
        store.saveCustomReport(returnedLoans());
        store.saveCustomReport(booksOnLoan());
    });
    return made;
}

using bench::millisecondsSince;
using bench::percentile;

void reportPage(benchmark::State& state, const std::string& path, const std::function<size_t()>& run) {
    auto& f = fixture();
    Connection page(f.port());
    page.send("GET", "/");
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
            if (run() == 0) ++failures;
            floor.push_back(millisecondsSince(start));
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

// The page's floor: the count and its first page of 300 rows in plain SQL.
void BM_LoanHistoryAllTime(benchmark::State& state) {
    SQLiteDatabase db(fixture().library.path.string(), fixture().library.key);
    bench::ReportFloors floors(db);
    reportPage(state, "/reports/view?kind=Loan%20History&period=All%20time",
               [&] { return floors.history(std::nullopt, std::nullopt, 300); });
}
// An editor's floor in plain SQL: the count and the first 300 rows with the shown columns, the
// first three of them kept to be checked once against the store's page.
struct EditorFloor {
    const char* count;
    const char* page;
    SQLiteDatabase db{fixture().library.path.string(), fixture().library.key};
    std::vector<std::array<std::string, 3>> rows;

    int64_t run() {
        rows.clear();
        const int64_t all = db.query(count).at(0).int_("n");
        db.forEachRow(page, {}, [&](const SQLiteDatabase::RowView& r) {
            rows.push_back({std::string(r.textView(0)), std::string(r.textView(1)), std::string(r.textView(2))});
        });
        return all;
    }
};

void editorBesideFloor(benchmark::State& state, const CustomReportDefinition& definition, EditorFloor& floor) {
    {
        LibraryStore store(fixture().library.path.string(), fixture().library.key);
        const Report shown = store.customReportPage(definition, 0, 300);
        const int64_t count = floor.run();
        bool same = shown.allRows == count && shown.rows.size() == floor.rows.size();
        for (size_t i = 0; same && i < floor.rows.size(); ++i)
            same = std::equal(floor.rows[i].begin(), floor.rows[i].end(), shown.rows[i].begin());
        if (!same) {
            state.SkipWithError("the floor's rows are not the editor's");
            return;
        }
    }
    reportPage(state, "/reports/custom?id=" + definition.id, [&] { return size_t(floor.run()) + floor.rows.size(); });
}

// The returned loans counted through the return time's index, and the first 300 of them stepped
// down the loan time's index (the `+` keeps SQLite off the return time's, which would sort every
// returned loan), joined for the shown columns: student, form, book.
void BM_CustomReportEditor(benchmark::State& state) {
    EditorFloor floor{
        "SELECT COUNT(*) AS n FROM loans WHERE returned_at IS NOT NULL",
        "SELECT TRIM(s.first_name || ' ' || s.last_name), s.form, b.title, l.loaned_at, l.due_at, l.returned_at "
        "FROM loans l JOIN books b ON b.id = l.book_id JOIN students s ON s.id = l.student_id "
        "WHERE +l.returned_at IS NOT NULL ORDER BY l.loaned_at DESC, l.id LIMIT 300"};
    editorBesideFloor(state, returnedLoans(), floor);
}

// The open loans counted through their partial index (one a copy), the first 300 of their copies
// by title found first, and only then each shown copy's loans counted for the shown columns: title,
// author, barcode, added, times and last borrowed. The index is named: left to choose, the planner
// walks every loan of the copies' index for the open ones (45 ms at 1,000,000 loans against 0.2 ms).
// (Until 2026-12-31 the floor worked out its two subqueries for every open copy before the LIMIT.)
void BM_CustomBooksReport(benchmark::State& state) {
    EditorFloor floor{"SELECT COUNT(*) AS n FROM loans INDEXED BY one_active_loan_per_book WHERE returned_at IS NULL",
                      "SELECT b.title, b.authors, b.barcode, b.added_at, "
                      "(SELECT COUNT(*) FROM loans c WHERE c.book_id = b.id), "
                      "(SELECT MAX(c.loaned_at) FROM loans c WHERE c.book_id = b.id) "
                      "FROM (SELECT b.id AS id, lower(b.title) AS folded FROM loans l INDEXED BY "
                      "one_active_loan_per_book JOIN books b ON b.id = l.book_id "
                      "WHERE l.returned_at IS NULL ORDER BY lower(b.title), b.id LIMIT 300) AS shown "
                      "JOIN books b ON b.id = shown.id ORDER BY shown.folded, b.id"};
    editorBesideFloor(state, booksOnLoan(), floor);
}
BENCHMARK(BM_LoanHistoryAllTime)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CustomReportEditor)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CustomBooksReport)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
