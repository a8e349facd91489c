// The reading programme's store reads on a generated library (bench/LibraryGenerator: 20,000
// books, 1,500 pupils, 150,000 loans; VV_BENCH_LOANS=1000000 for ten years of them), with ratings
// on a fifth of the returned loans. Each beside its floor, written here as plain SQL on a second
// connection or plain C++ over rows read once, in the same loop (counters ours_us, floor_us,
// ratio); --benchmark_repetitions is set to 3, so min and median are reported.
//
// - bookOfTheWeek: the most borrowed title of the last seven days; floor: one count of the week's
//   loans by title.
// - suggestionsOnePupil: six picks for one pupil (another each time) with the library unchanged;
//   floor: the pupil's own titles marked and every title on the shelf looked at once, the least any
//   scoring of the shelf does.
// - suggestionsAfterARating: the same after a pupil rated a book, the rating folded into the
//   engine kept; floor: the rating's upsert (rolled back, so the store keeps what it read) and the
//   suggestion floor.
// - homeFeed: a pupil's home feed; floor: the counts it shows (the week's and the last 90 days'
//   loans by copy), the open loans, the month's new books grouped in C++ and the suggestion floor.
// - leaderboardSections: the whole school's board over all time, first asked after a change it
//   doesn't follow (a renewal), so read again; leaderboardAfterALendAndReturn: the same after a
//   lend and a return through the store, which fold into the board kept; leaderboardKept: asked
//   again unchanged. Floor: one pass over the returns' pupil and copy ids, each title given back a
//   packed 64-bit pupil×title key (titles, pages and pupils mapped in memory), radix-sorted and
//   counted; checked once against the store's whole board.
// - schoolSummaries: every current pupil's reading summary over the last year, the engine kept;
//   floor: the books, loans, ratings and opt-outs read once in plain SQL, each pupil's loans put
//   in order, the year's finished titles, pages, active weeks and loved titles counted in C++, and
//   three picks from an engine built once over the same rows (the picks have no cheaper maker).
// - customReportEveryLoan: a custom loans report without rules (every loan, the default columns,
//   the latest first); floor: the same statement stepped once, the shown cells made as texts
//   (dates through one formatter, a text each quarter hour) and the rows sorted by their start.

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "GeneratedLibraryFolder.hpp"
#include "PairedTimings.hpp"
#include "ReadingFloors.hpp"
#include "VevuvezKit/Reading/SuggestionEngine.hpp"
#include "VevuvezKit/Reports/DayTexts.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;
using bench::paired;

constexpr int64_t day = 86'400;

struct Fixture {
    bench::GeneratedLibraryFolder made{"reading-scale"};
    std::unique_ptr<SQLiteDatabase> floor;
    std::unique_ptr<LibraryStore> store;
    std::vector<int64_t> pupils;
    Date now;
    std::unique_ptr<bench::ReadingFloors> floors;
    std::unordered_set<int64_t> current;

    Fixture() {
        const auto& library = made.library;
        now = Date::fromDatabase(library.now);
        floor = std::make_unique<SQLiteDatabase>(library.path.string(), library.key);
        floor->execute(
            "INSERT OR IGNORE INTO book_ratings(book_id, student_id, title_key, rating, rated_at) "
            "SELECT loans.book_id, loans.student_id, books.title_key, 1 + loans.id % 3, loans.returned_at "
            "FROM loans JOIN books ON books.id = loans.book_id "
            "WHERE loans.returned_at IS NOT NULL AND loans.id % 5 = 0");
        store = std::make_unique<LibraryStore>(library.path.string(), library.key);
        store->updateSettings([](LibrarySettings& s) {
            s.bookOfTheWeek = BookOfTheWeekMode::popular;
            s.leaderboard = LeaderboardMode::school;
            s.leaderboardPeriod = LeaderboardPeriod::allTime;
        });
        for (const auto& row : floor->query("SELECT id FROM students WHERE left_at IS NULL ORDER BY id")) {
            pupils.push_back(row.int_("id"));
            current.insert(row.int_("id"));
        }
        floors = std::make_unique<bench::ReadingFloors>(*floor, store->listings("", true, true, std::nullopt));
    }
    int64_t pupil(int64_t i) const { return pupils[size_t(i * 97) % pupils.size()]; }

