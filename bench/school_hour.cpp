// A school hour at the library against the real standalone server on a generated library (20,000
// books, 1,500 pupils, 150,000 loans; VV_BENCH_LOANS for another number), the hour compressed into
// VV_BENCH_SECONDS (60 by default, so a minute is a second): 30 pupils at the kiosks, each on a
// kept-alive connection of their own and thinking 0.1–0.4 s between pages, half on the home page
// (GET /library), a quarter searching (GET /library/search) and a quarter on My reading (POST
// /library/me); a desk over the JSON API lending a copy every minute and giving it back half a
// minute later; and six renewals or reservations (made, then cancelled) in the hour.
//
// Counters: My reading's p50 and p99 and its pages over a second (`ratio_my_reading` the p99 over
// the p50, the goal 3×), the home page's and the search's; the desk's lend and return during the
// hour beside the same lends and returns made alone just before it (`ratio_lend_p50`,
// `ratio_lend_p99`) and their true floor: the lend's bare work (the look-ups, the loan's INSERT
// and its activity row in one transaction) on a copy of the file, so that no commit of its own
// reaches the server's readers; and My reading's true floor (bench/ReadingFloors.hpp) in the same
// run. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include "LibraryGenerator.hpp"
#include "Percentiles.hpp"
#include "ReadingFloors.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"
#include "WebServerProcess.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using bench::millisecondsSince;
using bench::percentile;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* deskPassword = "bench desk password";
constexpr int pupils = 30;

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<bench::WebServerProcess> server;
    int64_t lentBook = 0;     // lent and given back by the desk every minute
    int64_t renewedBook = 0;  // on loan to `reader` all hour, renewed and reserved by `waiting`
    int64_t reader = 0, waiting = 0, borrower = 0;
    std::vector<std::string> kiosk;  // the 30 pupils' admission numbers
    std::unique_ptr<SQLiteDatabase> floor;
    std::unique_ptr<bench::ReadingFloors> floors;

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-hour-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        bench::moveToNow(library);
        {
            LibraryStore store(library.path.string(), library.key);
            store.addStaff("desk", "Bench Desk", deskPassword, StaffRole::admin);
            store.updateSettings([](LibrarySettings& s) {
                s.finesEnabled = false;
                s.readingJourney = true;
                s.studentRequests = true;
                s.studentsCanReserve = true;
            });
            for (const auto& listing : store.listings("", true, true, 5000)) {
                if (listing.copies != 1 || !store.reservations(listing.book.id).empty()) continue;
                if (!lentBook)
                    lentBook = listing.book.id;
                else if (!renewedBook)
                    renewedBook = listing.book.id;
                else
                    break;
            }
            for (const auto& number : library.admissionNumbers) {
                auto student = store.studentScanned(number);
                if (!student || student->leftAt) continue;
                if (!reader)
                    reader = student->id;
                else if (!waiting)
                    waiting = student->id;
                else if (!borrower)
                    borrower = student->id;
                else if (kiosk.size() < size_t(pupils))
                    kiosk.push_back(number);
            }
            if (!lentBook || !renewedBook || !borrower || kiosk.size() < size_t(pupils))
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

constexpr LibraryStore::LendingOverrides everyOverride{
    .overrideLimit = true, .overrideReservation = true, .overrideFines = true, .overrideLevel = true};

double hourSeconds() {
    const char* asked = std::getenv("VV_BENCH_SECONDS");
    return asked && std::atof(asked) > 0 ? std::atof(asked) : 60.0;
}

// A pupil at a kiosk: their own connection and session, and the page they keep asking for.
struct Kiosk {
    enum class Page { home, search, myReading };
    Page page;
    std::string admissionNumber;
    Connection connection;
    std::string csrf;
    Kiosk(Page page, std::string number, int port) : page(page), admissionNumber(std::move(number)), connection(port) {
        Answer form = connection.send("GET", "/library/me");
        std::smatch m;
        if (!std::regex_search(form.body, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\"")))
            throw std::runtime_error("no form token on the reading page");
        csrf = m[1].str();
    }
    // The page's time in ms, negative when it failed.
    double ask(std::mt19937& random) {
        static const char* typed[] = {"a", "th", "dr", "mo", "sea", "ca", "the", "wi", "ni", "st"};
        Answer shown;
        auto start = Clock::now();
        switch (page) {
            case Page::home:
                shown = connection.send("GET", "/library");
                break;
            case Page::search:
                shown = connection.send("GET", std::string("/library/search?q=") + typed[random() % 10]);
                break;
            case Page::myReading:
                shown = connection.send("POST", "/library/me",
                                        "_csrf=" + csrf + "&student=" + bench::formValue(admissionNumber));
                if (shown.body.find("My stickers") == std::string::npos) return -1;
                break;
        }
        const double ms = millisecondsSince(start);
        return shown.status == 200 ? ms : -1;
    }
};

