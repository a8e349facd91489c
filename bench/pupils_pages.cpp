// The pupils' pages against the real standalone server on a generated library (20,000 books,
// 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number), each request on one
// kept-alive connection as a browser makes it: GET /library, GET /library/search?q=a, and a
// borrow and give-back pair through POST /library/act, GET /library/leaders and a pupil's POST
// /library/me. Beside each, its true floor on a connection of the bench's own (bench/ReadingFloors.hpp):
// - the home page: the feed's counts (the week's and the last 90 days' loans by copy), the open
//   loans, the month's new titles grouped in C++, and every copy of those and of the titles lent
//   most (ranked once, as the store keeps them);
// - the search: the listing index walked in title order for the matching books (custom values
//   too) until 120 titles are met, grouped by title key in C++, every copy of those titles, the
//   reservations by title and the open loans;
// - the pair: what its two pages need, bare (see pairFloor);
// - the leaderboard: one C++ pass over the returns' pupil and copy ids;
// - the pupil's own page: the pupil by card, their loans with their copies and their ratings by
//   index, the settings and the goals, and the picks' floor (the pupil's titles marked, their
//   co-readers weighed, every unseen title on the shelf summed over its borrowers, the best six).
// The home page again just after a desk's lend or return over the JSON API, beside the page
// unchanged. And eight pupils at once on GET /library beside one alone and the home page's floor,
// in turns. The library is moved to today, as the server reads its week and months at its clock.
// Counters: p50/p99 in ms of both, their ratio at the median, the page's size.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <optional>
#include <regex>
#include <thread>
#include <unordered_map>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "ReadingFloors.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"
#include "WebServerProcess.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int rounds = 30;
constexpr const char* deskPassword = "bench desk password";

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<bench::WebServerProcess> server;
    int64_t bookID = 0;      // a title of one copy, on the shelf
    int64_t deskBookID = 0;  // another, lent and returned by a desk
    int64_t studentID = 0;
    std::string admissionNumber;
    // The floors' own connection to the file, opened once for every benchmark.
    std::unique_ptr<SQLiteDatabase> floor;
    std::unique_ptr<bench::ReadingFloors> floors;

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-pupils-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        // Made for today, as the server reads the week and the months at its own clock.
        bench::moveToNow(library);
        {
            LibraryStore store(library.path.string(), library.key);
            store.addStaff("desk", "Bench Desk", deskPassword, StaffRole::admin);
            store.updateSettings([](LibrarySettings& s) {
                s.studentsCanBorrow = true;
                s.studentsCanReturn = true;
                s.finesEnabled = false;
                s.readingJourney = true;
                s.studentRequests = true;
                s.leaderboard = LeaderboardMode::school;
                // Over the whole time, as the board's floor counts every return.
                s.leaderboardPeriod = LeaderboardPeriod::allTime;
            });
            for (const auto& listing : store.listings("", true, true, 5000)) {
                if (listing.copies == 1 && store.reservations(listing.book.id).empty()) {
                    bookID = listing.book.id;
                    break;
                }
            }
            for (const auto& number : library.admissionNumbers) {
                auto student = store.studentScanned(number);
                if (student && !student->leftAt && store.currentLoans(student->id).empty()) {
                    studentID = student->id;
                    admissionNumber = number;
                    break;
                }
            }
            for (const auto& listing : store.listings("", true, true, 5000)) {
                if (listing.copies == 1 && listing.book.id != bookID && store.reservations(listing.book.id).empty()) {
                    deskBookID = listing.book.id;
                    break;
                }
            }
            if (!bookID || !deskBookID || !studentID)
                throw std::runtime_error("no free book or pupil in the generated library");
            floor = std::make_unique<SQLiteDatabase>(library.path.string(), library.key);
            floors = std::make_unique<bench::ReadingFloors>(*floor, store.listings("", true, true, std::nullopt));
        }
        server = std::make_unique<bench::WebServerProcess>(folder, library);
    }
    ~Fixture() {
        floors.reset();
        floor.reset();
        server.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    int port() const { return std::stoi(server->url.substr(server->url.rfind(':') + 1)); }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

using bench::millisecondsSince;
using bench::percentile;

struct Timings {
    std::vector<double> timed, floor;
    int64_t failures = 0;
    size_t bytes = 0;

    void report(benchmark::State& state) const {
        state.counters["page_p50_ms"] = percentile(timed, 0.5);
        state.counters["page_p99_ms"] = percentile(timed, 0.99);
        state.counters["floor_p50_ms"] = percentile(floor, 0.5);
        state.counters["floor_p99_ms"] = percentile(floor, 0.99);
        state.counters["ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
        state.counters["page_kB"] = double(bytes) / 1000;
        bench::countFailures(state, failures);
    }
};

void pupilPage(benchmark::State& state, const std::string& path, const std::function<size_t()>& floor) {
    auto& f = fixture();
    Connection page(f.port());
    page.send("GET", "/library");
    Timings t;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            auto start = Clock::now();
            Answer shown = page.send("GET", path);
            t.timed.push_back(millisecondsSince(start));
            if (shown.status != 200) ++t.failures;
            t.bytes = shown.body.size();

            start = Clock::now();
            if (floor() == 0) ++t.failures;
            t.floor.push_back(millisecondsSince(start));
        }
    }
    t.report(state);
}