    size_t stepAll(const std::string& sql, std::initializer_list<int64_t> parameters = {}) {
        return floors->stepAll(sql, parameters);
    }
    size_t suggestionFloor(int64_t id) { return floors->suggestion(id); }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void bookOfTheWeek(benchmark::State& state) {
    auto& f = fixture();
    paired(
        state, [&] { benchmark::DoNotOptimize(f.store->bookOfTheWeek(f.now)); },
        [&] { benchmark::DoNotOptimize(f.floors->bookOfTheWeek(f.now.databaseValue())); });
}

void suggestionsOnePupil(benchmark::State& state) {
    auto& f = fixture();
    f.store->suggestions(f.pupil(0), 6, f.now);
    int64_t i = 0;
    paired(
        state, [&] { benchmark::DoNotOptimize(f.store->suggestions(f.pupil(++i), 6, f.now)); },
        [&] { benchmark::DoNotOptimize(f.suggestionFloor(f.pupil(i))); });
}

void suggestionsAfterARating(benchmark::State& state) {
    auto& f = fixture();
    f.store->suggestions(f.pupil(0), 6, f.now);
    int64_t i = 0;
    paired(
        state,
        [&] {
            int64_t pupil = f.pupil(++i);
            f.store->rateBook(pupil, 1, BookRating(1 + i % 3), f.now);
            benchmark::DoNotOptimize(f.store->suggestions(pupil, 6, f.now));
        },
        [&] {
            // Rolled back: a commit of this connection would have the store read the library again.
            f.floor->execute("BEGIN IMMEDIATE");
            f.floor->query(
                "INSERT INTO book_ratings(book_id, student_id, title_key, rating, rated_at) SELECT id, ?, title_key, "
                "?, ? FROM books WHERE id = 1 ON CONFLICT(student_id, title_key) DO UPDATE SET rating = "
                "excluded.rating, rated_at = excluded.rated_at, book_id = excluded.book_id",
                {f.pupil(i), 1 + i % 3, f.now.databaseValue()});
            f.floor->execute("ROLLBACK");
            benchmark::DoNotOptimize(f.suggestionFloor(f.pupil(i)));
        });
}

void homeFeed(benchmark::State& state) {
    auto& f = fixture();
    f.store->suggestions(f.pupil(0), 6, f.now);
    int64_t now = f.now.databaseValue();
    int64_t i = 0;
    paired(
        state, [&] { benchmark::DoNotOptimize(f.store->homeFeed(f.pupil(++i), f.now, LibraryStore::homeFeedLimit)); },
        [&] { benchmark::DoNotOptimize(f.floors->feed(now) + f.suggestionFloor(f.pupil(i))); });
}

// The store's whole board, every pupil's (id, books, pages) in id order, checked once against the floor's.
void checkBoard(LibraryStore& store, bench::ReadingFloors& floors, Date now) {
    std::vector<std::tuple<int64_t, int64_t, int64_t>> floor, ours;
    floors.leaderboard(&floor);
    for (const auto& entry : store.leaderboard(LeaderboardPeriod::allTime, LeaderboardMeasure::books, std::nullopt,
                                               std::nullopt, 1'000'000, now))
        ours.emplace_back(entry.studentID, entry.books, entry.pages);
    std::sort(ours.begin(), ours.end());
    if (ours != floor) throw std::runtime_error("the board differs from its floor's");
}

void leaderboardSections(benchmark::State& state) {
    auto& f = fixture();
    checkBoard(*f.store, *f.floors, f.now);
    // A renewal first each time: the board kept from the last ask is read again, as after any change
    // it doesn't follow.
    const int64_t open = f.floor->query("SELECT id FROM loans WHERE returned_at IS NULL LIMIT 1").front().int_("id");
    paired(
        state, [&] { benchmark::DoNotOptimize(f.store->leaderboardSections(f.now)); },
        [&] { benchmark::DoNotOptimize(f.floors->leaderboard()); }, [&] { f.store->renew(open, f.now); });
}

void leaderboardAfterALendAndReturn(benchmark::State& state) {
    auto& f = fixture();
    const auto shelf = f.floor->query(
        "SELECT id FROM books WHERE id NOT IN (SELECT book_id FROM loans WHERE returned_at IS NULL) ORDER BY id LIMIT "
        "50");
    f.store->leaderboardSections(f.now);
    int64_t i = 0;
    paired(
        state, [&] { benchmark::DoNotOptimize(f.store->leaderboardSections(f.now)); },
        [&] { benchmark::DoNotOptimize(f.floors->leaderboard()); },
        [&] {
            // A copy lent and given back through the store: both fold into the board kept.
            const int64_t copy = shelf[size_t(i) % shelf.size()].int_("id");
            f.store->checkOut(copy, f.pupil(++i), {}, f.now);
            f.store->checkIn(copy, false, f.now);
        });
    checkBoard(*f.store, *f.floors, f.now);
}

void leaderboardKept(benchmark::State& state) {
    auto& f = fixture();
    f.store->leaderboardSections(f.now);
    paired(
        state, [&] { benchmark::DoNotOptimize(f.store->leaderboardSections(f.now)); },
        [&] { benchmark::DoNotOptimize(f.floors->leaderboard()); });
}

void schoolSummaries(benchmark::State& state) {
    auto& f = fixture();
    const ReportOptions options{.period = ReportPeriod::year};
    const int64_t from = f.now.databaseValue() - 365 * day, to = f.now.databaseValue();
    std::vector<Student> pupils;
    for (int64_t id : f.pupils) pupils.push_back(*f.store->student(id));
    SuggestionSources sources;
    sources.region = f.store->settings().region;
    for (const auto& row :
         f.floor->query("SELECT id, title_key, title, authors, subjects, dewey, reading_level FROM books"))
        sources.books.push_back({row.int_("id"), row.string("title_key"), row.string("title"), row.string("authors"),
                                 row.string("subjects"), row.string("dewey"), row.string("reading_level")});
    for (const auto& row : f.floor->query("SELECT student_id, book_id, loaned_at FROM loans"))
        sources.loans.push_back({row.int_("student_id"), row.int_("book_id"), row.int_("loaned_at")});
    for (const auto& row : f.floor->query("SELECT student_id, title_key, rating, rated_at FROM book_ratings"))
        sources.ratings.push_back(
            {row.int_("student_id"), row.string("title_key"), row.int_("rating"), row.int_("rated_at")});
    sources.tallies = f.store->ratingTallies();
    sources.onShelf = f.store->listings("", true, true, std::nullopt);
    const SuggestionEngine engine(std::move(sources));
    // The kept engine built, as a school's second run finds it; its answer checked once against the floor's.
    int64_t storeFinished = 0, storePages = 0, floorFinished = 0, floorPages = 0;
    for (const auto& summary : f.store->readingSummaries(options, f.now)) {
        storeFinished += int64_t(summary.finished.size());
        storePages += summary.pagesRead;
    }
    auto floor = [&] {
        struct Copy {
            std::string title, authors, key;
            int64_t pages;
        };
        std::unordered_map<int64_t, Copy> copies;
        sqlite3* db = f.floor->handle();
        auto each = [&](const char* sql, auto&& row) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
            while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
            sqlite3_finalize(statement);
        };
        auto text = [](sqlite3_stmt* s, int i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            return std::string(t ? t : "");
        };
        each("SELECT id, title, authors, title_key, page_count FROM books", [&](sqlite3_stmt* s) {
            copies[sqlite3_column_int64(s, 0)] = {text(s, 1), text(s, 2), text(s, 3), sqlite3_column_int64(s, 4)};
        });
        struct Loan {
            int64_t id, at, back;
            const Copy* copy;
        };
        std::unordered_map<int64_t, std::vector<Loan>> loans;
        each("SELECT id, student_id, book_id, loaned_at, returned_at FROM loans", [&](sqlite3_stmt* s) {
            auto copy = copies.find(sqlite3_column_int64(s, 2));
            if (copy == copies.end() || !f.current.contains(sqlite3_column_int64(s, 1))) return;
            loans[sqlite3_column_int64(s, 1)].push_back(
                {sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 3),
                 sqlite3_column_type(s, 4) == SQLITE_NULL ? -1 : sqlite3_column_int64(s, 4), &copy->second});
        });
        std::unordered_map<int64_t, std::map<std::string, int64_t>> ratings;
        each("SELECT student_id, title_key, rating FROM book_ratings",
             [&](sqlite3_stmt* s) { ratings[sqlite3_column_int64(s, 0)][text(s, 1)] = sqlite3_column_int64(s, 2); });
        std::unordered_set<int64_t> optedOut;
        each("SELECT student_id FROM summary_optouts",
             [&](sqlite3_stmt* s) { optedOut.insert(sqlite3_column_int64(s, 0)); });
        size_t made = 0;
        for (const auto& pupil : pupils) {
            auto& own = loans[pupil.id];
            std::sort(own.begin(), own.end(),
                      [](const Loan& a, const Loan& b) { return std::pair(a.at, a.id) < std::pair(b.at, b.id); });
            std::map<std::string_view, const Loan*> finished, ever;
            std::set<int64_t> weeks;
            auto& rated = ratings[pupil.id];
            for (const auto& loan : own) {
                weeks.insert(loan.at / (7 * day));
                if (loan.back < 0) continue;
                weeks.insert(loan.back / (7 * day));
                ever[loan.copy->key] = &loan;
                if (loan.back >= from && loan.back <= to) finished[loan.copy->key] = &loan;
            }
            int64_t pages = 0, loved = 0;
            for (const auto& [key, loan] : finished) {
                pages += loan->copy->pages;
                if (auto r = rated.find(std::string(key)); r != rated.end() && r->second == 3) ++loved;
            }
            floorFinished += int64_t(finished.size());
            floorPages += pages;
            made += size_t(pages + loved) + weeks.size() + ever.size() + optedOut.contains(pupil.id) +
                    engine.build(pupil, 3, f.now).picks.size();
        }
        benchmark::DoNotOptimize(made);
    };
    floor();
    state.counters["same"] = storeFinished == floorFinished && storePages == floorPages;
    state.SetLabel("finished " + std::to_string(storeFinished) + " / " + std::to_string(floorFinished) + ", pages " +
                   std::to_string(storePages) + " / " + std::to_string(floorPages));
    paired(
        state, [&] { benchmark::DoNotOptimize(f.store->readingSummaries(options, f.now)); }, floor);
}

