// Every built-in report kind on the generated library (20,000 books, 150,000 loans; bench/
// LibraryGenerator), fines on, the period kinds over the last 12 months, beside a floor measured
// in the same repetition: the kind's own statements stepped bare on a second connection, every
// column read as text, with nothing formatted or built. Three repetitions; min and median.
// Counters: us, floor_us, ratio.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GeneratedLibraryFolder.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

// The fines setting is changed once, when the fixture is made, so each kind is measured under the
// same settings.
struct Fixture : bench::GeneratedStore {
    Fixture() : GeneratedStore("reports") {
        store->updateSettings([](LibrarySettings& s) { s.finesEnabled = true; });
    }
};

// Built at the first call and then shared by the kinds. Registering a benchmark doesn't call this,
// so the library isn't generated before a benchmark runs.
Fixture& fixture() {
    static Fixture made;
    return made;
}

const std::string name = "TRIM(students.first_name || ' ' || students.last_name)";
// An empty form falls back to the year group. So does a NULL one, since NULL != '' isn't true and
// the CASE goes to its ELSE.
const std::string cls = "CASE WHEN students.form != '' THEN students.form ELSE students.year_group END";
// Inner joins: a loan lacking its book or its student gives no row.
const std::string join =
    "FROM loans JOIN books ON books.id = loans.book_id JOIN students ON students.id = loans.student_id";

// The statements each kind runs, with ?1 the start of the last 12 months or now, ?2 the cutoff of
// two years.
std::vector<std::string> floorStatements(ReportKind kind) {
    switch (kind) {
        case ReportKind::overdue:
            // ?3 is now, the third of runKind's bounds. The 1 in ORDER BY is the first result
            // column, so loans due at the same time go by the pupil's name.
            return {"SELECT " + name + ", " + cls + ", books.title, loans.due_at, loans.loaned_at " + join +
                    " WHERE loans.returned_at IS NULL AND loans.due_at < ?3 ORDER BY loans.due_at, 1"};
        case ReportKind::booksOut:
            return {"SELECT " + name + ", " + cls + ", books.title, loans.due_at, loans.loaned_at " + join +
                    " WHERE loans.returned_at IS NULL ORDER BY loans.due_at, 1"};
        case ReportKind::history:
            return {"SELECT " + name + ", " + cls + ", books.title, loans.loaned_at, loans.due_at, loans.returned_at " +
                    join + " WHERE loans.loaned_at >= ?1 ORDER BY loans.loaned_at DESC, loans.id DESC"};
        case ReportKind::popularBooks:
            // Grouped by title_key, so copies of one title count together: two copies lent three
            // times between two pupils give 3 and 2.
            return {"SELECT books.title, books.authors, COUNT(*) AS n, COUNT(DISTINCT loans.student_id) " + join +
                    " WHERE loans.loaned_at >= ?1 GROUP BY books.title_key ORDER BY n DESC, books.title LIMIT 50"};
        case ReportKind::topReaders:
            // Grouped by id, which keeps pupils of the same name apart. The distinct count is of
            // copies, not titles: one copy borrowed twice gives 2 and 1.
            return {"SELECT " + name + " AS s, " + cls + ", COUNT(*) AS n, COUNT(DISTINCT loans.book_id) " + join +
                    " WHERE loans.loaned_at >= ?1 GROUP BY students.id ORDER BY n DESC, s LIMIT 50"};
        case ReportKind::byClass:
            // The date test belongs in the join: in WHERE it would drop the pupils without a loan
            // in the period. The join repeats a pupil for each loan, hence the DISTINCT: two
            // pupils, one with three loans, make four rows and count as 2, 1 and 3.
            return {
                "SELECT students.year_group, students.form, COUNT(DISTINCT students.id), COUNT(DISTINCT "
                "loans.student_id), COUNT(loans.id) FROM students LEFT JOIN loans ON loans.student_id = "
                "students.id AND loans.loaned_at >= ?1 WHERE students.left_at IS NULL GROUP BY "
                "students.year_group, students.form ORDER BY students.year_group, students.form"};
        case ReportKind::unborrowed:
            // The second NOT EXISTS leaves out a copy still out on a loan that began before ?1.
            return {
                "SELECT books.title, books.authors, books.barcode, books.added_at FROM books WHERE NOT EXISTS "
                "(SELECT 1 FROM loans WHERE loans.book_id = books.id AND loans.loaned_at >= ?1) AND NOT EXISTS "
                "(SELECT 1 FROM loans WHERE loans.book_id = books.id AND loans.returned_at IS NULL) ORDER BY "
                "books.title"};
        case ReportKind::fines:
            // Three reads: what each pupil owes in recorded fines, the open loans, and the full
            // rows of pupils with a loan overdue at ?3.
            return {"SELECT students.id, " + name + ", " + cls +
                        ", COUNT(*), SUM(fines.amount) FROM fines JOIN students ON students.id = fines.student_id "
                        "WHERE fines.state = 'owed' GROUP BY students.id",
                    "SELECT loans.*, books.title, books.barcode, " + name + ", students.admission_number " + join +
                        " WHERE loans.returned_at IS NULL ORDER BY loans.due_at, loans.id",
                    "SELECT * FROM students WHERE id IN (SELECT student_id FROM loans WHERE returned_at IS NULL AND "
                    "due_at < ?3)"};
        case ReportKind::reservations:
            return {"SELECT reservations.*, books.title, books.barcode, " + name +
                    ", students.admission_number FROM reservations JOIN books ON books.id = reservations.book_id JOIN "
                    "students ON students.id = reservations.student_id WHERE reservations.state IN ('waiting', "
                    "'ready') ORDER BY reservations.id"};
        case ReportKind::dormantStock:
            // Copies added before ?2 with no loan since and none open. last IS NOT NULL is 0 for a
            // copy without loans, so those come first, then the ones lent longest ago.
            return {
                "SELECT books.title, books.authors, books.barcode, books.added_at, books.price, (SELECT COUNT(*) "
                "FROM loans WHERE loans.book_id = books.id) AS times, (SELECT MAX(loaned_at) FROM loans WHERE "
                "loans.book_id = books.id) AS last FROM books WHERE books.added_at < ?2 AND NOT EXISTS (SELECT 1 "
                "FROM loans WHERE loans.book_id = books.id AND (loans.loaned_at >= ?2 OR loans.returned_at IS "
                "NULL)) ORDER BY last IS NOT NULL, last, books.title COLLATE NOCASE"};
        case ReportKind::collectionBalance:
            // One row a copy, then one a loan: a copy lent four times in the period gives its
            // dewey four times.
            return {"SELECT dewey FROM books",
                    "SELECT books.dewey FROM loans JOIN books ON books.id = loans.book_id WHERE loans.loaned_at >= ?1"};
        case ReportKind::bookRequests:
            return {
                "SELECT book_requests.*, (SELECT COUNT(*) FROM request_supporters WHERE request_id = "
                "book_requests.id) FROM book_requests"};
        case ReportKind::popularLevels:
            // No date bound here: loans of any age count.
            return {"SELECT reading_level FROM books",
                    "SELECT books.reading_level FROM loans JOIN books ON books.id = loans.book_id"};
    }
    return {};
}

