// A pupil's home page (POST /library/home with the pupil's ID: the feed with its recommended
// shelf) against the real standalone server on a generated library (VV_BENCH_LOANS loans), first
// one pupil after another on one kept-alive connection, then eight pupils asking at the same
// moment on eight connections of their own. Beside it, its floor on a connection of the bench's
// own: the feed's statements in plain SQL with their indexes (the week's and the last 90 days'
// loans by copy, the open loans, the month's new books) and the suggestion floor (the pupil's own
// titles marked, then one look at every title on the shelf).
// Counters: page_p50_ms, page_p99_ms, floor_p50_ms, ratio_p50; for the eight, every answer's
// p50 and the slowest (all_p50_ms, slowest_ms) and the answers that took over a second
// (over_1s). --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <barrier>
#include <regex>
#include <string>
#include <thread>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "ReadingFloors.hpp"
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

constexpr int rounds = 20;
constexpr int pupilsAtOnce = 8;

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<bench::WebServerProcess> server;
    std::unique_ptr<SQLiteDatabase> floor;
    std::unique_ptr<bench::ReadingFloors> floors;
    std::vector<std::pair<int64_t, std::string>> pupils;  // id, admission number; current ones

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-home-feed-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        // The server reads at its own clock: the library is moved to this moment, so the week's and
        // the last 90 days' shelves hold what they held when it was made.
        bench::moveToNow(library);
        floor = std::make_unique<SQLiteDatabase>(library.path.string(), library.key);
        {
            LibraryStore store(library.path.string(), library.key);
            floors = std::make_unique<bench::ReadingFloors>(*floor, store.listings("", true, true, std::nullopt));
        }
        for (const auto& row :
             floor->query("SELECT id, admission_number FROM students WHERE left_at IS NULL ORDER BY id"))
            pupils.emplace_back(row.int_("id"), row.string("admission_number"));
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
    const std::pair<int64_t, std::string>& pupil(size_t i) const { return pupils[(i * 97) % pupils.size()]; }

    size_t floorFeed(int64_t pupilID) { return floors->feed(library.now) + floors->suggestion(pupilID); }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

// A connection with a session and the form token of its home page.
struct PupilConnection {
    Connection page;
    std::string csrf;
    explicit PupilConnection(int port) : page(port) {
        Answer home = page.send("GET", "/library");
        std::smatch m;
        if (!std::regex_search(home.body, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\"")))
            throw std::runtime_error("no form token on the home page");
        csrf = m[1];
    }
    Answer ask(const std::string& admissionNumber) {
        return page.send("POST", "/library/home", "_csrf=" + csrf + "&student=" + bench::formValue(admissionNumber));
    }
};

bool shows(const Answer& a) { return a.status == 200 && a.body.find("Recommended for") != std::string::npos; }

void BM_PupilHome(benchmark::State& state) {
    auto& f = fixture();
    PupilConnection pupil(f.port());
    pupil.ask(f.pupil(0).second);  // the server's engine is built once, as a school's morning finds it
    std::vector<double> timed, floor;
    int64_t failures = 0;
    size_t bytes = 0, i = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            const auto& [id, number] = f.pupil(++i);
            auto start = Clock::now();
            Answer shown = pupil.ask(number);
            timed.push_back(millisecondsSince(start));
            failures += !shows(shown);
            bytes = shown.body.size();
            start = Clock::now();
            benchmark::DoNotOptimize(f.floorFeed(id));
            floor.push_back(millisecondsSince(start));
        }
    }
    state.counters["page_p50_ms"] = percentile(timed, 0.5);
    state.counters["page_p99_ms"] = percentile(timed, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    state.counters["page_kB"] = double(bytes) / 1000;
    bench::countFailures(state, failures);
}

void BM_EightPupilsAtOnce(benchmark::State& state) {
    auto& f = fixture();
    std::vector<std::unique_ptr<PupilConnection>> pupils;
    for (int p = 0; p < pupilsAtOnce; ++p) pupils.push_back(std::make_unique<PupilConnection>(f.port()));
    pupils.front()->ask(f.pupil(0).second);
    std::vector<double> every;
    double slowest = 0;
    int64_t failures = 0, over = 0;
    size_t asked = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            std::vector<double> took(pupilsAtOnce);
            std::vector<char> fine(pupilsAtOnce);
            std::barrier start(pupilsAtOnce);
            std::vector<std::thread> threads;
            for (int p = 0; p < pupilsAtOnce; ++p) {
                const std::string number = f.pupil(++asked).second;
                threads.emplace_back([&, p, number] {
                    start.arrive_and_wait();
                    auto at = Clock::now();
                    fine[size_t(p)] = shows(pupils[size_t(p)]->ask(number));
                    took[size_t(p)] = millisecondsSince(at);
                });
            }
            for (auto& t : threads) t.join();
            for (int p = 0; p < pupilsAtOnce; ++p) {
                every.push_back(took[size_t(p)]);
                slowest = std::max(slowest, took[size_t(p)]);
                over += took[size_t(p)] > 1000;
                failures += !fine[size_t(p)];
            }
        }
    }
    state.counters["all_p50_ms"] = percentile(every, 0.5);
    state.counters["slowest_ms"] = slowest;
    state.counters["over_1s"] = double(over);
    bench::countFailures(state, failures);
}

BENCHMARK(BM_PupilHome)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_EightPupilsAtOnce)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
