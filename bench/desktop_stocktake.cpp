// One scan in the Stocktake screen drawn in a window on Qt's offscreen platform, on the generated
// library (20,000 books; VV_BENCH_LOANS for the loans): the code put in the scan field and Return
// pressed, to the screen drawn with the count, its message and the lists, early (no books counted
// yet) and late (19,000 counted) in a whole-library stocktake. The floor is plain SQL on a second
// connection giving what the screen then shows: the scan's book, check and loan and its row
// written, then the stocktake, its counts, the first page of books not seen yet (the screen shows
// 300) and the books shelved while on loan. Each new scan is taken back, untimed, so the count
// stays. Counters: p50/p99 of the Return to the drawn window in ms, the floor's p50/p99 and the
// ratio at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <chrono>

#include "DesktopModelLibrary.hpp"
#include "PageTimings.hpp"
#include "Vevuvez/Screens/Stocktake/StocktakeView.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "platform/ui/TestKit.hpp"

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

constexpr int64_t missingShown = 300;

// What the screen shows after one scan, in plain SQL on `db`.
size_t scanFloor(SQLiteDatabase& db, int64_t stocktake, const std::string& code, int64_t at) {
    size_t rows = 0;
    db.transaction([&] {
        auto book = db.query("SELECT id, title FROM books WHERE barcode = ? COLLATE NOCASE", {code});
        const int64_t id = book.at(0).int_("id");
        rows +=
            db.query("SELECT 1 FROM stocktake_scans WHERE stocktake_id = ? AND book_id = ?", {stocktake, id}).size();
        auto loan = db.query(
            "SELECT students.first_name, students.last_name FROM loans JOIN students ON students.id = "
            "loans.student_id WHERE loans.book_id = ? AND loans.returned_at IS NULL",
            {id});
        db.query(
            "INSERT INTO stocktake_scans(stocktake_id, book_id, scanned_at, was_on_loan, in_scope) VALUES(?,?,?,?,1)",
            {stocktake, id, at, loan.empty() ? 0 : 1});
    });
    const SQLiteValue id(stocktake);
    rows += db.query(
                  "SELECT stocktakes.*, (SELECT COUNT(*) FROM stocktake_scans WHERE stocktake_id = ?1) AS scanned "
                  "FROM stocktakes WHERE id = ?1",
                  {id})
                .size();
    rows += db.query(
                  "SELECT (SELECT COUNT(*) FROM books) AS expected, (SELECT COUNT(*) FROM stocktake_scans WHERE "
                  "stocktake_id = ?1 AND was_on_loan = 0) AS found, (SELECT COUNT(*) FROM loans INDEXED BY "
                  "one_active_loan_per_book WHERE returned_at IS NULL AND NOT EXISTS (SELECT 1 FROM stocktake_scans "
                  "WHERE stocktake_id = ?1 AND book_id = loans.book_id)) AS on_loan",
                  {id})
                .size();
    rows += db.query(
                  "SELECT id, title, authors, barcode FROM books WHERE NOT EXISTS (SELECT 1 FROM stocktake_scans "
                  "WHERE stocktake_id = ?1 AND book_id = books.id) AND NOT EXISTS (SELECT 1 FROM loans WHERE "
                  "loans.book_id = books.id AND loans.returned_at IS NULL) ORDER BY title COLLATE NOCASE, id LIMIT ?2",
                  {id, SQLiteValue(missingShown)})
                .size();
    rows += db.query(
                  "SELECT books.id, books.title, books.authors, books.barcode, students.first_name, "
                  "students.last_name FROM stocktake_scans JOIN books ON books.id = stocktake_scans.book_id LEFT "
                  "JOIN loans ON loans.book_id = books.id AND loans.returned_at IS NULL LEFT JOIN students ON "
                  "students.id = loans.student_id WHERE stocktake_scans.stocktake_id = ?1 AND "
                  "stocktake_scans.was_on_loan = 1 ORDER BY books.title COLLATE NOCASE, books.id",
                  {id})
                .size();
    return rows;
}

void scanRoundTrip(benchmark::State& state) {
    Fixture& f = fixture();
    const int64_t id = state.range(0) == 0 ? f.early : f.late;
    f.model.section = Section::stocktake;
    f.model.openStocktake(*f.bare.stocktake(id));
    ui::testing::TestWindow window([&] { return ui::AnyView(StocktakeView(f.model)); }, {1200, 900});
    window.update();
    const int64_t now = f.model.now().databaseValue();
    const int64_t counted = state.range(0) == 0 ? 0 : lateScans;
    std::vector<double> timed, floor;
    int64_t failures = 0;
    for (auto _ : state) {
        const std::string code = f.uncounted();
        auto start = Clock::now();
        if (!window.replaceText("stocktake.scan", code) || !window.focus("stocktake.scan")) ++failures;
        window.press(ui::Key::enter);
        window.update();
        timed.push_back(bench::millisecondsSince(start));
        if (f.model.stocktakeResult.peek()->stocktake.scanned != counted + 1) ++failures;
        state.PauseTiming();
        f.forget(id, code);
        state.ResumeTiming();

        start = Clock::now();
        benchmark::DoNotOptimize(scanFloor(f.side, id, code, now));
        floor.push_back(bench::millisecondsSince(start));
        state.PauseTiming();
        f.forget(id, code);
        state.ResumeTiming();
    }
    bench::pageBesideFloor(state, timed, floor, 0, failures);
    state.counters.erase("page_kB");
    state.counters["counted"] = static_cast<double>(f.model.stocktakeResult.peek()->stocktake.scanned);
    state.SetLabel(f.model.stocktakeMessage.peek());
}

// Argument 0: early in the stocktake; 1: late.
BENCHMARK(scanRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
