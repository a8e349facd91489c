// The web desk's road of one loan against the real standalone server on a generated library (20,000
// books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number): POST /desk/checkout,
// its 303, and the GET of the desk URL it names, as a browser makes them on one kept-alive
// connection. Beside it, the floor: the same loan and the same student's loans through the JSON API
// (POST /api/v1/call/checkOut, then activeLoans), the store work without the pages. The true floor
// is the store work the page needs written bare (`bare_…`) on a connection of the bench's own: the
// sign-in mode and the lending rules, the two scans, the checks that give a lend its answer (the copy
// held for another pupil, the pupil's own reservations of the title), the loan's INSERT with its
// activity note (and the log's trim) in one transaction, and the reads the desk shows after it (the
// pupil, their open loans with titles, their fines owed, their reservations, and the side bar's
// counts of open loans, live reservations and owed fines).
// Each copy is returned between rounds (not timed). Counters: road, API and bare p50/p99 in ms, the
// road's POST and GET apart at p50, and the road's ratio to each floor at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <regex>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"
#include "WebServerProcess.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using bench::formValue;
using bench::header;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* const password = "bench-desk-password-1";

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<bench::WebServerProcess> server;
    std::vector<std::pair<std::string, std::string>> rounds;  // a free copy's barcode and a student's number

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-desk-road-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        {
            // The API serves only with staff logins on.
            LibraryStore store(library.path.string(), library.key);
            store.addStaff("desk", "Bench Desk", password, StaffRole::admin);
        }
        SQLiteDatabase db(library.path.string(), library.key);
        auto books = db.query(
            "SELECT barcode FROM books WHERE id NOT IN (SELECT book_id FROM loans WHERE returned_at IS NULL) "
            "AND id NOT IN (SELECT book_id FROM reservations WHERE state IN ('ready', 'waiting')) AND barcode <> '' "
            "ORDER BY id LIMIT 200");
        auto pupils = db.query("SELECT admission_number FROM students WHERE left_at IS NULL ORDER BY id");
        for (size_t i = 0; i < books.size(); ++i)
            rounds.emplace_back(books[i].string("barcode"),
                                pupils[(i * 37) % pupils.size()].string("admission_number"));
        server = std::make_unique<bench::WebServerProcess>(folder, library);
    }
    ~Fixture() {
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

void BM_DeskRoad(benchmark::State& state) {
    auto& f = fixture();
    Connection page(f.port());
    std::smatch m;
    std::string login = page.send("GET", "/login").body;
    if (std::regex_search(login, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\"")))
        page.send("POST", "/login", "_csrf=" + std::string(m[1]) + "&username=desk&password=" + formValue(password));
    // The empty desk has no post form: the token is read from a student's desk.
    std::string first = page.send("GET", "/?mode=out&s=" + formValue(f.rounds.front().second)).body;
    if (!std::regex_search(first, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\""))) {
        state.SkipWithError("no form token on the desk");
        return;
    }
    const std::string csrf = m[1];
    Connection api(f.port());
    Answer signedIn = api.send("POST", "/api/v1/login", Json{{"username", "desk"}, {"password", password}}.dump(),
                               "application/json");
    api.bearer = Json::parse(signedIn.body).value("token", "");

    SQLiteDatabase bare(f.library.path.string(), f.library.key);
    // The store's own connection waits for a busy file the same way.
    bare.execute("PRAGMA busy_timeout = 5000");
    std::vector<double> road, posts, gets, floor, bareFloor;
    int64_t failures = 0;
    // A school's server has been up all morning: the first roads after its start (its caches and
    // its allocator's arenas filling) are run once, untimed.
    static bool warmed = false;
    for (size_t i = 0; !warmed && i < std::min<size_t>(50, f.rounds.size()); ++i) {
        const auto& [barcode, student] = f.rounds[i];
        Answer lent =
            page.send("POST", "/desk/checkout",
                      "_csrf=" + csrf + "&s=" + formValue(student) + "&book=" + formValue(barcode) + "&override=1");
        page.send("GET", header(lent, "Location"));
        page.send("POST", "/desk/checkin", "_csrf=" + csrf + "&book=" + formValue(barcode));
    }
    warmed = true;
    for (auto _ : state) {
        for (const auto& [barcode, student] : f.rounds) {
            // The page road.
            auto start = Clock::now();
            Answer lent =
                page.send("POST", "/desk/checkout",
                          "_csrf=" + csrf + "&s=" + formValue(student) + "&book=" + formValue(barcode) + "&override=1");
            std::string location = header(lent, "Location");
            posts.push_back(millisecondsSince(start));
            auto got = Clock::now();
            Answer desk = page.send("GET", location);
            gets.push_back(millisecondsSince(got));
            road.push_back(millisecondsSince(start));
            if (lent.status != 303 || desk.status != 200 || location.rfind("/?mode=out&s=", 0) != 0) {
                if (!failures) std::fprintf(stderr, "road: %d %s %d\n", lent.status, location.c_str(), desk.status);
                ++failures;
            }
            page.send("POST", "/desk/checkin", "_csrf=" + csrf + "&book=" + formValue(barcode));

            // The floor: the same loan and the student's loans through the JSON API.
            Answer found = api.send("POST", "/api/v1/call/bookScanned",
                                    Json{{"code", barcode}, {"prefer", "available"}}.dump(), "application/json");
            Answer who =
                api.send("POST", "/api/v1/call/studentScanned", Json{{"code", student}}.dump(), "application/json");
            int64_t bookID = Json::parse(found.body)["result"].value("id", int64_t(0));
            int64_t studentID = Json::parse(who.body)["result"].value("id", int64_t(0));
            start = Clock::now();
            Answer loan = api.send("POST", "/api/v1/call/checkOut",
                                   Json{{"bookID", bookID},
                                        {"studentID", studentID},
                                        {"overrideLimit", true},
                                        {"overrideReservation", true},
                                        {"overrideFines", true},
                                        {"overrideLevel", true}}
                                       .dump(),
                                   "application/json");
            Answer loans =
                api.send("POST", "/api/v1/call/activeLoans", Json{{"studentID", studentID}}.dump(), "application/json");
            floor.push_back(millisecondsSince(start));
            if (loan.status != 200 || loans.status != 200) {
                if (!failures) std::fprintf(stderr, "floor: %d %d %s\n", loan.status, loans.status, loans.body.c_str());
                ++failures;
            }
            api.send("POST", "/api/v1/call/checkIn", Json{{"bookID", bookID}, {"chargeFines", false}}.dump(),
                     "application/json");
        }
        // Apart from the road, so that its writes on another connection never empty the server's
        // page cache before a road.
        for (const auto& [barcode, student] : f.rounds) {
            // The true floor: the same loan and the page's reads, bare.
            auto start = Clock::now();
            // Whether anyone must sign in, and the rules a lend follows (the loan's length).
            benchmark::DoNotOptimize(bare.query("SELECT 1 FROM staff WHERE role = 'admin' AND disabled = 0 LIMIT 1"));
            benchmark::DoNotOptimize(bare.query("SELECT key, value FROM settings"));
            auto pupil =
                bare.query("SELECT id, left_at FROM students WHERE admission_number = ? COLLATE NOCASE", {student});
            auto copy = bare.query("SELECT id FROM books WHERE barcode = ? COLLATE NOCASE", {barcode});
            if (pupil.empty() || copy.empty()) {
                ++failures;
                continue;
            }
            int64_t pupilID = pupil.front().int_("id"), copyID = copy.front().int_("id");
            // The desk notes each lend in the activity log, trimmed to its bound, in the same commit,
            // with the checks that give a lend its answer: the copy held for another pupil, and the
            // pupil's own reservations of the title that the loan fulfils. The copy already out is
            // refused by the open loans' unique index.
            int64_t loanID = bare.transaction([&] {
                benchmark::DoNotOptimize(bare.query(
                    "SELECT id, student_id FROM reservations WHERE book_id = ? AND state = 'ready' LIMIT 1", {copyID}));
                benchmark::DoNotOptimize(
                    bare.query("SELECT reservations.id FROM reservations JOIN books ON books.id = reservations.book_id "
                               "WHERE reservations.student_id = ? AND reservations.state IN ('waiting', 'ready') AND "
                               "books.title_key = (SELECT title_key FROM books WHERE id = ?)",
                               {pupilID, copyID}));
                bare.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?,?,?,?)",
                           {copyID, pupilID, f.library.now, f.library.now + 14 * 86400});
                int64_t id = bare.lastInsertRowID();
                bare.query("INSERT INTO activity(at, who, action, detail) VALUES(?,?,?,?)",
                           {f.library.now, "Desk", "Lent a book", barcode + " \u2192 " + student});
                bare.query("DELETE FROM activity WHERE id <= (SELECT MAX(id) FROM activity) - ?",
                           {LibraryStore::activityKept});
                return id;
            });
            benchmark::DoNotOptimize(bare.query("SELECT * FROM students WHERE id = ?", {pupilID}));
            benchmark::DoNotOptimize(bare.query(
                "SELECT loans.*, books.title, books.barcode FROM loans JOIN books ON books.id = loans.book_id "
                "WHERE loans.id IN (SELECT id FROM loans INDEXED BY perf_pupils_open_loans WHERE student_id = ? AND "
                "returned_at IS NULL)",
                {pupilID}));
            benchmark::DoNotOptimize(
                bare.query("SELECT COALESCE(SUM(amount), 0) AS owed FROM fines WHERE student_id = ? AND state = 'owed'",
                           {pupilID}));
            benchmark::DoNotOptimize(bare.query(
                "SELECT reservations.*, books.title FROM reservations JOIN books ON books.id = reservations.book_id "
                "WHERE reservations.student_id = ? AND reservations.state IN ('waiting', 'ready')",
                {pupilID}));
            // The side bar's counts: every row of the bench's file has its copy and pupil.
            benchmark::DoNotOptimize(
                bare.query("SELECT COUNT(*) FROM loans INDEXED BY one_active_loan_per_book WHERE returned_at IS NULL"));
            benchmark::DoNotOptimize(
                bare.query("SELECT COUNT(*) FROM reservations WHERE state IN ('waiting', 'ready')"));
            benchmark::DoNotOptimize(bare.query("SELECT COUNT(*) FROM fines WHERE state = 'owed'"));
            bareFloor.push_back(millisecondsSince(start));
            bare.transaction([&] {
                bare.query("UPDATE loans SET returned_at = ? WHERE id = ?", {f.library.now, loanID});
            });
        }
    }
    state.counters["road_p50_ms"] = percentile(road, 0.5);
    state.counters["road_p99_ms"] = percentile(road, 0.99);
    state.counters["post_p50_ms"] = percentile(posts, 0.5);
    state.counters["get_p50_ms"] = percentile(gets, 0.5);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["floor_p99_ms"] = percentile(floor, 0.99);
    state.counters["ratio_p50"] = percentile(road, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    state.counters["bare_p50_ms"] = percentile(bareFloor, 0.5);
    state.counters["bare_p99_ms"] = percentile(bareFloor, 0.99);
    state.counters["bare_ratio_p50"] = percentile(road, 0.5) / std::max(percentile(bareFloor, 0.5), 1e-9);
    bench::countFailures(state, failures);
}
BENCHMARK(BM_DeskRoad)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
