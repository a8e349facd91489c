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
    int64_t otherStudentID = 0;            // a second current pupil, for the desk's lends and reservations
    std::vector<std::string> eightPupils;  // current pupils' admission numbers, for eight at once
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
            for (const auto& number : library.admissionNumbers) {
                auto student = store.studentScanned(number);
                if (!student || student->leftAt) continue;
                if (student->id != studentID && !otherStudentID) otherStudentID = student->id;
                if (eightPupils.size() < 8) eightPupils.push_back(number);
            }
            for (const auto& listing : store.listings("", true, true, 5000)) {
                if (listing.copies == 1 && listing.book.id != bookID && store.reservations(listing.book.id).empty()) {
                    deskBookID = listing.book.id;
                    break;
                }
            }
            if (!bookID || !deskBookID || !studentID || !otherStudentID || eightPupils.size() < 8)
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

bool myReadingFloor(Fixture& f, const std::string& admissionNumber) { return f.floors->myReading(admissionNumber); }

// A connection with its session's form token, and the body of My reading's form for a pupil.
struct MyReadingForm {
    std::unique_ptr<Connection> page;
    std::string csrf;
    explicit MyReadingForm(Fixture& f) : page(std::make_unique<Connection>(f.port())) {
        Answer form = page->send("GET", "/library/me");
        std::smatch m;
        if (!std::regex_search(form.body, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\"")))
            throw std::runtime_error("no form token on the reading page");
        csrf = m[1].str();
    }
    // The page's time in ms, or a negative number when it failed.
    double shown(const std::string& admissionNumber, size_t* bytes = nullptr) {
        auto start = Clock::now();
        Answer shown =
            page->send("POST", "/library/me", "_csrf=" + csrf + "&student=" + bench::formValue(admissionNumber));
        const double ms = millisecondsSince(start);
        if (bytes) *bytes = shown.body.size();
        return shown.status == 200 && shown.body.find("My stickers") != std::string::npos ? ms : -1;
    }
};

// The desk's store over the JSON API, signed in.
std::unique_ptr<LibraryStore> deskStore(Fixture& f) {
    auto backend = std::make_shared<HTTPRemoteBackend>(f.server->url);
    backend->login("desk", deskPassword);
    return std::make_unique<LibraryStore>(backend);
}

constexpr LibraryStore::LendingOverrides everyOverride{
    .overrideLimit = true, .overrideReservation = true, .overrideFines = true, .overrideLevel = true};

// My reading just after a desk's renewal (0) or reservation (1, cancelled in the next round) over
// the JSON API, beside the same page asked again at once and its true floor, in the same rounds:
// `changed_…` the page after the change, `unchanged_…` asked again, `ratio_unchanged_p50` the one's
// median over the other's.
void BM_MyReadingAfterAChange(benchmark::State& state) {
    auto& f = fixture();
    const bool reserving = state.range(0) == 1;
    MyReadingForm form(f);
    auto desk = deskStore(f);
    const Loan loan = desk->checkOut(f.deskBookID, f.studentID, everyOverride, Date::now());
    std::vector<double> changed, unchanged, floor;
    int64_t failures = 0;
    int64_t reservation = 0;  // the one waiting, 0 for none
    auto timed = [&](std::vector<double>& into) {
        const double ms = form.shown(f.admissionNumber);
        if (ms < 0) ++failures;
        into.push_back(std::max(ms, 0.0));
    };
    form.shown(f.admissionNumber);
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            try {
                if (!reserving) {
                    desk->renew(loan.id, Date::now());
                } else if (reservation != 0) {
                    desk->cancelReservation(std::exchange(reservation, 0), Date::now());
                } else {
                    reservation = desk->reserve(f.deskBookID, f.otherStudentID, Date::now()).id;
                }
            } catch (const std::exception&) {
                ++failures;
            }
            timed(changed);
            timed(unchanged);
            auto start = Clock::now();
            if (!myReadingFloor(f, f.admissionNumber)) ++failures;
            floor.push_back(millisecondsSince(start));
        }
    }
    try {
        if (reservation != 0) desk->cancelReservation(reservation, Date::now());
        desk->checkIn(f.deskBookID, false, Date::now());
    } catch (const std::exception&) {
        ++failures;
    }
    state.counters["changed_p50_ms"] = percentile(changed, 0.5);
    state.counters["changed_p99_ms"] = percentile(changed, 0.99);
    state.counters["unchanged_p50_ms"] = percentile(unchanged, 0.5);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["ratio_unchanged_p50"] = percentile(changed, 0.5) / std::max(percentile(unchanged, 0.5), 1e-9);
    state.counters["ratio_p50"] = percentile(changed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    bench::countFailures(state, failures);
}

