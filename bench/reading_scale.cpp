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
// - suggestionsAfterARating: the same after a pupil rated a book, so what the engine keeps is
//   read again; floor: the bare reads of the books, loans and ratings.
// - homeFeed: a pupil's home feed; floor: the counts it shows (the week's and the last 90 days'
//   loans by copy), the open loans, the new books and the suggestion floor.
// - leaderboardSections: the whole school's board over all time; floor: one C++ pass over the
//   returns' pupil and copy ids with titles, pages and pupils mapped in memory.

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "GeneratedLibraryFolder.hpp"
#include "PairedTimings.hpp"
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
    // The floors' rows, read once.
    std::vector<int32_t> shelfTitles;
    std::unordered_map<std::string, int32_t> titleIndex;
    std::unordered_map<int64_t, std::vector<int32_t>> titlesOf;
    struct Copy {
        int32_t title;
        int64_t pages;
    };
    std::unordered_map<int64_t, Copy> copies;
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
        for (const auto& row : floor->query("SELECT id, title_key, page_count FROM books"))
            copies[row.int_("id")] = {title(row.string("title_key")), row.int_("page_count")};
        for (const auto& listing : store->listings("", true, true, std::nullopt))
            shelfTitles.push_back(title(listing.book.titleKey()));
        for (const auto& row : floor->query("SELECT student_id, book_id FROM loans"))
            if (auto copy = copies.find(row.int_("book_id")); copy != copies.end())
                titlesOf[row.int_("student_id")].push_back(copy->second.title);
    }
    int32_t title(const std::string& key) {
        return titleIndex.try_emplace(key, int32_t(titleIndex.size())).first->second;
    }
    int64_t pupil(int64_t i) const { return pupils[size_t(i * 97) % pupils.size()]; }

    size_t stepAll(const std::string& sql, std::initializer_list<int64_t> parameters = {}) {
        sqlite3* db = floor->handle();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        int at = 1;
        for (int64_t p : parameters) sqlite3_bind_int64(statement, at++, p);
        size_t bytes = 0;
        int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW)
            for (int i = 0; i < columns; ++i) bytes += size_t(sqlite3_column_bytes(statement, i));
        sqlite3_finalize(statement);
        return bytes;
    }

    // The pupil's titles marked, then one look at every title on the shelf.
    size_t suggestionFloor(int64_t id) {
        std::vector<char> seen(titleIndex.size());
        for (int32_t t : titlesOf[id]) seen[size_t(t)] = 1;
        size_t unseen = 0;
        for (int32_t t : shelfTitles) unseen += !seen[size_t(t)];
        return unseen;
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void bookOfTheWeek(benchmark::State& state) {
    auto& f = fixture();
    int64_t weekStart = f.now.databaseValue() - 7 * day;
    paired(
        state, [&] { benchmark::DoNotOptimize(f.store->bookOfTheWeek(f.now)); },
        [&] {
            benchmark::DoNotOptimize(f.stepAll(
                "SELECT books.title_key, COUNT(*) AS n, MAX(loans.loaned_at) AS latest FROM loans CROSS JOIN books ON "
                "books.id = loans.book_id WHERE loans.loaned_at >= ? GROUP BY books.title_key ORDER BY n DESC, "
                "latest DESC, books.title_key LIMIT 1",
                {weekStart}));
        });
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
    int64_t i = 0;
    paired(
        state,
        [&] {
            int64_t pupil = f.pupil(++i);
            f.store->rateBook(pupil, 1, BookRating(1 + i % 3), f.now);
            benchmark::DoNotOptimize(f.store->suggestions(pupil, 6, f.now));
        },
        [&] {
            size_t bytes = f.stepAll("SELECT id, title_key, title, authors, subjects, dewey, reading_level FROM books");
            bytes += f.stepAll("SELECT student_id, book_id, loaned_at FROM loans");
            bytes += f.stepAll("SELECT student_id, title_key, rating, rated_at FROM book_ratings");
            benchmark::DoNotOptimize(bytes);
        });
}

void homeFeed(benchmark::State& state) {
    auto& f = fixture();
    f.store->suggestions(f.pupil(0), 6, f.now);
    int64_t now = f.now.databaseValue();
    int64_t i = 0;
    paired(
        state, [&] { benchmark::DoNotOptimize(f.store->homeFeed(f.pupil(++i), f.now, LibraryStore::homeFeedLimit)); },
        [&] {
            // Left to itself the planner walks every loan in copy order to spare the grouping a sort.
            const char* byCopy =
                "SELECT book_id, COUNT(*) FROM loans INDEXED BY perf_loans_by_time WHERE loaned_at >= ? GROUP BY "
                "book_id";
            size_t bytes = f.stepAll(byCopy, {now - 7 * day});
            bytes += f.stepAll(byCopy, {now - 90 * day});
            bytes += f.stepAll("SELECT book_id, student_id, due_at FROM loans WHERE returned_at IS NULL");
            bytes += f.stepAll(
                "SELECT title_key FROM books WHERE added_at >= ? GROUP BY title_key ORDER BY MAX(added_at) DESC, "
                "title_key LIMIT 24",
                {now - 30 * day});
            benchmark::DoNotOptimize(bytes + f.suggestionFloor(f.pupil(i)));
        });
}

void leaderboardSections(benchmark::State& state) {
    auto& f = fixture();
    paired(
        state, [&] { benchmark::DoNotOptimize(f.store->leaderboardSections(f.now)); },
        [&] {
            std::unordered_map<uint64_t, int64_t> pages;
            sqlite3* db = f.floor->handle();
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, "SELECT student_id, book_id FROM loans WHERE returned_at IS NOT NULL", -1,
                               &statement, nullptr);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                int64_t pupil = sqlite3_column_int64(statement, 0);
                if (!f.current.contains(pupil)) continue;
                auto copy = f.copies.find(sqlite3_column_int64(statement, 1));
                if (copy == f.copies.end()) continue;
                auto [at, added] =
                    pages.try_emplace((uint64_t(pupil) << 32) | uint32_t(copy->second.title), copy->second.pages);
                if (!added) at->second = std::max(at->second, copy->second.pages);
            }
            sqlite3_finalize(statement);
            std::unordered_map<int64_t, int64_t> books;
            for (const auto& [key, n] : pages) ++books[int64_t(key >> 32)];
            std::vector<std::pair<int64_t, int64_t>> top(books.begin(), books.end());
            std::partial_sort(top.begin(), top.begin() + std::min<ptrdiff_t>(10, ptrdiff_t(top.size())), top.end(),
                              [](const auto& a, const auto& b) { return a.second > b.second; });
            benchmark::DoNotOptimize(top);
        });
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(3)->ComputeStatistics("min", minimum);
}

}  // namespace

BENCHMARK(bookOfTheWeek)->Apply(configure)->Iterations(20);
BENCHMARK(suggestionsOnePupil)->Apply(configure)->Iterations(20);
BENCHMARK(suggestionsAfterARating)->Apply(configure)->Iterations(2);
BENCHMARK(homeFeed)->Apply(configure)->Iterations(10);
BENCHMARK(leaderboardSections)->Apply(configure)->Iterations(3);
