// Five desks against the real standalone server (build/bin/VevuvezWeb) over the JSON API, as
// desktops connected to it are: a generated library of 20,000 books, 1,500 students and 150,000
// loans (VV_BENCH_LOANS for another number), four desks each looking a student up and lending and
// returning a copy of their own in a loop, and one loading the full grouped listing in a loop,
// for VV_BENCH_SECONDS (20) seconds, the five signed in at the same moment; before it, one desk
// alone for a quarter of that time.
// Counters: pairs_per_s, lend and student-search p50/p99 in ms (alone_… for the single desk),
// listings loaded, the slowest of the five sign-ins (sign_in_slowest_ms), busy (SQLITE_BUSY or "locked" reaching a
// desk), failures, lost (acknowledged loans or returns missing from the file afterwards), and the server's resident
// memory in MB before, at its peak and 3 s after the run (rss_start_mb, rss_peak_mb, rss_after_mb). VV_BENCH_SERVER
// names another server program; VV_BENCH_PLAIN_SCHEMA=1 leaves the library without the store's speed indexes, as a
// server of an earlier build would find it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Security/Hashes.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebServerProcess.hpp"

extern char** environ;

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* const password = "bench-desk-password-1";

double seconds(const char* name, double fallback) {
    const char* value = std::getenv(name);
    return value ? std::atof(value) : fallback;
}

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<bench::WebServerProcess> server;
    std::vector<std::vector<int64_t>> copiesOfDesk;  // four disjoint pools of copies on the shelf

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-desks-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        {
            LibraryStore store(library.path.string(), library.key);
            store.addStaff("desk", "Bench Desk", password, StaffRole::admin);
        }
        SQLiteDatabase db(library.path.string(), library.key);
        // For a server of an earlier build, which would not add them: the library as it had it.
        if (const char* plain = std::getenv("VV_BENCH_PLAIN_SCHEMA"); plain && std::string(plain) == "1") {
            for (const auto& name : LibrarySchema::speedIndexNames()) db.execute("DROP INDEX IF EXISTS " + name);
        }
        auto rows = db.query(
            "SELECT id FROM books WHERE id NOT IN (SELECT book_id FROM loans WHERE returned_at IS NULL) "
            "AND id NOT IN (SELECT book_id FROM reservations WHERE state IN ('ready', 'waiting')) ORDER BY id LIMIT "
            "400");
        copiesOfDesk.resize(4);
        for (size_t i = 0; i < rows.size(); ++i) copiesOfDesk[i % 4].push_back(rows[i].int_("id"));
        server = std::make_unique<bench::WebServerProcess>(folder, library);
    }
    ~Fixture() {
        server.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

std::shared_ptr<LibraryStore> desk() {
    auto backend = std::make_shared<HTTPRemoteBackend>(fixture().server->url);
    backend->login("desk", password);
    return std::make_shared<LibraryStore>(backend);
}

struct Figures {
    std::mutex lock;
    std::vector<double> lends, searches;  // milliseconds
    int64_t pairs = 0, listings = 0, busy = 0, failures = 0;
    std::vector<int64_t> loans, returned;  // acknowledged

    void failed(const std::exception& e) {
        std::string what = e.what();
        std::lock_guard guard(lock);
        if (failures++ == 0) std::fprintf(stderr, "first failure: %s\n", what.c_str());
        if (what.find("locked") != std::string::npos || what.find("busy") != std::string::npos) ++busy;
    }
};

using bench::millisecondsSince;
using bench::percentile;

void lendingDesk(const std::shared_ptr<LibraryStore>& store, int which, Clock::time_point end, Figures& figures) {
    const auto& copies = fixture().copiesOfDesk[size_t(which)];
    const auto& admissions = fixture().library.admissionNumbers;
    const char* searches[] = {"amara", "ben", "chl", "dev", "ell", "fin", "gra", "hug", "isl", "jac"};
    for (size_t i = 0; Clock::now() < end; ++i) {
        try {
            // At the server's clock, as a desk lends: it refuses times far from its own.
            const Date at = Date::now();
            auto start = Clock::now();
            auto found = store->searchStudents(searches[(i + size_t(which)) % 10], 8, false);
            double searched = millisecondsSince(start);
            int64_t student = found.empty() ? int64_t(1 + (i * 37) % admissions.size()) : found.front().id;
            int64_t copy = copies[i % copies.size()];
            start = Clock::now();
            Loan loan = store->checkOut(
                copy, student,
                {.overrideLimit = true, .overrideReservation = true, .overrideFines = true, .overrideLevel = true}, at);
            double lent = millisecondsSince(start);
            store->checkIn(copy, false, at);
            std::lock_guard guard(figures.lock);
            figures.searches.push_back(searched);
            figures.lends.push_back(lent);
            figures.loans.push_back(loan.id);
            figures.returned.push_back(loan.id);
            ++figures.pairs;
        } catch (const std::exception& e) {
            figures.failed(e);
        }
    }
}

void listingDesk(const std::shared_ptr<LibraryStore>& store, Clock::time_point end, Figures& figures) {
    while (Clock::now() < end) {
        try {
            benchmark::DoNotOptimize(store->listings("", false, true));
            std::lock_guard guard(figures.lock);
            ++figures.listings;
        } catch (const std::exception& e) {
            figures.failed(e);
        }
    }
}

// Acknowledged loans missing from the file, or acknowledged returns not recorded there.
int64_t lost(const Figures& figures) {
    SQLiteDatabase db(fixture().library.path.string(), fixture().library.key, SQLiteDatabase::Access::readOnly);
    int64_t missing = 0;
    for (int64_t id : figures.loans) {
        auto rows = db.query("SELECT returned_at FROM loans WHERE id = ?", {id});
        if (rows.empty() || !rows.front().optionalInt("returned_at")) ++missing;
    }
    return missing;
}

void BM_FiveDesks(benchmark::State& state) {
    auto& f = fixture();
    double runFor = seconds("VV_BENCH_SECONDS", 20);
    for (auto _ : state) {
        Figures alone;
        lendingDesk(
            desk(), 0,
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(runFor / 4)),
            alone);

        // The five desks sign in at the same moment, as a school's do when the library opens.
        std::vector<std::shared_ptr<LibraryStore>> stores(5);
        std::atomic<int> ready{0};
        int64_t signInsRefused = 0;
        double slowestSignIn = 0;
        {
            std::mutex signInLock;
            std::vector<std::thread> signingIn;
            for (size_t d = 0; d < stores.size(); ++d) {
                signingIn.emplace_back([&, d] {
                    ++ready;
                    while (ready < int(stores.size())) std::this_thread::yield();
                    auto start = Clock::now();
                    try {
                        stores[d] = desk();
                    } catch (const std::exception&) {
                        std::lock_guard guard(signInLock);
                        ++signInsRefused;
                    }
                    std::lock_guard guard(signInLock);
                    slowestSignIn = std::max(slowestSignIn, millisecondsSince(start));
                });
            }
            for (auto& t : signingIn) t.join();
        }
        if (signInsRefused > 0) {
            state.SkipWithError("a desk's sign-in was refused");
            break;
        }

        std::this_thread::sleep_for(std::chrono::seconds(1));
        double rssStart = bench::rssMB(f.server->pid), rssPeak = rssStart;
        Figures together;
        auto start = Clock::now();
        auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(runFor));
        std::atomic<bool> sampling{true};
        std::thread sampler([&] {
            while (sampling) {
                rssPeak = std::max(rssPeak, bench::rssMB(f.server->pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::vector<std::thread> desks;
        for (int d = 0; d < 4; ++d) desks.emplace_back(lendingDesk, stores[size_t(d)], d, end, std::ref(together));
        desks.emplace_back(listingDesk, stores[4], end, std::ref(together));
        for (auto& t : desks) t.join();
        double took = std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        sampling = false;
        sampler.join();

        state.counters["pairs_per_s"] = double(together.pairs) / took;
        state.counters["lend_p50_ms"] = percentile(together.lends, 0.5);
        state.counters["lend_p99_ms"] = percentile(together.lends, 0.99);
        state.counters["search_p50_ms"] = percentile(together.searches, 0.5);
        state.counters["search_p99_ms"] = percentile(together.searches, 0.99);
        state.counters["listings"] = double(together.listings);
        state.counters["alone_pairs_per_s"] = double(alone.pairs) / (runFor / 4);
        state.counters["alone_lend_p50_ms"] = percentile(alone.lends, 0.5);
        state.counters["alone_lend_p99_ms"] = percentile(alone.lends, 0.99);
        state.counters["alone_search_p50_ms"] = percentile(alone.searches, 0.5);
        state.counters["alone_search_p99_ms"] = percentile(alone.searches, 0.99);
        state.counters["sign_in_slowest_ms"] = slowestSignIn;
        state.counters["busy"] = double(alone.busy + together.busy);
        const int64_t missing = lost(alone) + lost(together);
        state.counters["lost"] = double(missing);
        state.counters["rss_start_mb"] = rssStart;
        state.counters["rss_peak_mb"] = rssPeak;
        state.counters["rss_after_mb"] = bench::rssMB(f.server->pid);
        bench::countFailures(state, alone.failures + together.failures);
        if (alone.pairs == 0 || together.pairs == 0) state.SkipWithError("no loan was acknowledged");
        if (missing > 0) state.SkipWithError("acknowledged loans are missing from the file");
    }
}
BENCHMARK(BM_FiveDesks)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