void BM_LibraryHome(benchmark::State& state) {
    pupilPage(state, "/library", [] { return fixture().floors->feed(Date::now().databaseValue()); });
}

size_t searchFloor(const std::string& typed, size_t limit) { return fixture().floors->search(typed, limit); }

void BM_LibrarySearch(benchmark::State& state) {
    pupilPage(state, "/library/search?q=a", [] { return searchFloor("a", 120); });
}

// What the pair's two pages need, read and written bare on the bench's own connection: for each,
// the settings, the pupil by card and the copy; the title's copies with their open loans and its
// queue, before the action and again after it for the card shown; inside the transaction the
// borrow's checks (the copy not out, not kept for another, the pupil's open loans against the
// limit), the loan's INSERT and the pupil's reservations of the title to fulfil; the give-back's
// open loan of the copy, its UPDATE and the title's next waiting reservation. Fines are off in
// this library, so their balance is not read. Returns the failures (0 or 1).
int64_t pairFloor(Fixture& f, int64_t now) {
    SQLiteDatabase& db = *f.floor;
    bench::ReadingFloors& floors = *f.floors;
    size_t bytes = 0;
    auto stepByKey = [&](const char* sql, const std::string& key) {
        sqlite3_stmt* statement = floors.prepare(sql);
        sqlite3_bind_text(statement, 1, key.c_str(), int(key.size()), SQLITE_STATIC);
        while (sqlite3_step(statement) == SQLITE_ROW) bytes += size_t(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
    };
    auto titleCard = [&](const std::string& key) {
        stepByKey(
            "SELECT books.id, loans.student_id, loans.due_at FROM books LEFT JOIN loans ON loans.book_id = "
            "books.id AND loans.returned_at IS NULL WHERE books.title_key = ?",
            key);
        stepByKey(
            "SELECT count(*) FROM reservations JOIN books ON books.id = reservations.book_id WHERE "
            "books.title_key = ? AND reservations.state IN ('waiting','ready')",
            key);
    };
    auto opening = [&] {
        bytes += floors.stepAll("SELECT key, value FROM settings");
        auto pupil = db.query("SELECT id, first_name, left_at FROM students WHERE admission_number = ? COLLATE NOCASE",
                              {f.admissionNumber});
        auto book = db.query("SELECT title, authors, subjects, title_key FROM books WHERE id = ?", {f.bookID});
        if (pupil.empty() || book.empty()) return std::string();
        std::string key = book.front().string("title_key");
        titleCard(key);
        return key;
    };

    const std::string key = opening();
    if (key.empty()) return 1;
    db.transaction([&] {
        bytes += floors.stepAll("SELECT student_id FROM loans WHERE book_id = ? AND returned_at IS NULL", {f.bookID});
        bytes +=
            floors.stepAll("SELECT id, student_id FROM reservations WHERE book_id = ? AND state = 'ready'", {f.bookID});
        // The pupil's open loans through the open-loan index: a few hundred entries, where the
        // pupil's own index leads to every loan they ever had.
        bytes +=
            floors.stepAll("SELECT count(*) FROM loans WHERE returned_at IS NULL AND +student_id = ?", {f.studentID});
        db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?,?,?,?)",
                 {f.bookID, f.studentID, now, now + 14 * bench::ReadingFloors::day});
        db.query(
            "SELECT reservations.id FROM reservations JOIN books ON books.id = reservations.book_id WHERE "
            "reservations.student_id = ? AND reservations.state IN ('waiting','ready') AND books.title_key = ?",
            {f.studentID, key});
    });
    titleCard(key);

    if (opening().empty()) return 1;
    db.transaction([&] {
        bytes +=
            floors.stepAll("SELECT id, student_id FROM loans WHERE book_id = ? AND returned_at IS NULL", {f.bookID});
        db.query("UPDATE loans SET returned_at = ? WHERE book_id = ? AND returned_at IS NULL", {now, f.bookID});
        db.query(
            "SELECT reservations.id FROM reservations JOIN books ON books.id = reservations.book_id WHERE "
            "reservations.state = 'waiting' AND books.title_key = ? ORDER BY reservations.id LIMIT 1",
            {key});
    });
    titleCard(key);
    benchmark::DoNotOptimize(bytes);
    return 0;
}

