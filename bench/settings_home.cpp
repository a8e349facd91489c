// Settings › Home of the real standalone server on a generated library (20,000 books, 1,500
// students, 150,000 loans; VV_BENCH_LOANS for another number), on one kept-alive connection as a
// browser holds it: the page (GET /settings/home); a save of its automatic lists that are on
// already (POST /settings/home/auto and the page it sends the browser back to); and a save that
// ticks a list not on yet, the largest genre list (`BM_SettingsHomeTick`: before each, untimed, a
// save that turns it off). Beside each, the true floor on a connection of the bench's own to a copy
// of the file: the settings, the news, the reading lists with their books, and each automatic
// list's count of titles (the loved titles and the short ones counted in SQL, every title's genres
// judged once by its first copy), the counts kept while the file's change count stays and worked
// out again when it moves, as the page may keep them; for a save, the setting's upsert as well. The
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

// Each automatic list's count of titles, as the page gives it.
std::vector<int64_t> listCounts(SQLiteDatabase& db);

// What the page shows, read bare; the lists' counts kept while the file's change count stays (the
// floor's own upsert of the setting doesn't move it, and changes nothing they are made from).
struct HomeFloor {
    SQLiteDatabase& db;
    std::optional<std::pair<int64_t, std::vector<int64_t>>> kept;

    std::vector<int64_t> operator()() {
        const int64_t version = db.query("PRAGMA data_version").front().int_("data_version");
        if (!kept || kept->first != version) kept.emplace(version, listCounts(db));
        size_t read = 0;
        for (const auto& row : db.query("SELECT key, value FROM settings")) read += row.string("value").size();
        for (const auto& row :
             db.query("SELECT id, title, body, posted_at, expires_at FROM library_news ORDER BY posted_at DESC"))
            read += row.string("title").size();
        for (const auto& row : db.query(
                 "SELECT l.id, l.name, l.details, l.audience, e.title_key, "
                 "(SELECT title || authors FROM books WHERE title_key = e.title_key ORDER BY id LIMIT 1) AS shown "
                 "FROM reading_lists l LEFT JOIN reading_list_books e ON e.list_id = l.id ORDER BY l.id, e.position"))
            read += row.string("shown").size();
        benchmark::DoNotOptimize(read);
        return kept->second;
    }
};

std::vector<int64_t> listCounts(SQLiteDatabase& db) {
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

// The genre list with the most titles, and the other lists' form fields that are on throughout.
std::string largestGenre(const std::vector<int64_t>& counts) {
    const auto ids = AutoListOption::candidates();
    size_t best = 2;
    for (size_t i = 2; i < counts.size(); ++i)
        if (counts[i] > counts[best]) best = i;
    return ids[best];
}

enum class Save { none, listsOn, tickingOne };

void homePage(benchmark::State& state, Save save) {
    auto& f = fixture();
    Connection browser(f.port());
    Answer first = browser.send("GET", "/settings/home");
    // On a copy, so that the floor's writes move none of the server's kept state.
    const auto copy = f.folder / ("floor-" + std::to_string(int(save)) + ".sqlite");
    std::filesystem::copy_file(f.library.path, copy, std::filesystem::copy_options::overwrite_existing);
    SQLiteDatabase db(copy.string(), f.library.key);
    HomeFloor homeFloor{db};
    int64_t failures = first.status == 200 ? 0 : 1;
    const std::vector<int64_t> counts = homeFloor();
    if (auto wrong = shownCounts(first.body, counts); !wrong.empty()) {
        state.SkipWithError("the floor's counts are not the page's");
        return;
    }
    const std::string csrf = "_csrf=" + csrfOf(first.body);
    const std::string genre = largestGenre(counts);
    const std::string onAlready = csrf + "&auto-loved=1&auto-short=1",
                      ticking = csrf + "&auto-short=1&auto-" + genre + "=1", untick = csrf + "&auto-short=1";
    auto upsert = [&](const std::string& value) {
        db.query(
            "INSERT INTO settings(key, value) VALUES('autoReadingLists', ?) ON CONFLICT(key) DO UPDATE SET value = "
            "excluded.value",
            {value});
    };
    std::vector<double> timed, floor;
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            if (save == Save::tickingOne) {
                if (browser.send("POST", "/settings/home/auto", untick).status != 303) ++failures;
                upsert("short");
            }
            auto start = Clock::now();
            if (save != Save::none) {
                Answer saved = browser.send("POST", "/settings/home/auto", save == Save::listsOn ? onAlready : ticking);
                if (saved.status != 303) ++failures;
            }
            Answer shown = browser.send("GET", "/settings/home");
            timed.push_back(bench::millisecondsSince(start));
            if (shown.status != 200) ++failures;
            if (save == Save::tickingOne &&
                shown.body.find("name=\"auto-" + genre + "\" value=\"1\" checked") == std::string::npos)
                ++failures;
            bytes = shown.body.size();

            start = Clock::now();
            if (save == Save::listsOn) upsert(i % 2 ? "loved,short" : "short,loved");
            if (save == Save::tickingOne) upsert("short," + genre);
            benchmark::DoNotOptimize(homeFloor());
            floor.push_back(bench::millisecondsSince(start));
        }
    }
    bench::pageBesideFloor(state, timed, floor, bytes, failures);
}

void BM_SettingsHomePage(benchmark::State& state) { homePage(state, Save::none); }
void BM_SettingsHomeSave(benchmark::State& state) { homePage(state, Save::listsOn); }
void BM_SettingsHomeTick(benchmark::State& state) { homePage(state, Save::tickingOne); }
BENCHMARK(BM_SettingsHomePage)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SettingsHomeSave)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SettingsHomeTick)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
