// Settings › Home of the real standalone server on a generated library (20,000 books, 1,500
// students, 150,000 loans; VV_BENCH_LOANS for another number), on one kept-alive connection as a
// browser holds it: the page (GET /settings/home), and a save of its automatic lists (POST
// /settings/home/auto and the page it sends the browser back to). Beside each, the true floor on a
// connection of the bench's own to a copy of the file: the settings, the news, the reading lists with their books, each
// automatic list's count of titles (the loved titles and the short ones counted in SQL, every
// title's genres judged once by its first copy) and, for the save, the setting's upsert; the
// floor's counts are checked against the page's once, outside the timing. Counters: page and floor
// p50/p99 in ms, their ratio at the median, the page's size. --benchmark_repetitions=3 for min and
// median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <regex>
#include <unordered_set>

#include "PageTimings.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Reading/BookRating.hpp"
#include "VevuvezKit/Reading/HomeFeed.hpp"
#include "VevuvezKit/Reading/ReadingGenre.hpp"
#include "WebConnection.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 10;

bench::ServedLibrary& fixture() {
    static bench::ServedLibrary made("settings-home");
    return made;
}

// What the page shows, read bare; each automatic list's count of titles, as the page gives it.
std::vector<int64_t> homeFloor(SQLiteDatabase& db) {
    size_t read = 0;
    for (const auto& row : db.query("SELECT key, value FROM settings")) read += row.string("value").size();
    for (const auto& row :
         db.query("SELECT id, title, body, posted_at, expires_at FROM library_news ORDER BY posted_at DESC"))
        read += row.string("title").size();
    for (const auto& row :
         db.query("SELECT l.id, l.name, l.details, l.audience, e.title_key, "
                  "(SELECT title || authors FROM books WHERE title_key = e.title_key ORDER BY id LIMIT 1) AS shown "
                  "FROM reading_lists l LEFT JOIN reading_list_books e ON e.list_id = l.id ORDER BY l.id, e.position"))
        read += row.string("shown").size();
    benchmark::DoNotOptimize(read);

    const int64_t most = AutoListOption::countedUpTo;
    std::vector<int64_t> counts;
    counts.push_back(db.query("SELECT COUNT(*) AS n FROM (SELECT DISTINCT title_key FROM book_ratings WHERE "
                              "rating = ? LIMIT ?)",
                              {rawValue(BookRating::loved), most})
                         .front()
                         .int_("n"));
    counts.push_back(db.query("SELECT COUNT(*) AS n FROM (SELECT title_key FROM books WHERE page_count BETWEEN 1 "
                              "AND 120 GROUP BY title_key LIMIT ?)",
                              {most})
                         .front()
                         .int_("n"));
    std::vector<int64_t> byGenre(allCases<ReadingGenre>().size());
    std::unordered_set<std::string> seen;
    db.forEachRow("SELECT title_key, title, subjects, dewey FROM books ORDER BY id", {},
                  [&](const SQLiteDatabase::RowView& row) {
                      if (!seen.insert(row.text(0)).second) return;
                      Book first{.title = row.text(1), .dewey = row.text(3), .subjects = row.text(2)};
                      for (ReadingGenre genre : genres(first)) ++byGenre[size_t(genre)];
                  });
    for (int64_t n : byGenre) counts.push_back(std::min(n, most));
    return counts;
}

// The counts the page shows, in its order ("Animals (37)"), with the lists it leaves out as none.
std::vector<int64_t> shownCounts(const std::string& page, const std::vector<int64_t>& floor) {
    std::vector<int64_t> shown;
    size_t at = 0;
    for (const auto& id : AutoListOption::candidates()) {
        std::smatch m;
        std::string body = page.substr(at);
        std::regex option("name=\"auto-" + id + "\" value=\"1\"[^>]*> [^<]* \\(([0-9]+)\\)");
        if (std::regex_search(body, m, option)) {
            shown.push_back(std::stoll(m[1]));
        } else {
            shown.push_back(-1);
        }
    }
    // A list with fewer than three titles is left off the page.
    std::vector<int64_t> expected;
    for (int64_t n : floor) expected.push_back(n < 3 ? -1 : n);
    return shown == expected ? std::vector<int64_t>{} : shown;
}

std::string csrfOf(const std::string& page) {
    std::smatch m;
    return std::regex_search(page, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\"")) ? m[1].str() : "";
}

void homePage(benchmark::State& state, bool save) {
    auto& f = fixture();
    Connection browser(f.port());
    Answer first = browser.send("GET", "/settings/home");
    // On a copy, so that the floor's writes move none of the server's kept state.
    const auto copy = f.folder / (save ? "floor-save.sqlite" : "floor-page.sqlite");
    std::filesystem::copy_file(f.library.path, copy, std::filesystem::copy_options::overwrite_existing);
    SQLiteDatabase db(copy.string(), f.library.key);
    int64_t failures = first.status == 200 ? 0 : 1;
    if (auto wrong = shownCounts(first.body, homeFloor(db)); !wrong.empty()) {
        state.SkipWithError("the floor's counts are not the page's");
        return;
    }
    const std::string form = "_csrf=" + csrfOf(first.body) + "&auto-loved=1&auto-short=1";
    std::vector<double> timed, floor;
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            auto start = Clock::now();
            if (save) {
                Answer saved = browser.send("POST", "/settings/home/auto", form);
                if (saved.status != 303) ++failures;
            }
            Answer shown = browser.send("GET", "/settings/home");
            timed.push_back(bench::millisecondsSince(start));
            if (shown.status != 200) ++failures;
            bytes = shown.body.size();

            start = Clock::now();
            if (save) {
                db.query(
                    "INSERT INTO settings(key, value) VALUES('autoReadingLists', ?) ON CONFLICT(key) DO "
                    "UPDATE SET value = excluded.value",
                    {std::string(i % 2 ? "loved,short" : "short,loved")});
            }
            benchmark::DoNotOptimize(homeFloor(db));
            floor.push_back(bench::millisecondsSince(start));
        }
    }
    bench::pageBesideFloor(state, timed, floor, bytes, failures);
}

void BM_SettingsHomePage(benchmark::State& state) { homePage(state, false); }
void BM_SettingsHomeSave(benchmark::State& state) { homePage(state, true); }
BENCHMARK(BM_SettingsHomePage)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SettingsHomeSave)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