// A desk's lend over the JSON API sent while a pupil's My reading is being made just after a
// renewal, beside the same lend alone and the lend's true floor, in the same rounds; each lend is
// given back untimed. `during_…` the lend beside the page, `alone_…` the lend alone,
// `ratio_alone_p50` the one's median over the other's. The floor: the copy and pupil looked up,
// the copy's open loan and held reservation, the pupil's open loans, and the loan's INSERT with
// its activity row in one transaction, on a copy of the file (so that no other connection's
// commit reaches the server's readers), then closed untimed.
void BM_DeskLendDuringMyReading(benchmark::State& state) {
    auto& f = fixture();
    MyReadingForm form(f);
    auto desk = deskStore(f);
    const Loan renewed = desk->checkOut(f.deskBookID, f.studentID, everyOverride, Date::now());
    const fs::path copy = f.folder / "LendFloor.sqlite";
    {
        // No checkpoint first: the log restarted by this other process looks to the server's readers
        // like another program's change, and they would build their suggestion engine again.
        std::error_code ignored;
        fs::remove(copy, ignored);
        f.floor->query("VACUUM INTO ?", {copy.string()});
    }
    SQLiteDatabase floorCopy(copy.string(), f.library.key);
    std::vector<double> during, alone, floor, pages;
    std::atomic<int64_t> failures = 0;
    auto lend = [&](std::vector<double>& into) {
        auto start = Clock::now();
        try {
            desk->checkOut(f.bookID, f.otherStudentID, everyOverride, Date::now());
        } catch (const std::exception&) {
            ++failures;
        }
        into.push_back(millisecondsSince(start));
    };
    auto giveBack = [&] {
        try {
            desk->checkIn(f.bookID, false, Date::now());
        } catch (const std::exception&) {
            ++failures;
        }
    };
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            try {
                desk->renew(renewed.id, Date::now());
            } catch (const std::exception&) {
                ++failures;
            }
            std::latch sent(1);
            std::thread pupil([&] {
                sent.count_down();
                const double ms = form.shown(f.admissionNumber);
                if (ms < 0) ++failures;
                pages.push_back(std::max(ms, 0.0));
            });
            sent.wait();
            std::this_thread::sleep_for(std::chrono::microseconds(500));  // the page's request on its way
            lend(during);
            pupil.join();
            giveBack();

            lend(alone);
            giveBack();

            auto start = Clock::now();
            const double now = Date::now().databaseValue();
            bench::lendFloor(floorCopy, f.bookID, f.otherStudentID, now);
            floor.push_back(millisecondsSince(start));
            floorCopy.query("UPDATE loans SET returned_at = ? WHERE book_id = ? AND returned_at IS NULL",
                            {now, f.bookID});
        }
    }
    try {
        desk->checkIn(f.deskBookID, false, Date::now());
    } catch (const std::exception&) {
        ++failures;
    }
    state.counters["during_p50_ms"] = percentile(during, 0.5);
    state.counters["during_p99_ms"] = percentile(during, 0.99);
    state.counters["alone_p50_ms"] = percentile(alone, 0.5);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["page_p50_ms"] = percentile(pages, 0.5);
    state.counters["ratio_alone_p50"] = percentile(during, 0.5) / std::max(percentile(alone, 0.5), 1e-9);
    state.counters["ratio_p50"] = percentile(during, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    bench::countFailures(state, failures);
}