void customReportEveryLoan(benchmark::State& state) {
    auto& f = fixture();
    CustomReportDefinition everyLoan = CustomReportDefinition::make();
    everyLoan.rules.clear();
    std::vector<std::pair<int64_t, std::vector<std::string>>> rows;
    auto floor = [&] {
        rows.clear();
        const int64_t now = f.now.databaseValue();
        DayTexts dates;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(f.floor->handle(),
                           "SELECT TRIM(students.first_name || ' ' || students.last_name), students.form, "
                           "books.title, loans.loaned_at, loans.due_at, loans.returned_at FROM loans JOIN books "
                           "ON books.id = loans.book_id JOIN students ON students.id = loans.student_id",
                           -1, &s, nullptr);
        auto text = [&](int i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            return std::string(t ? t : "");
        };
        while (sqlite3_step(s) == SQLITE_ROW) {
            const int64_t at = sqlite3_column_int64(s, 3), due = sqlite3_column_int64(s, 4);
            const bool back = sqlite3_column_type(s, 5) != SQLITE_NULL;
            rows.emplace_back(
                at, std::vector<std::string>{text(0), text(1), text(2), dates(Date::fromDatabase(at)),
                                             dates(Date::fromDatabase(due)),
                                             back ? dates(Date::fromDatabase(sqlite3_column_int64(s, 5))) : "",
                                             back        ? "Returned"
                                             : due < now ? "Overdue"
                                                         : "Out"});
        }
        sqlite3_finalize(s);
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
        benchmark::DoNotOptimize(rows);
    };
    // Once, untimed: the floor's rows are the report's (in any order among loans of the same start).
    std::vector<std::vector<std::string>> ours = f.store->customReport(everyLoan, f.now).rows, theirs;
    floor();
    for (auto& row : rows) theirs.push_back(std::move(row.second));
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    state.counters["rows"] = double(ours.size());
    state.counters["same"] = ours == theirs;
    ours.clear();
    theirs.clear();
    paired(
        state, [&] { benchmark::DoNotOptimize(f.store->customReport(everyLoan, f.now)); }, floor);
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(3)->ComputeStatistics("min", minimum);
}

}  // namespace

BENCHMARK(bookOfTheWeek)->Apply(configure)->Iterations(20);
BENCHMARK(suggestionsOnePupil)->Apply(configure)->Iterations(20);
BENCHMARK(suggestionsAfterARating)->Apply(configure)->Iterations(20);
BENCHMARK(homeFeed)->Apply(configure)->Iterations(10);
BENCHMARK(leaderboardSections)->Apply(configure)->Iterations(3);
BENCHMARK(leaderboardAfterALendAndReturn)->Apply(configure)->Iterations(3);
BENCHMARK(leaderboardKept)->Apply(configure)->Iterations(3);
BENCHMARK(schoolSummaries)->Apply(configure)->Iterations(1);
BENCHMARK(customReportEveryLoan)->Apply(configure)->Iterations(1);