double secondsOf(const std::function<void()>& run) {
    auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The times are assigned, not summed, so the counters hold the last iteration's; each kind is
// registered with one. The benchmark's own time covers report and floor together, so compare the
// counters instead.
void runKind(benchmark::State& state, ReportKind kind) {
    auto& f = fixture();
    // The library's own time, not the clock's, so the periods fall on the same loans in each run.
    const Date now = Date::fromDatabase(f.library.now);
    const ReportOptions options{.period = ReportPeriod::year};
    // Bound in order as ?1, ?2 and ?3: 365 days back (365 × 86,400 = 31,536,000 seconds), twice
    // that, and now.
    const std::vector<SQLiteValue> bounds{now.adding(-31'536'000).databaseValue(),
                                          now.adding(-63'072'000).databaseValue(), now.databaseValue()};
    // Put together before the timing, so joining the strings isn't charged to the floor.
    const auto statements = floorStatements(kind);
    double reportSeconds = 0, floorSeconds = 0;
    size_t rows = 0;
    for (auto _ : state) {
        reportSeconds = secondsOf([&] { rows = f.store->report(kind, options, now).rows.size(); });
        floorSeconds = secondsOf([&] {
            size_t bytes = 0;
            for (const auto& sql : statements)
                f.floorConnection->forEachRow(sql, bounds, [&](const SQLiteDatabase::RowView& row) {
                    for (int c = 0; c < 3; ++c) bytes += row.text(c).size();
                });
            // Keeps the sum in use, so the compiler can't drop it as unread.
            benchmark::DoNotOptimize(bytes);
        });
    }
    // Seconds to microseconds: a report of 0.012 s beside a floor of 0.003 s shows 12,000, 3,000
    // and a ratio of 4.
    state.counters["us"] = reportSeconds * 1e6;
    state.counters["floor_us"] = floorSeconds * 1e6;
    state.counters["ratio"] = reportSeconds / floorSeconds;
    state.counters["rows"] = double(rows);
}

// Initialising this constant registers the benchmarks, one for each entry of allKinds. A kind
// added there also needs its case in floorStatements, or its floor steps nothing.
const bool registered = [] {
    for (auto kind : Reports::allKinds) {
        std::string title(rawValue(kind));
        std::replace(title.begin(), title.end(), ' ', '_');
        // The min is taken for each counter by itself, so the least ratio may come from another
        // repetition than the least us.
        benchmark::RegisterBenchmark(("BM_Report/" + title).c_str(), runKind, kind)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3)
            ->ComputeStatistics("min",
                                [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ReportAggregatesOnly(true);
    }
    return true;
}();

}  // namespace