// Eight pupils at once on My reading, each on a kept-alive connection of their own, beside one
// pupil alone and the page's true floor, in turns: `ratio_p99` the eight's p99 over one alone's p50.
// The floor is run eight at once too, each on a connection of its own (`floor_eight_p99_ms`,
// `floor_ratio_p99` its p99 over its one alone's p50): what the computer itself gives eight at once.
void BM_EightOnMyReading(benchmark::State& state) {
    auto& f = fixture();
    constexpr int pupils = 8, each = 10;
    std::vector<std::unique_ptr<MyReadingForm>> forms;
    std::vector<std::unique_ptr<SQLiteDatabase>> floorConnections;
    for (int i = 0; i < pupils; ++i) {
        forms.push_back(std::make_unique<MyReadingForm>(f));
        forms.back()->shown(f.eightPupils[size_t(i)]);
        floorConnections.push_back(std::make_unique<SQLiteDatabase>(f.library.path.string(), f.library.key));
        f.floors->myReading(f.eightPupils[size_t(i)], floorConnections.back().get());
    }
    std::vector<double> alone, together, floor, floorTogether;
    std::atomic<int64_t> failures = 0;
    auto eightAtOnce = [&](const std::function<double(int)>& one, std::vector<double>& into) {
        std::vector<std::vector<double>> times(pupils);
        std::latch ready(pupils);
        std::vector<std::thread> threads;
        for (int p = 0; p < pupils; ++p) {
            threads.emplace_back([&, p] {
                ready.arrive_and_wait();
                for (int i = 0; i < each; ++i) {
                    const double ms = one(p);
                    if (ms < 0) ++failures;
                    times[size_t(p)].push_back(std::max(ms, 0.0));
                }
            });
        }
        for (auto& thread : threads) thread.join();
        for (const auto& t : times) into.insert(into.end(), t.begin(), t.end());
    };
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < each; ++i) {
                const double ms = forms[0]->shown(f.eightPupils[0]);
                if (ms < 0) ++failures;
                alone.push_back(std::max(ms, 0.0));
                auto start = Clock::now();
                if (!myReadingFloor(f, f.eightPupils[0])) ++failures;
                floor.push_back(millisecondsSince(start));
            }
            eightAtOnce([&](int p) { return forms[size_t(p)]->shown(f.eightPupils[size_t(p)]); }, together);
            eightAtOnce(
                [&](int p) {
                    auto start = Clock::now();
                    if (!f.floors->myReading(f.eightPupils[size_t(p)], floorConnections[size_t(p)].get())) return -1.0;
                    return millisecondsSince(start);
                },
                floorTogether);
        }
    }
    state.counters["alone_p50_ms"] = percentile(alone, 0.5);
    state.counters["eight_p50_ms"] = percentile(together, 0.5);
    state.counters["eight_p99_ms"] = percentile(together, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["floor_eight_p99_ms"] = percentile(floorTogether, 0.99);
    state.counters["ratio_p99"] = percentile(together, 0.99) / std::max(percentile(alone, 0.5), 1e-9);
    state.counters["floor_ratio_p99"] = percentile(floorTogether, 0.99) / std::max(percentile(floor, 0.5), 1e-9);
    bench::countFailures(state, failures);
}

