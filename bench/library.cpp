// Finding and listing on a generated library of 20,000 books (bench/LibraryGenerator): each
// operation beside the cheapest single statement that could answer it on the same file (its
// floor), run prepared once on a connection of its own. Counters: floor_us, and ratio = ours / floor.
// The scans also give indexed_us and ratio_indexed against a bare SELECT by the unique barcode.

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "GeneratedLibraryFolder.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

bench::GeneratedStore& fixture() {
    static bench::GeneratedStore made("library");
    return made;
}

// One prepared statement, stepped to its end with every column read, as any answer must.
class Floor {
public:
    explicit Floor(const std::string& sql) {
        if (sqlite3_prepare_v2(fixture().floorConnection->handle(), sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(fixture().floorConnection->handle()));
    }
    ~Floor() { sqlite3_finalize(statement_); }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    void run(const std::string& text = {}, int64_t number = 0) {
        sqlite3_reset(statement_);
        if (sqlite3_bind_parameter_count(statement_) > 0) {
            if (!text.empty())
                sqlite3_bind_text(statement_, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_int64(statement_, 1, number);
        }
        int columns = sqlite3_column_count(statement_);
        size_t bytes = 0;
        while (sqlite3_step(statement_) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i) {
                if (sqlite3_column_type(statement_, i) == SQLITE_INTEGER)
                    bytes += size_t(sqlite3_column_int64(statement_, i));
                else
                    bytes +=
                        size_t(sqlite3_column_bytes(statement_, i)) + (sqlite3_column_blob(statement_, i) != nullptr);
            }
        }
        benchmark::DoNotOptimize(bytes);
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Microseconds per call of `body`, the best of five batches.
double timeOf(const std::function<void(size_t)>& body, size_t calls) {
    double best = 1e300;
    for (int batch = 0; batch < 5; ++batch) {
        auto start = Clock::now();
        for (size_t i = 0; i < calls; ++i) body(i);
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / double(calls));
    }
    return best;
}

// Runs ours under the benchmark's clock and reports the floor beside it.
void measure(benchmark::State& state, const std::function<void(size_t)>& ours, const std::function<void(size_t)>& floor,
             size_t floorCalls, const std::function<void(size_t)>& indexed = {}) {
    double floorMicros = timeOf(floor, floorCalls);
    size_t i = 0;
    auto start = Clock::now();
    for (auto _ : state) ours(i++);
    double oursMicros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / double(i);
    state.counters["floor_us"] = floorMicros;
    state.counters["ratio"] = oursMicros / floorMicros;
    if (indexed) {
        double indexedMicros = timeOf(indexed, 2000);
        state.counters["indexed_us"] = indexedMicros;
        state.counters["ratio_indexed"] = oursMicros / indexedMicros;
    }
}

const std::string listColumns(LibraryStore::Internals::bookListColumns());
const std::string everyBook = "SELECT " + listColumns + " FROM books ORDER BY title COLLATE NOCASE, id";
// Grouping needs every book's title key as well.
const std::string everyBookWithKey =
    "SELECT " + listColumns + ", title_key FROM books ORDER BY title COLLATE NOCASE, id";
std::string searched(const char* limit, bool withKey = false) {
    return "SELECT " + listColumns + (withKey ? ", title_key" : "") +
           " FROM books WHERE title LIKE ?1 OR authors LIKE ?1 OR isbn LIKE ?1 OR barcode LIKE ?1 OR dewey LIKE ?1 "
           "OR reading_level LIKE ?1 OR id IN (SELECT v.record_id FROM custom_values v JOIN custom_fields f ON f.id = "
           "v.field_id WHERE f.entity = 'book' AND v.value LIKE ?1) ORDER BY title COLLATE NOCASE, id LIMIT " +
           std::string(limit);
}

// Every listing also reads the open loans and the waiting and ready reservations, as its floor does.
struct Circulation {
    Floor loans{"SELECT book_id, student_id, due_at FROM loans WHERE returned_at IS NULL"};
    Floor reservations{
        "SELECT reservations.book_id, reservations.student_id, reservations.state, books.title_key FROM reservations "
        "JOIN books ON books.id = reservations.book_id WHERE reservations.state IN ('waiting','ready') ORDER BY "
        "reservations.id"};
    void run() {
        loans.run();
        reservations.run();
    }
};

void listingsGrouped(benchmark::State& state) {
    Circulation circulation;
    Floor floor(everyBookWithKey);
    measure(
        state, [](size_t) { benchmark::DoNotOptimize(fixture().store->listings("", false, true)); },
        [&](size_t) {
            circulation.run();
            floor.run();
        },
        5);
}

void listingsUngrouped(benchmark::State& state) {
    Circulation circulation;
    Floor floor(everyBook);
    measure(
        state, [](size_t) { benchmark::DoNotOptimize(fixture().store->listings("", false, false)); },
        [&](size_t) {
            circulation.run();
            floor.run();
        },
        5);
}

void listingsSearched(benchmark::State& state) {
    Circulation circulation;
    Floor floor(searched("-1", true));
    measure(
        state, [](size_t) { benchmark::DoNotOptimize(fixture().store->listings("storm", false, true)); },
        [&](size_t) {
            circulation.run();
            floor.run("%storm%");
        },
        10);
}

void searchBooksAtTheDesk(benchmark::State& state) {
    Floor floor(searched("8"));
    measure(
        state, [](size_t) { benchmark::DoNotOptimize(fixture().store->searchBooks("sto", 8)); },
        [&](size_t) { floor.run("%sto%"); }, 20);
}

// The desk's book search over the same books without their covers: what the search would cost if
// the cover pages never stood in its way.
void searchWithoutCovers(benchmark::State& state) {
    static const bool made = [] {
        // A one-byte stand-in keeps whether a book has a cover.
        fixture().floorConnection->execute(
            "CREATE TEMP TABLE uncovered AS SELECT id, barcode, isbn, title, authors, publisher, publish_date, "
            "page_count, dewey, subjects, price, notes, reading_level, age_from, age_to, synopsis, added_at, "
            "CASE WHEN cover IS NULL THEN NULL ELSE x'00' END AS cover, title_key FROM books; "
            "CREATE INDEX temp.uncovered_by_title ON uncovered(title COLLATE NOCASE, id)");
        return true;
    }();
    (void)made;
    std::string sql = searched("8");
    sql.replace(sql.find(" FROM books "), 12, " FROM uncovered ");
    Floor floor(sql);
    measure(
        state, [](size_t) { benchmark::DoNotOptimize(fixture().store->searchBooks("sto", 8)); },
        [&](size_t) { floor.run("%sto%"); }, 200);
}

void scanByBarcode(benchmark::State& state) {
    const auto& codes = fixture().library.barcodes;
    Floor floor("SELECT * FROM books WHERE barcode = ?");
    auto code = [&](size_t i) { return codes[(i * 7919) % codes.size()]; };
    measure(
        state,
        [&](size_t i) {
            benchmark::DoNotOptimize(fixture().store->bookScanned(code(i), LibraryStore::ScanPreference::available));
        },
        [&](size_t i) { floor.run(code(i)); }, 2000);
}

void scanByISBN(benchmark::State& state) {
    const auto& isbns = fixture().library.sharedISBNs;
    const auto& codes = fixture().library.barcodes;
    Floor floor("SELECT * FROM books WHERE isbn = ?");
    Floor indexed("SELECT * FROM books WHERE barcode = ?");
    auto isbn = [&](size_t i) { return isbns[(i * 7919) % isbns.size()]; };
    measure(
        state,
        [&](size_t i) {
            benchmark::DoNotOptimize(fixture().store->bookScanned(isbn(i), LibraryStore::ScanPreference::available));
        },
        [&](size_t i) { floor.run(isbn(i)); }, 2000, [&](size_t i) { indexed.run(codes[(i * 7919) % codes.size()]); });
}

void scanStudentCard(benchmark::State& state) {
    const auto& cards = fixture().library.admissionNumbers;
    Floor floor("SELECT * FROM students WHERE admission_number = ?");
    auto card = [&](size_t i) { return cards[(i * 7919) % cards.size()]; };
    measure(
        state, [&](size_t i) { benchmark::DoNotOptimize(fixture().store->studentScanned(card(i))); },
        [&](size_t i) { floor.run(card(i)); }, 2000);
}

// Saving a new book under a barcode another copy has: the check refuses it.
void duplicateBarcode(benchmark::State& state) {
    const auto& codes = fixture().library.barcodes;
    Floor floor("SELECT id FROM books WHERE barcode = ?");
    auto code = [&](size_t i) { return codes[(i * 7919) % codes.size()]; };
    measure(
        state,
        [&](size_t i) {
            try {
                LibraryStore::Internals(*fixture().store)
                    .writeBook(Book{.barcode = code(i), .title = "Copy"}, Date::now());
            } catch (const LibraryError&) {
            }
        },
        [&](size_t i) { floor.run(code(i)); }, 2000);
}

void availabilityOfACopy(benchmark::State& state) {
    const auto& out = fixture().library.copiesOnLoan;
    size_t books = fixture().library.barcodes.size();
    // Half the copies asked about are out, half mostly on the shelf.
    auto copy = [&](size_t i) { return i % 2 ? out[(i * 31) % out.size()] : int64_t(1 + (i * 7919) % books); };
    Floor floor(
        "SELECT (SELECT student_id FROM loans WHERE book_id = ?1 AND returned_at IS NULL) AS borrower, (SELECT "
        "student_id FROM reservations WHERE book_id = ?1 AND state = 'ready') AS holder");
    measure(
        state, [&](size_t i) { benchmark::DoNotOptimize(fixture().store->availability(copy(i))); },
        [&](size_t i) { floor.run({}, copy(i)); }, 5000);
}

}  // namespace

BENCHMARK(listingsGrouped)->Name("listings/all/grouped")->Unit(benchmark::kMillisecond);
BENCHMARK(listingsUngrouped)->Name("listings/all/perCopy")->Unit(benchmark::kMillisecond);
BENCHMARK(listingsSearched)->Name("listings/search/grouped")->Unit(benchmark::kMillisecond);
BENCHMARK(searchBooksAtTheDesk)->Name("searchBooks/3letters/limit8")->Unit(benchmark::kMicrosecond);
BENCHMARK(scanByBarcode)->Name("bookScanned/barcode")->Unit(benchmark::kMicrosecond);
BENCHMARK(scanByISBN)->Name("bookScanned/isbn")->Unit(benchmark::kMicrosecond);
BENCHMARK(scanStudentCard)->Name("studentScanned/card")->Unit(benchmark::kMicrosecond);
BENCHMARK(duplicateBarcode)->Name("writeBook/duplicateBarcode")->Unit(benchmark::kMicrosecond);
BENCHMARK(searchWithoutCovers)->Name("searchBooks/3letters/limit8/vsUncovered")->Unit(benchmark::kMicrosecond);
BENCHMARK(availabilityOfACopy)->Name("availability")->Unit(benchmark::kMicrosecond);
