// The offline desk's snapshot and a 500-action sync against the real standalone server on a
// generated library (20,000 books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another
// number), on one kept-alive connection as the browser's script makes them. Beside the snapshot,
// its true floor (OfflineCopyFloor.hpp): its three reads in plain SQL on a connection of the
// bench's own and the same bytes written as the rows are stepped (checked once against the page's).
// Beside the sync, the same 500 lends (then 500 returns) through the same replay step on a store
// of the bench's own;
// beside the sync also its true floor (`bare_p50_ms`, `bare_ratio_p50`): the 500 loans INSERTed
// (then closed) with their activity rows in one transaction on a bare connection, and each pair
// in a transaction of its own (`bare_each_p50_ms`). Counters: p50/p99 in ms, the ratio at the
// median, and the answer's size.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "BareLoanFloor.hpp"
#include "LibraryGenerator.hpp"
#include "OfflineCopyFloor.hpp"
#include "PageTimings.hpp"
#include "VevuvezKit/Circulation/OfflineDesk.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"
#include "WebServerProcess.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr size_t batch = 500;

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<bench::WebServerProcess> server;
    std::vector<std::string> shelf;      // copies on the shelf and held for nobody: the server's, then the floor's
    std::vector<std::string> borrowers;  // pupils who haven't left

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-offline-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        {
            SQLiteDatabase db(library.path.string(), library.key);
            shelf = bench::lendableCopies(library, 3 * batch);
            for (const auto& row :
                 db.query("SELECT admission_number AS v FROM students WHERE left_at IS NULL ORDER BY id "
                          "LIMIT " +
                          std::to_string(batch))) {
                borrowers.push_back(row.string("v"));
            }
        }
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

void report(benchmark::State& state, const std::vector<double>& timed, const std::vector<double>& floor, size_t bytes,
            int64_t failures) {
    state.counters["p50_ms"] = percentile(timed, 0.5);
    state.counters["p99_ms"] = percentile(timed, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["floor_p99_ms"] = percentile(floor, 0.99);
    state.counters["ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    state.counters["answer_kB"] = double(bytes) / 1000;
    bench::countFailures(state, failures);
}

std::string formEncoded(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// The web's "made", the server's own time since 1970, as a number.
double madeOf(const std::string& answer) {
    size_t at = answer.find("\"made\":");
    return at == std::string::npos ? 0 : std::stod(answer.substr(at + 7, 40));
}

void BM_Snapshot(benchmark::State& state) {
    auto& f = fixture();
    Connection page(f.port());
    page.send("GET", "/desk/offline/token");
    SQLiteDatabase bare(f.library.path.string(), f.library.key);
    const int64_t limit = LibraryStore(f.library.path.string(), f.library.key).settings().maxLoansPerStudent;
    // Checked once, outside the timing: the floor writes the page's bytes.
    {
        const std::string served = page.send("GET", "/desk/offline/data").body;
        if (bench::copyFloor(bare, madeOf(served), limit, bench::OfflineCopyForm::web) != served)
            state.SkipWithError("the floor's copy differs from the page's");
    }
    std::vector<double> timed, floor;
    int64_t failures = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            auto start = Clock::now();
            Answer data = page.send("GET", "/desk/offline/data");
            timed.push_back(millisecondsSince(start));
            if (data.status != 200) ++failures;
            bytes = data.body.size();

            start = Clock::now();
            const std::string copy =
                bench::copyFloor(bare, Date::now().secondsSince1970, limit, bench::OfflineCopyForm::web);
            floor.push_back(millisecondsSince(start));
            if (copy.size() < 100) ++failures;
        }
    }
    report(state, timed, floor, bytes, failures);
}

// 500 lends in one sync, then their 500 returns in another: each timed on its own.
void BM_Sync500(benchmark::State& state) {
    auto& f = fixture();
    Connection page(f.port());
    Answer token = page.send("GET", "/desk/offline/token");
    std::string csrf = parseJson(token.body)["csrf"].get<std::string>();
    LibraryStore store(f.library.path.string(), f.library.key);
    SQLiteDatabase bare(f.library.path.string(), f.library.key);
    auto pairs = bench::bareLoanPairs(bare, {f.shelf.begin() + 2 * batch, f.shelf.end()}, f.borrowers);
    std::vector<double> timed, floor, bareFloor, bareEach;
    int64_t failures = 0;
    size_t bytes = 0;
    std::string firstFailure;
    auto ops = [&](bool lend) {
        Json list = Json::array();
        for (size_t i = 0; i < batch; ++i) {
            list.push_back({{"op", lend ? "out" : "in"},
                            {"student", lend ? f.borrowers[i] : ""},
                            {"book", f.shelf[i]},
                            {"at", Date::now().secondsSince1970},
                            {"force", true}});
        }
        return "_csrf=" + csrf + "&ops=" + formEncoded(list.dump());
    };
    // A lend of a copy to a pupil at the same second as an earlier one is that lend sent again, and
    // is recognised as made: each round lends in a second after the last round's lends, on both roads.
    int64_t lastLend = 0;
    auto nextSecond = [&] {
        while (Date::now().databaseValue() <= lastLend) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            for (bool lend : {true, false}) {
                if (lend) nextSecond();
                std::string body = ops(lend);
                auto start = Clock::now();
                Answer answer = page.send("POST", "/desk/offline/sync", body);
                timed.push_back(millisecondsSince(start));
                bytes = answer.body.size();
                if (answer.status != 200) {
                    ++failures;
                } else {
                    for (const auto& r : parseJson(answer.body)) {
                        if (r["ok"].get<bool>()) continue;
                        ++failures;
                        if (firstFailure.empty()) firstFailure = r["message"].get<std::string>();
                    }
                }

                Date now = Date::now();
                if (lend) lastLend = now.databaseValue();
                start = Clock::now();
                for (size_t i = 0; i < batch; ++i) {
                    try {
                        if (lend) {
                            replayLend(store, f.borrowers[i], f.shelf[batch + i], now, true, now);
                        } else {
                            replayReturn(store, f.shelf[batch + i], now, now);
                        }
                    } catch (const Error& e) {
                        ++failures;
                        if (firstFailure.empty()) firstFailure = e.description();
                    }
                }
                floor.push_back(millisecondsSince(start));
                bareFloor.push_back(bench::bareLoanFloor(bare, pairs, lend, false));
            }
        }
        bareEach.push_back(bench::bareLoanFloor(bare, pairs, true, true));
        bench::bareLoanFloor(bare, pairs, false, false);
    }
    report(state, timed, floor, bytes, failures);
    state.counters["bare_p50_ms"] = percentile(bareFloor, 0.5);
    state.counters["bare_ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(bareFloor, 0.5), 1e-9);
    state.counters["bare_each_p50_ms"] = percentile(bareEach, 0.5);
    if (!firstFailure.empty()) state.SetLabel("refused: " + firstFailure);
}

BENCHMARK(BM_Snapshot)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Sync500)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
