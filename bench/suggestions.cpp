// Book suggestions for a whole school's summary run on a generated library (bench/LibraryGenerator:
// 1,500 pupils, 150,000 loans, 20,000 books) with ratings on a fifth of the returned loans.
//
// - wholeSchool: suggestionsFor every pupil, three picks each, the library read once for them all.
// - wholeSchoolFloor: the same reads as bare statements (books, loans, ratings) and the store's
//   shelf listing, then for each pupil one pass over the shelf's titles that only looks each up in
//   a mark of the pupil's own titles: what any run that scores every title for every pupil costs
//   before it scores anything.
// - onePupilAtATime: suggestions() for 15 pupils, each reading the whole library again, as a run
//   of single calls would; its counter per_school_s is the time for 1,500 such calls.
// Each is run three times (min and median reported by --benchmark_repetitions, set below).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "LibraryGenerator.hpp"
#include "ReadingFloors.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;

struct Fixture {
    std::filesystem::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<SQLiteDatabase> floorConnection;
    std::vector<int64_t> pupils;

    Fixture() {
        folder = std::filesystem::temp_directory_path() / ("vv-bench-suggestions-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        library = bench::generateLibrary(folder / "Library.sqlite", {});
        floorConnection = std::make_unique<SQLiteDatabase>(library.path.string(), library.key);
        floorConnection->execute(
            "INSERT OR IGNORE INTO book_ratings(book_id, student_id, title_key, rating, rated_at) "
            "SELECT loans.book_id, loans.student_id, books.title_key, 1 + loans.id % 3, loans.returned_at "
            "FROM loans JOIN books ON books.id = loans.book_id "
            "WHERE loans.returned_at IS NOT NULL AND loans.id % 5 = 0");
        store = std::make_unique<LibraryStore>(library.path.string(), library.key);
        for (const auto& row : floorConnection->query("SELECT id FROM students WHERE left_at IS NULL ORDER BY id"))
            pupils.push_back(row.int_("id"));
    }
    ~Fixture() {
        store.reset();
        floorConnection.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Date now() const { return Date::fromDatabase(library.now); }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

size_t stepAll(const char* sql) { return bench::stepAll(*fixture().floorConnection, sql); }

void wholeSchool(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.store->suggestionsFor(f.pupils, 3, f.now()));
    state.counters["pupils"] = double(f.pupils.size());
}

void wholeSchoolFloor(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        size_t bytes = stepAll("SELECT id, title_key, title, authors, subjects, dewey, reading_level FROM books");
        bytes += stepAll("SELECT student_id, book_id, loaned_at FROM loans");
        bytes += stepAll("SELECT student_id, title_key, rating, rated_at FROM book_ratings");
        auto shelf = f.store->listings("", true, true, std::nullopt);
        // Each pupil's titles, then one look at every title on the shelf per pupil.
        std::unordered_map<std::string, int32_t> titleIndex;
        std::vector<int32_t> shelfTitles;
        for (const auto& listing : shelf)
            shelfTitles.push_back(
                titleIndex.try_emplace(listing.book.titleKey(), int32_t(titleIndex.size())).first->second);
        std::unordered_map<int64_t, std::vector<int32_t>> titlesOf;
        for (const auto& row : f.floorConnection->query(
                 "SELECT loans.student_id, books.title_key FROM loans JOIN books ON books.id = loans.book_id")) {
            auto found = titleIndex.find(row.string("title_key"));
            if (found != titleIndex.end()) titlesOf[row.int_("student_id")].push_back(found->second);
        }
        size_t unseen = 0;
        std::vector<char> seen(titleIndex.size());
        for (int64_t pupil : f.pupils) {
            std::fill(seen.begin(), seen.end(), 0);
            for (int32_t t : titlesOf[pupil]) seen[size_t(t)] = 1;
            for (int32_t t : shelfTitles) unseen += !seen[size_t(t)];
        }
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(unseen);
    }
}

void onePupilAtATime(benchmark::State& state) {
    auto& f = fixture();
    constexpr size_t sample = 15;
    for (auto _ : state)
        for (size_t i = 0; i < sample; ++i)
            benchmark::DoNotOptimize(f.store->suggestions(f.pupils[(i * 97) % f.pupils.size()], 3, f.now()));
    state.counters["per_school_s"] =
        benchmark::Counter(double(sample) / double(f.pupils.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ComputeStatistics("min", minimum);
}

}  // namespace

BENCHMARK(wholeSchool)->Apply(configure);
BENCHMARK(wholeSchoolFloor)->Apply(configure);
BENCHMARK(onePupilAtATime)->Apply(configure);