// The home page just after a desk's lend, and just after its return, each made over the JSON API
// as a desk makes it (untimed), beside the same page asked again with nothing changed and the
// page's true floor, in the same rounds. `changed_…`: the page after a change; `unchanged_…`: the
// page asked again at once; `ratio_unchanged_p50`: the one's median over the other's.
void BM_LibraryHomeAfterADesk(benchmark::State& state) {
    auto& f = fixture();
    Connection page(f.port());
    page.send("GET", "/library");
    auto backend = std::make_shared<HTTPRemoteBackend>(f.server->url);
    backend->login("desk", deskPassword);
    LibraryStore desk(backend);
    std::vector<double> changed, unchanged, floor;
    int64_t failures = 0;
    size_t bytes = 0;
    auto shown = [&](std::vector<double>& into) {
        auto start = Clock::now();
        Answer home = page.send("GET", "/library");
        into.push_back(millisecondsSince(start));
        if (home.status != 200) ++failures;
        bytes = home.body.size();
    };
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            try {
                if (i % 2 == 0)
                    desk.checkOut(f.deskBookID, f.studentID,
                                  {.overrideLimit = true,
                                   .overrideReservation = true,
                                   .overrideFines = true,
                                   .overrideLevel = true},
                                  Date::now());
                else
                    desk.checkIn(f.deskBookID, false, Date::now());
            } catch (const std::exception&) {
                ++failures;
            }
            shown(changed);
            shown(unchanged);
            auto start = Clock::now();
            if (f.floors->feed(Date::now().databaseValue()) == 0) ++failures;
            floor.push_back(millisecondsSince(start));
        }
    }
    state.counters["changed_p50_ms"] = percentile(changed, 0.5);
    state.counters["changed_p99_ms"] = percentile(changed, 0.99);
    state.counters["unchanged_p50_ms"] = percentile(unchanged, 0.5);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["ratio_unchanged_p50"] = percentile(changed, 0.5) / std::max(percentile(unchanged, 0.5), 1e-9);
    state.counters["ratio_p50"] = percentile(changed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    state.counters["page_kB"] = double(bytes) / 1000;
    bench::countFailures(state, failures);
}

// One pair is a borrow and a give back, each one POST answered with its result page.
void BM_LibraryBorrowAndGiveBack(benchmark::State& state) {
    auto& f = fixture();
    Connection page(f.port());
    Answer form = page.send("GET", "/library/book/" + std::to_string(f.bookID) + "?do=borrow");
    std::smatch m;
    if (!std::regex_search(form.body, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\"")))
        throw std::runtime_error("no form token on the book page");
    const std::string csrf = m[1];
    const std::string id = std::to_string(f.bookID);
    Timings t;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            auto start = Clock::now();
            for (const char* action : {"borrow", "giveBack"}) {
                Answer done = page.send("POST", "/library/act",
                                        "_csrf=" + csrf + "&id=" + id + "&do=" + action +
                                            "&student=" + bench::formValue(f.admissionNumber));
                if (done.status != 200 || done.body.find("All done!") == std::string::npos) ++t.failures;
                t.bytes = done.body.size();
            }
            t.timed.push_back(millisecondsSince(start));

            start = Clock::now();
            t.failures += pairFloor(f, Date::now().databaseValue());
            t.floor.push_back(millisecondsSince(start));
        }
    }
    t.report(state);
}

void BM_LibraryLeaders(benchmark::State& state) {
    pupilPage(state, "/library/leaders", [] { return fixture().floors->leaderboard(); });
}

