// The duplicate books and students pages and a bulk change preview over every book against the real standalone
// server on a generated library (20,000 books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for
// another number), each GET on one kept-alive connection as a browser makes it. Beside each, its
// floor: for the books' page the store work it needs (finding the duplicate books) on a store of the
// bench's own over the same file, with no HTTP and no page; for the students' page and the preview,
// plain SQL giving their answers. Counters: page and floor
// p50/p99 in ms, their ratio at the median, and the page's size. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <set>

#include "PageTimings.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using Clock = std::chrono::steady_clock;
using bench::millisecondsSince;

constexpr int rounds = 10;

bench::ServedLibrary& fixture() {
    static bench::ServedLibrary made("duplicates");
    return made;
}

template <class Floor>
void pageBesideStoreWork(benchmark::State& state, const std::string& target, Floor floorWork) {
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
            Answer shown = page.send("GET", target);
            timed.push_back(millisecondsSince(start));
            if (shown.status != 200) ++failures;
            bytes = shown.body.size();

            start = Clock::now();
            if (!floorWork(store)) ++failures;
            floor.push_back(millisecondsSince(start));
        }
    }
    bench::pageBesideFloor(state, timed, floor, bytes, failures);
}

void BM_DuplicateBooks(benchmark::State& state) {
    pageBesideStoreWork(state, "/duplicates?target=books", [](LibraryStore& store) {
        benchmark::DoNotOptimize(store.findDuplicates(BulkTarget::books));
        return true;
    });
}
BENCHMARK(BM_DuplicateBooks)->Iterations(1)->Unit(benchmark::kSecond);

// The floor gives the page's answer in one statement: the pupils sharing a name with their loans
// counted. Plain lower() and trim() fold the generated library's names as the page's keys do.
void BM_DuplicateStudents(benchmark::State& state) {
    auto& f = fixture();
    static SQLiteDatabase db(f.library.path.string(), f.library.key);
    const size_t groups =
        LibraryStore(f.library.path.string(), f.library.key).findDuplicates(BulkTarget::students).size();
    pageBesideStoreWork(state, "/duplicates?target=students", [&](LibraryStore&) {
        auto rows = db.query(
            "WITH named AS (SELECT id, admission_number, first_name, last_name, year_group, form, left_at, "
            "lower(trim(first_name)) || char(31) || lower(trim(last_name)) AS name FROM students), "
            "shared AS (SELECT name FROM named GROUP BY name HAVING count(*) > 1) "
            "SELECT named.*, count(loans.id) AS loans, total(loans.returned_at IS NULL AND loans.id IS NOT NULL) "
            "AS out FROM named JOIN shared USING (name) LEFT JOIN loans ON loans.student_id = named.id "
            "GROUP BY named.id ORDER BY name, named.id");
        std::set<std::string> names;
        for (const auto& row : rows) names.insert(row.string("name"));
        return names.size() == groups && groups > 0;
    });
}
BENCHMARK(BM_DuplicateStudents)->Iterations(1)->Unit(benchmark::kSecond);

