// One keystroke in the Books search, drawn in a real window on Qt's offscreen platform, on a
// generated library (20,000 books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another
// number): the first letters of one title after another typed into the search field, timed from
// the key to the drawn window, on the library file, on it with the "Gold" reading level chosen, and
// over the real standalone server on a loopback port. Beside each, the true floor: plain SQL on one
// warm connection to the file giving the rows the list shows (the first 40 books matched, in the
// list's order, with their titles' copy counts and rating tallies). `mismatches` counts keystrokes
// whose list is not the floor's rows. Counters: p50/p99 of the key to the drawn window in ms, the
// floor's p50, the ratio at the median. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PageTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Books/BooksView.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
using bench::millisecondsSince;
using bench::percentile;

constexpr const char* password = "bench books password";
constexpr int keystrokes = 120;
constexpr int64_t shown = 40;

bench::ServedLibrary& served() {
    static bench::ServedLibrary made("books-screen", [](const bench::GeneratedLibrary& library) {
        LibraryStore setUp(library.path.string(), library.key);
        setUp.addStaff("books", "books", password, StaffRole::admin);
    });
    return made;
}

std::unique_ptr<desktop::AppModel> model(bool overServer) {
    bench::ServedLibrary& f = served();
    const Date now = Date::fromDatabase(f.library.now);
    auto m = std::make_unique<desktop::AppModel>(desktop::AppModel::Environment{
        .preferences = std::make_shared<platform::Preferences>(f.folder / "Preferences.json"),
        .dataFolder = f.folder,
        .now = [now] { return now; },
    });
    if (overServer) {
        auto remote = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(f.server->url));
        m->currentStaff = remote->signIn("books", password);
        m->store = remote;
    } else {
        m->store = std::make_shared<LibraryStore>(f.library.path.string(), f.library.key);
    }
    return m;
}

// The rows the list shows for `typed`, in its order, then their titles' copy counts and tallies.
std::vector<int64_t> floorRows(SQLiteDatabase& plain, const std::string& typed, const std::string& level) {
    std::string sql =
        "SELECT id, barcode, isbn, title, authors, reading_level, age_from, age_to, title_key, "
        "cover IS NOT NULL AS has_cover FROM books WHERE (title LIKE ?1 OR authors LIKE ?1 OR isbn LIKE ?1 OR "
        "barcode LIKE ?1 OR dewey LIKE ?1 OR reading_level LIKE ?1 OR id IN (SELECT v.record_id FROM custom_values v "
        "JOIN custom_fields f ON f.id = v.field_id WHERE f.entity = 'book' AND v.value LIKE ?1))";
    if (!level.empty()) sql += " AND instr(lower(reading_level), lower(?2)) > 0";
    sql += " ORDER BY title COLLATE NOCASE, id LIMIT " + std::to_string(shown);
    std::vector<SQLiteValue> values{SQLiteValue("%" + typed + "%")};
    if (!level.empty()) values.emplace_back(level);
    auto rows = plain.query(sql, values);
    std::vector<int64_t> ids;
    std::string marks;
    std::vector<SQLiteValue> keys;
    for (const auto& row : rows) {
        ids.push_back(row.int_("id"));
        marks += marks.empty() ? "?" : ",?";
        keys.emplace_back(row.string("title_key"));
    }
    if (!keys.empty()) {
        benchmark::DoNotOptimize(plain.query(
            "SELECT title_key, COUNT(*) AS n FROM books WHERE title_key IN (" + marks + ") GROUP BY title_key", keys));
        benchmark::DoNotOptimize(
            plain.query("SELECT title_key, rating, COUNT(*) AS n FROM book_ratings WHERE "
                        "title_key IN (" +
                            marks + ") GROUP BY title_key, rating",
                        keys));
    }
    return ids;
}

void keystroke(benchmark::State& state, bool overServer, const std::string& level) {
    bench::ServedLibrary& f = served();
    auto m = model(overServer);
    SQLiteDatabase plain(f.library.path.string(), f.library.key);
    // The first letters of one title after another: "h", "ho", "hol", "hole", then the next title.
    std::vector<std::string> titles;
    for (const auto& row : plain.query("SELECT title FROM books WHERE length(title) >= 4 ORDER BY id LIMIT 60"))
        titles.push_back(row.string("title").substr(0, 4));
    m->section = desktop::Section::books;
    m->bookLevelFilter = level;
    m->bookPage = shown;
    m->reloadBooks();
    ui::testing::TestWindow window([&] { return desktop::BooksView(*m); }, {1200, 900});
    window.update();
    window.focus("books.search");
    std::vector<double> timed, floor;
    int64_t mismatches = 0;
    size_t next = 0;
    for (auto _ : state) {
        const size_t letters = next % 4 + 1;
        const std::string& title = titles[(next / 4) % titles.size()];
        ++next;
        if (letters == 1) {
            window.replaceText("books.search", "");
            window.focus("books.search");
        }
        auto start = Clock::now();
        window.type(title.substr(letters - 1, 1));
        timed.push_back(millisecondsSince(start));

        start = Clock::now();
        std::vector<int64_t> rows = floorRows(plain, title.substr(0, letters), level);
        floor.push_back(millisecondsSince(start));
        std::vector<int64_t> listed;
        for (const Book& book : m->books.peek()) listed.push_back(book.id);
        if (listed != rows) ++mismatches;
    }
    state.counters["p50_ms"] = percentile(timed, 0.5);
    state.counters["p99_ms"] = percentile(timed, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    state.counters["mismatches"] = double(mismatches);
}

void onTheFile(benchmark::State& state) { keystroke(state, false, ""); }
void onTheFileByLevel(benchmark::State& state) { keystroke(state, false, "Gold"); }
void overTheServer(benchmark::State& state) { keystroke(state, true, ""); }

}  // namespace

BENCHMARK(onTheFile)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(onTheFileByLevel)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(overTheServer)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