// The home page with the largest genre list (1) or the two largest (2) switched on in Settings ›
// Home, beside the page with none in the same run, blocks of pages in turn (each setting saved
// over the JSON API, untimed), and the page's floor without lists. `ratio_none_p50`: the page with
// lists over the page without.
void BM_LibraryHomeWithLists(benchmark::State& state) {
    auto& f = fixture();
    auto desk = deskStore(f);
    std::vector<std::pair<int64_t, std::string>> genres;
    for (const auto& option : desk->autoListOptions())
        if (option.id.starts_with("genre-")) genres.emplace_back(option.count, option.id);
    std::sort(genres.rbegin(), genres.rend());
    if (genres.size() < 2) throw std::runtime_error("fewer than two genre lists in the generated library");
    std::string lists = genres[0].second;
    if (state.range(0) == 2) lists += "," + genres[1].second;
    auto choose = [&](const std::string& on) {
        LibrarySettings s = desk->settings();
        s.autoReadingLists = on;
        desk->saveSettings(s);
    };
    Connection page(f.port());
    std::vector<double> with, without, floor;
    int64_t failures = 0;
    size_t bytes = 0;
    auto shown = [&](std::vector<double>* into, bool listsShown) {
        auto start = Clock::now();
        Answer home = page.send("GET", "/library");
        const double ms = millisecondsSince(start);
        if (home.status != 200) ++failures;
        if (into) into->push_back(ms);
        if (listsShown) bytes = home.body.size();
    };
    for (auto _ : state) {
        for (int i = 0; i < rounds / 5; ++i) {
            choose(lists);
            shown(nullptr, true);
            for (int k = 0; k < 5; ++k) shown(&with, true);
            choose("");
            shown(nullptr, false);
            for (int k = 0; k < 5; ++k) shown(&without, false);
            for (int k = 0; k < 5; ++k) {
                auto start = Clock::now();
                if (f.floors->feed(Date::now().databaseValue()) == 0) ++failures;
                floor.push_back(millisecondsSince(start));
            }
        }
    }
    state.counters["lists_p50_ms"] = percentile(with, 0.5);
    state.counters["lists_p99_ms"] = percentile(with, 0.99);
    state.counters["none_p50_ms"] = percentile(without, 0.5);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["ratio_none_p50"] = percentile(with, 0.5) / std::max(percentile(without, 0.5), 1e-9);
    state.counters["page_kB"] = double(bytes) / 1000;
    bench::countFailures(state, failures);
}

// The server's resident memory over 20 rounds of a rebuild: each round a book's notes saved over
// the JSON API (which every reader takes as a change it can't fold, so it reads the library again
// and builds a new suggestion engine), a renewal, and eight pupils' My reading at once; `after_2_mb`
// and `after_20_mb` the server's VmRSS after those rounds, `ratio` the one over the other (the
// floor: what the server held after two rounds).
void BM_MemoryOverRebuilds(benchmark::State& state) {
    auto& f = fixture();
    auto desk = deskStore(f);
    const Loan renewed = desk->checkOut(f.deskBookID, f.studentID, everyOverride, Date::now());
    std::vector<std::unique_ptr<MyReadingForm>> forms;
    for (int i = 0; i < 8; ++i) forms.push_back(std::make_unique<MyReadingForm>(f));
    std::atomic<int64_t> failures = 0;
    double after2 = 0, after20 = 0;
    for (auto _ : state) {
        for (int round = 1; round <= 20; ++round) {
            try {
                auto book = desk->book(f.bookID);
                if (!book) throw std::runtime_error("no book");
                book->notes = "Round " + std::to_string(round) + " of " + std::to_string(::getpid());
                desk->saveBook(*book);
                desk->renew(renewed.id, Date::now());
            } catch (const std::exception&) {
                ++failures;
            }
            std::vector<std::thread> threads;
            for (int p = 0; p < 8; ++p)
                threads.emplace_back([&, p] {
                    if (forms[size_t(p)]->shown(f.eightPupils[size_t(p)]) < 0) ++failures;
                });
            for (auto& thread : threads) thread.join();
            if (round == 2) after2 = bench::rssMB(f.server->pid);
            if (round == 20) after20 = bench::rssMB(f.server->pid);
        }
    }
    try {
        desk->checkIn(f.deskBookID, false, Date::now());
    } catch (const std::exception&) {
        ++failures;
    }
    state.counters["after_2_mb"] = after2;
    state.counters["after_20_mb"] = after20;
    state.counters["ratio"] = after20 / std::max(after2, 1e-9);
    bench::countFailures(state, failures);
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
    Timings t;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            auto start = Clock::now();
            Answer shown = page.send("POST", "/library/me", body);
            t.timed.push_back(millisecondsSince(start));
            if (shown.status != 200 || shown.body.find("My stickers") == std::string::npos) ++t.failures;
            t.bytes = shown.body.size();

            start = Clock::now();
            if (!myReadingFloor(f, f.admissionNumber)) ++t.failures;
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
    // The first round after the server's start, as the morning's first class meets it: timed
    // apart, once a run.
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
BENCHMARK(BM_MyReadingAfterAChange)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DeskLendDuringMyReading)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_EightOnMyReading)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LibraryHomeWithLists)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MemoryOverRebuilds)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