void BM_SchoolHour(benchmark::State& state) {
    auto& f = fixture();
    const double hour = hourSeconds();
    const auto minute = std::chrono::duration<double>(hour / 60);
    std::vector<std::unique_ptr<Kiosk>> kiosks;
    for (int i = 0; i < pupils; ++i) {
        const auto page = i < pupils / 2           ? Kiosk::Page::home
                          : i < pupils * 3 / 4 + 1 ? Kiosk::Page::search
                                                   : Kiosk::Page::myReading;
        kiosks.push_back(std::make_unique<Kiosk>(page, f.kiosk[size_t(i)], f.port()));
    }
    auto backend = std::make_shared<HTTPRemoteBackend>(f.server->url);
    backend->login("desk", deskPassword);
    LibraryStore desk(backend);
    const Loan renewed = desk.checkOut(f.renewedBook, f.reader, everyOverride, Date::now());

    const fs::path copy = f.folder / "LendFloor.sqlite";
    {
        // No checkpoint first: the log restarted by this other process looks to the server's readers
        // like another program's change, and they would build their suggestion engine again.
        std::error_code ignored;
        fs::remove(copy, ignored);
        f.floor->query("VACUUM INTO ?", {copy.string()});
    }
    SQLiteDatabase floorCopy(copy.string(), f.library.key);

    std::atomic<int64_t> failures = 0;
    std::vector<double> lendAlone, returnAlone, lendDuring, returnDuring, lendFloor, myReadingFloor;
    auto timed = [&](std::vector<double>& into, const std::function<void()>& action) {
        auto start = Clock::now();
        try {
            action();
        } catch (const std::exception&) {
            ++failures;
        }
        into.push_back(millisecondsSince(start));
    };
    auto lend = [&](std::vector<double>& into) {
        timed(into, [&] { desk.checkOut(f.lentBook, f.borrower, everyOverride, Date::now()); });
    };
    auto giveBack = [&](std::vector<double>& into) {
        timed(into, [&] { desk.checkIn(f.lentBook, false, Date::now()); });
    };

    int64_t reservation = 0;
    std::vector<double> myReading, home, search;
    for (auto _ : state) {
        // The desk alone, just before the hour.
        for (int i = 0; i < 30; ++i) {
            lend(lendAlone);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            giveBack(returnAlone);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto start = Clock::now();
            const double now = Date::now().databaseValue();
            bench::lendFloor(floorCopy, f.lentBook, f.borrower, now);
            lendFloor.push_back(millisecondsSince(start));
            floorCopy.query("UPDATE loans SET returned_at = ? WHERE book_id = ? AND returned_at IS NULL",
                            {now, f.lentBook});
            start = Clock::now();
            if (!f.floors->myReading(kiosks.back()->admissionNumber)) ++failures;
            myReadingFloor.push_back(millisecondsSince(start));
        }

        const auto end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(hour));
        std::mutex timesLock;
        std::latch started(pupils + 1);
        std::vector<std::thread> threads;
        for (int p = 0; p < pupils; ++p) {
            threads.emplace_back([&, p] {
                Kiosk& kiosk = *kiosks[size_t(p)];
                std::mt19937 random(uint32_t(p * 7919 + 1));
                std::vector<double> mine;
                started.arrive_and_wait();
                // Not all at the same moment, as a class doesn't sit down at once.
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
                while (Clock::now() < end) {
                    const double ms = kiosk.ask(random);
                    if (ms < 0) ++failures;
                    mine.push_back(std::max(ms, 0.0));
                    std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 300));
                }
                std::lock_guard guard(timesLock);
                auto& into = kiosk.page == Kiosk::Page::home     ? home
                             : kiosk.page == Kiosk::Page::search ? search
                                                                 : myReading;
                into.insert(into.end(), mine.begin(), mine.end());
            });
        }
        started.arrive_and_wait();
        // The desk: a lend each minute, given back half a minute later, and a renewal or a
        // reservation every ten minutes.
        int changes = 0;
        for (int m = 0; Clock::now() < end; ++m) {
            const auto minuteStart = Clock::now();
            lend(lendDuring);
            std::this_thread::sleep_until(minuteStart + std::chrono::duration_cast<Clock::duration>(minute / 2));
            giveBack(returnDuring);
            if (m % 10 == 5) {
                try {
                    if (changes % 2 == 0)
                        desk.renew(renewed.id, Date::now());
                    else if (reservation != 0)
                        desk.cancelReservation(std::exchange(reservation, 0), Date::now());
                    else
                        reservation = desk.reserve(f.renewedBook, f.waiting, Date::now()).id;
                } catch (const std::exception&) {
                    ++failures;
                }
                ++changes;
            }
            std::this_thread::sleep_until(minuteStart + std::chrono::duration_cast<Clock::duration>(minute));
        }
        for (auto& thread : threads) thread.join();
    }
    try {
        if (reservation != 0) desk.cancelReservation(reservation, Date::now());
        desk.checkIn(f.renewedBook, false, Date::now());
    } catch (const std::exception&) {
        ++failures;
    }
    const double over = double(std::count_if(myReading.begin(), myReading.end(), [](double ms) { return ms > 1000; }));
    state.counters["my_reading_p50_ms"] = percentile(myReading, 0.5);
    state.counters["my_reading_p99_ms"] = percentile(myReading, 0.99);
    state.counters["my_reading_pages"] = double(myReading.size());
    state.counters["my_reading_over_1s"] = over;
    state.counters["ratio_my_reading"] = percentile(myReading, 0.99) / std::max(percentile(myReading, 0.5), 1e-9);
    state.counters["my_reading_floor_p50_ms"] = percentile(myReadingFloor, 0.5);
    state.counters["home_p50_ms"] = percentile(home, 0.5);
    state.counters["home_p99_ms"] = percentile(home, 0.99);
    state.counters["search_p50_ms"] = percentile(search, 0.5);
    state.counters["search_p99_ms"] = percentile(search, 0.99);
    state.counters["pages"] = double(myReading.size() + home.size() + search.size());
    state.counters["lend_p50_ms"] = percentile(lendDuring, 0.5);
    state.counters["lend_p99_ms"] = percentile(lendDuring, 0.99);
    state.counters["lend_alone_p50_ms"] = percentile(lendAlone, 0.5);
    state.counters["lend_alone_p99_ms"] = percentile(lendAlone, 0.99);
    state.counters["return_p50_ms"] = percentile(returnDuring, 0.5);
    state.counters["return_alone_p50_ms"] = percentile(returnAlone, 0.5);
    state.counters["lend_floor_p50_ms"] = percentile(lendFloor, 0.5);
    state.counters["ratio_lend_p50"] = percentile(lendDuring, 0.5) / std::max(percentile(lendAlone, 0.5), 1e-9);
    state.counters["ratio_lend_p99"] = percentile(lendDuring, 0.99) / std::max(percentile(lendAlone, 0.99), 1e-9);
    bench::countFailures(state, failures);
}

BENCHMARK(BM_SchoolHour)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