// A pupil's own page, asked for by typing the ID.
void BM_LibraryMyReading(benchmark::State& state) {
    auto& f = fixture();
    Connection page(f.port());
    Answer form = page.send("GET", "/library/me");
    std::smatch m;
    if (!std::regex_search(form.body, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\"")))
        throw std::runtime_error("no form token on the reading page");
    const std::string body = "_csrf=" + m[1].str() + "&student=" + bench::formValue(f.admissionNumber);
    bench::ReadingFloors& floors = *f.floors;
    Timings t;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            auto start = Clock::now();
            Answer shown = page.send("POST", "/library/me", body);
            t.timed.push_back(millisecondsSince(start));
            if (shown.status != 200 || shown.body.find("My stickers") == std::string::npos) ++t.failures;
            t.bytes = shown.body.size();

            start = Clock::now();
            auto pupil = f.floor->query("SELECT id FROM students WHERE admission_number = ? COLLATE NOCASE",
                                        {f.admissionNumber});
            if (pupil.empty()) ++t.failures;
            const int64_t id = pupil.empty() ? 0 : pupil.front().int_("id");
            size_t bytes = floors.stepAll("SELECT key, value FROM settings");
            bytes += floors.stepAll(
                "SELECT loans.id, loans.loaned_at, loans.returned_at, books.title, books.authors, books.subjects, "
                "books.dewey, books.page_count, books.title_key FROM loans JOIN books ON books.id = loans.book_id "
                "WHERE loans.student_id = ?",
                {id});
            bytes += floors.stepAll("SELECT title_key, rating FROM book_ratings WHERE student_id = ?", {id});
            bytes += floors.stepAll("SELECT * FROM reading_goals");
            benchmark::DoNotOptimize(bytes + floors.suggestionWithCoReaders(id));
            t.floor.push_back(millisecondsSince(start));
        }
    }
    t.report(state);
}

// Eight pupils at once on GET /library, each on a kept-alive connection of their own (as wrk -c8),
// beside one pupil alone on the same page and the page's true floor, in turns in the same run: a
// round alone, a round of the floor, then a round of the eight. `ratio_p99`: the eight's p99 over
// one pupil alone's p50; `first_round_p99_ms`: the run's first round of eight, which with a second
// is left out of the figures otherwise.
void BM_EightPupilsAtOnce(benchmark::State& state) {
    auto& f = fixture();
    constexpr int pupils = 8, each = 20;
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < pupils; ++i) {
        connections.push_back(std::make_unique<Connection>(f.port()));
        connections.back()->send("GET", "/library");
    }
    std::vector<double> alone, together, floor;
    std::atomic<int64_t> failures = 0;
    auto eightAtOnce = [&] {
        std::vector<std::vector<double>> times(pupils);
        std::latch ready(pupils);
        std::vector<std::thread> threads;
        for (int p = 0; p < pupils; ++p) {
            threads.emplace_back([&, p] {
                ready.arrive_and_wait();
                for (int i = 0; i < each; ++i) {
                    auto start = Clock::now();
                    if (connections[size_t(p)]->send("GET", "/library").status != 200) ++failures;
                    times[size_t(p)].push_back(millisecondsSince(start));
                }
            });
        }
        for (auto& thread : threads) thread.join();
        std::vector<double> all;
        for (const auto& one : times) all.insert(all.end(), one.begin(), one.end());
        return all;
    };
    // The first round opens the server's further readers and fills their kept reads, as the
    // morning's first class does: timed apart, once a run.
    static std::optional<double> firstRound;
    if (!firstRound) {
        firstRound = percentile(eightAtOnce(), 0.99);
        eightAtOnce();
    }
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < each; ++i) {
                auto start = Clock::now();
                if (connections[0]->send("GET", "/library").status != 200) ++failures;
                alone.push_back(millisecondsSince(start));
            }
            for (int i = 0; i < each; ++i) {
                auto start = Clock::now();
                if (fixture().floors->feed(Date::now().databaseValue()) == 0) ++failures;
                floor.push_back(millisecondsSince(start));
            }
            std::vector<double> all = eightAtOnce();
            together.insert(together.end(), all.begin(), all.end());
        }
    }
    state.counters["first_round_p99_ms"] = *firstRound;
    state.counters["alone_p50_ms"] = percentile(alone, 0.5);
    state.counters["alone_p99_ms"] = percentile(alone, 0.99);
    state.counters["eight_p50_ms"] = percentile(together, 0.5);
    state.counters["eight_p99_ms"] = percentile(together, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["ratio_p99"] = percentile(together, 0.99) / std::max(percentile(alone, 0.5), 1e-9);
    bench::countFailures(state, failures);
}

BENCHMARK(BM_LibraryHome)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LibraryHomeAfterADesk)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LibrarySearch)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LibraryBorrowAndGiveBack)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LibraryLeaders)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LibraryMyReading)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_EightPupilsAtOnce)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