// The preview's true floor in plain SQL on a connection of the bench's own: every book in the
// list's order with its title and notes, the changes counted and six kept, and the books' own
// fields; checked once against the store's preview.
void BM_BulkPreviewEveryBook(benchmark::State& state) {
    auto& f = fixture();
    SQLiteDatabase db(f.library.path.string(), f.library.key);
    struct Plain {
        std::vector<int64_t> ids;
        int64_t changing = 0;
        std::vector<std::string> samples;
        size_t fields = 0;
    };
    auto plain = [&] {
        Plain out;
        db.forEachRow("SELECT id, title, notes FROM books ORDER BY title COLLATE NOCASE, id", {},
                      [&](const SQLiteDatabase::RowView& row) {
                          out.ids.push_back(row.int_(0));
                          if (row.textView(2) == "Shelved") return;
                          if (++out.changing <= 6) out.samples.push_back(row.text(1));
                      });
        out.fields = db.query("SELECT * FROM custom_fields WHERE entity = 'book' ORDER BY position, id").size();
        return out;
    };
    {
        LibraryStore store(f.library.path.string(), f.library.key);
        const auto ids = store.bulkSelection(BulkTarget::books, "", false, "", std::nullopt);
        const auto fields = store.bulkFields(BulkTarget::books);
        const auto preview = store.bulkPreview(BulkTarget::books, fields.at(6), "Shelved", ids);
        const Plain floor = plain();
        std::vector<std::string> names;
        for (const auto& sample : preview.samples) names.push_back(sample.name);
        if (floor.ids != ids || floor.changing != preview.changing || floor.samples != names ||
            floor.fields + 7 != fields.size() || ids.empty()) {
            state.SkipWithError("the floor's preview is not the store's");
            return;
        }
    }
    pageBesideStoreWork(state, "/bulk?target=books&field=notes:0&value=Shelved",
                        [&](LibraryStore&) { return !plain().ids.empty(); });
}
BENCHMARK(BM_BulkPreviewEveryBook)->Iterations(1)->Unit(benchmark::kSecond);

// A change of every book's notes applied and undone through the store (each record with its change
// history, then the journal's rows put back and checked), beside its floor: the same change and its
// reverse as plain statements on a connection of the bench's own, the old notes kept in a table.
// Counters: store and floor p50 in ms for the change and for the undo, and the records changed.
void BM_BulkChangeAndUndoEveryBook(benchmark::State& state) {
    auto& f = fixture();
    LibraryStore store(f.library.path.string(), f.library.key);
    std::vector<int64_t> ids;
    for (const auto& b : store.searchBooks("", std::nullopt)) ids.push_back(b.id);
    const BulkField notes = store.bulkFields(BulkTarget::books).at(6);
    SQLiteDatabase db(f.library.path.string(), f.library.key);
    auto digest = [&] {
        return db.query("SELECT count(*) AS n, total(length(notes)) AS t, total(id * length(notes)) AS w FROM books")
            .front();
    };
    std::vector<double> change, undo, floorChange, floorUndo;
    int64_t failures = 0, changed = 0;
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            auto before = digest();
            const std::string value = "Shelved " + std::to_string(++round);
            auto start = Clock::now();
            changed = store.bulkApply(BulkTarget::books, notes, value, ids, Date::now());
            change.push_back(millisecondsSince(start));
            start = Clock::now();
            auto entries = store.undoList();
            if (entries.empty()) {
                ++failures;
            } else {
                store.undo(entries.front().id);
            }
            undo.push_back(millisecondsSince(start));
            auto after = digest();
            if (after.int_("n") != before.int_("n") || after.string("w") != before.string("w")) ++failures;

            start = Clock::now();
            db.execute(
                "BEGIN IMMEDIATE; DROP TABLE IF EXISTS temp.kept; CREATE TEMP TABLE kept AS SELECT id, notes "
                "FROM books WHERE notes IS NOT 'Floor'; UPDATE books SET notes = 'Floor' WHERE notes IS NOT "
                "'Floor'; COMMIT");
            floorChange.push_back(millisecondsSince(start));
            start = Clock::now();
            db.execute(
                "BEGIN IMMEDIATE; UPDATE books SET notes = kept.notes FROM temp.kept AS kept WHERE kept.id = "
                "books.id; COMMIT");
            floorUndo.push_back(millisecondsSince(start));
            if (digest().string("w") != before.string("w")) ++failures;
        }
    }
    state.counters["change_p50_ms"] = bench::percentile(change, 0.5);
    state.counters["undo_p50_ms"] = bench::percentile(undo, 0.5);
    state.counters["floor_change_p50_ms"] = bench::percentile(floorChange, 0.5);
    state.counters["floor_undo_p50_ms"] = bench::percentile(floorUndo, 0.5);
    state.counters["records"] = double(changed);
    bench::countFailures(state, failures);
}
BENCHMARK(BM_BulkChangeAndUndoEveryBook)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
