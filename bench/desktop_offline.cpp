// The desktop's offline copy over the real standalone server on a generated library (20,000
// books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number), as the desktop's
// workers do it: a store of their own over a new backend with the signed-in token, then taking the
// copy, or sending 500 queued lends and then their 500 returns with an activity row each. Beside
// taking the copy (`local_…`, not a floor), the same offline-desk work on a store of the bench's own
// over the same file, without HTTP or JSON. Beside the sending, its true floor (`floor_…`, `ratio_p50`): the 500 loans
// INSERTed (then closed by UPDATE) with their 500 activity rows in one transaction on a bare connection, and the same
// with each pair in a transaction of its own (`bare_each_…`); `local_…` is the same sending through a store over the
// file. Serving the copy (the call's answer read whole by the desktop's HTTP client) and taking it stand beside the
// copy's true floor (OfflineCopyFloor.hpp): its three reads in plain SQL and the same bytes written, for the taking the
// desk's file written whole and renamed into place (checked once against the server's answer and the desk's file).
// Counters: p50/p99 in ms, the floor's, the ratio at the median, and the size of "offline-copy.json".
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <unordered_map>

#include "BareLoanFloor.hpp"
#include "LibraryGenerator.hpp"
#include "OfflineCopyFloor.hpp"
#include "PageTimings.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Circulation/OfflineDesk.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebServerProcess.hpp"
#include "platform/Files/AtomicFile.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr size_t batch = 500;
constexpr const char* password = "bench offline password";

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<bench::WebServerProcess> server;
    std::vector<std::string> shelf;  // on the shelf, held for nobody: the server's third, the store's, the bare floor's
    std::vector<std::string> borrowers;  // pupils who haven't left
    std::optional<std::string> token;

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-desktop-offline-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        {
            SQLiteDatabase db(library.path.string(), library.key);
            shelf = bench::lendableCopies(library, 3 * batch);
            for (const auto& row : db.query("SELECT admission_number AS v FROM students WHERE left_at IS NULL "
                                            "ORDER BY id LIMIT " +
                                            std::to_string(batch)))
                borrowers.push_back(row.string("v"));
        }
        // The server answers other computers only while staff sign in.
        LibraryStore(library.path.string(), library.key).addStaff("desk", "Desk", password, StaffRole::admin);
        server = std::make_unique<bench::WebServerProcess>(folder, library);
        HTTPRemoteBackend signIn(server->url);
        signIn.login("desk", password);
        token = signIn.token();
    }
    ~Fixture() {
        server.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // What each of the desktop's workers opens: the server's information, then the calls.
    std::shared_ptr<LibraryStore> workerStore() const {
        auto backend = std::make_shared<HTTPRemoteBackend>(server->url, token);
        ServerInfo info = backend->info();
        return std::make_shared<LibraryStore>(
            backend, LibraryStore::RemoteCache{.loginsEnabled = info.loginsEnabled, .revision = info.revision});
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

using bench::millisecondsSince;
using bench::percentile;

void report(benchmark::State& state, const std::vector<double>& timed, const std::vector<double>& floor,
            int64_t failures) {
    state.counters["p50_ms"] = percentile(timed, 0.5);
    state.counters["p99_ms"] = percentile(timed, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["floor_p99_ms"] = percentile(floor, 0.99);
    state.counters["ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    bench::countFailures(state, failures);
}

using bench::copyFloor;
using Form = bench::OfflineCopyForm;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The "made" of an answer, the server's own time, as a number.
double madeOf(const std::string& answer) {
    size_t at = answer.find("\"made\":");
    return at == std::string::npos ? 0 : std::stod(answer.substr(at + 7, 40));
}

// The server's answer to the call, read whole by the desktop's HTTP client, beside the floor.
void BM_ServeCopy(benchmark::State& state) {
    Fixture& f = fixture();
    SQLiteDatabase bare(f.library.path.string(), f.library.key);
    const int64_t limit = LibraryStore(f.library.path.string(), f.library.key).settings().maxLoansPerStudent;
    HTTPRemoteBackend backend(f.server->url, f.token);
    // Checked once, outside the timing: the floor writes the server's bytes.
    {
        const std::string served = backend.call("offlineCopy", "{}");
        if (copyFloor(bare, madeOf(served), limit) != served) state.SkipWithError("the floor's copy differs");
    }
    std::vector<double> timed, floor;
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            auto start = Clock::now();
            bytes = backend.call("offlineCopy", "{}").size();
            timed.push_back(millisecondsSince(start));

            start = Clock::now();
            benchmark::DoNotOptimize(copyFloor(bare, Date::now().since2001(), limit).size());
            floor.push_back(millisecondsSince(start));
        }
    }
    report(state, timed, floor, 0);
    state.counters["copy_kB"] = double(bytes) / 1000;
}

void BM_TakeCopy(benchmark::State& state) {
    Fixture& f = fixture();
    LibraryStore local(f.library.path.string(), f.library.key);
    const fs::path served = f.folder / "copy-served", bare = f.folder / "copy-floor";
    fs::create_directories(served);
    fs::create_directories(bare);
    OfflineDesk desk(served), floorDesk(bare);
    SQLiteDatabase plain(f.library.path.string(), f.library.key);
    const int64_t limit = local.settings().maxLoansPerStudent;
    std::vector<double> timed, floor, onStore;
    // Checked once, outside the timing: the floor writes the desk's file.
    {
        desk.takeCopy(*f.workerStore(), Date::now());
        const std::string taken = readText(served / OfflineDesk::copyFileName);
        if (copyFloor(plain, madeOf(taken), limit, Form::file) != taken)
            state.SkipWithError("the floor's file differs");
    }
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            auto start = Clock::now();
            desk.takeCopy(*f.workerStore(), Date::now());
            timed.push_back(millisecondsSince(start));

            // The server's reads and the desk's file written as the desk writes it, whole and
            // renamed into place.
            start = Clock::now();
            const std::string file = copyFloor(plain, Date::now().secondsSince1970, limit, Form::file);
            auto bytes = std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size());
            if (platform::writeFileAtomically(bare / "floor-copy.json", bytes)) state.SkipWithError("not written");
            floor.push_back(millisecondsSince(start));

            // Beside them, not a floor: the same offline-desk work on a store over the file.
            start = Clock::now();
            floorDesk.takeCopy(local, Date::now());
            onStore.push_back(millisecondsSince(start));
        }
    }
    report(state, timed, floor, 0);
    state.counters["local_p50_ms"] = percentile(onStore, 0.5);
    state.counters["copy_kB"] = double(fs::file_size(served / OfflineDesk::copyFileName)) / 1000;
    state.counters["books"] = double(desk.copy()->books.size());
    state.counters["students"] = double(desk.copy()->students.size());
}

// One sending of everything queued; the library logs an activity row for each.
int64_t send(OfflineDesk& desk, LibraryStore& store) {
    const StaffMember who{.id = 1, .username = "desk", .displayName = "Desk"};
    OfflineDesk::SyncResult result = desk.sync(store, Date::now(), who);
    return int64_t(batch) - result.sent;
}

void BM_Send500(benchmark::State& state) {
    Fixture& f = fixture();
    LibraryStore local(f.library.path.string(), f.library.key);
    SQLiteDatabase bare(f.library.path.string(), f.library.key);
    const fs::path served = f.folder / "queue-served", floorFolder = f.folder / "queue-floor";
    fs::create_directories(served);
    fs::create_directories(floorFolder);
    OfflineDesk desk(served), floorDesk(floorFolder);
    desk.takeCopy(*f.workerStore(), Date::now());
    floorDesk.takeCopy(local, Date::now());
    // The bare floor's pairs, from the last third of the shelf; a floor round alternates between
    // them so that its returns close what its lends opened.
    auto pairs = bench::bareLoanPairs(bare, {f.shelf.begin() + 2 * batch, f.shelf.end()}, f.borrowers);
    // By kind: [0] the lends, [1] the returns, whose floors differ by half.
    std::vector<double> timed[2], floor[2], viaStore[2], eachFloor;
    int64_t failures = 0;
    auto queue = [&](OfflineDesk& into, size_t from, bool lend) {
        for (size_t i = 0; i < batch; ++i) {
            const std::string& copy = f.shelf[from + i];
            OfflineDesk::Outcome outcome =
                lend ? into.lend(f.borrowers[i], copy, Date::now(), true) : into.giveBack(copy, Date::now());
            if (outcome.kind != OfflineDesk::Outcome::Kind::done) ++failures;
        }
    };
    // One round of lends then returns, each sent over the server, through the store and bare.
    auto round = [&](bool timing) {
        for (bool lend : {true, false}) {
            queue(desk, 0, lend);
            auto start = Clock::now();
            failures += send(desk, *f.workerStore());
            if (timing) timed[!lend].push_back(millisecondsSince(start));

            queue(floorDesk, batch, lend);
            start = Clock::now();
            failures += send(floorDesk, local);
            if (timing) viaStore[!lend].push_back(millisecondsSince(start));

            double bareTime = bench::bareLoanFloor(bare, pairs, lend, false);
            if (timing) floor[!lend].push_back(bareTime);
        }
    };
    // The first round after the server's start fills its caches: it is run once, untimed, as
    // a server up all morning has run it.
    static bool warmed = false;
    if (!warmed) round(false);
    warmed = true;
    // Rounds enough that each repetition's median is of ten sendings, not of a lucky one or two.
    constexpr int rounds = 5;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) round(true);
        // Each pair in its own transaction: once a repetition, lent and returned again.
        eachFloor.push_back(bench::bareLoanFloor(bare, pairs, true, true));
        bench::bareLoanFloor(bare, pairs, false, false);
    }
    // A sending's median is the mean of the lends' and the returns' medians: the median of all ten
    // would fall between the two kinds and jump from one to the other.
    auto median = [](const std::vector<double>(&kinds)[2]) {
        return (percentile(kinds[0], 0.5) + percentile(kinds[1], 0.5)) / 2;
    };
    std::vector<double> all = timed[0];
    all.insert(all.end(), timed[1].begin(), timed[1].end());
    state.counters["p50_ms"] = median(timed);
    state.counters["p99_ms"] = percentile(all, 0.99);
    state.counters["floor_p50_ms"] = median(floor);
    state.counters["ratio_p50"] = median(timed) / std::max(median(floor), 1e-9);
    for (int kind : {0, 1}) {
        const std::string name = kind == 0 ? "lend" : "return";
        state.counters[name + "_p50_ms"] = percentile(timed[kind], 0.5);
        state.counters[name + "_floor_p50_ms"] = percentile(floor[kind], 0.5);
        state.counters[name + "_ratio_p50"] =
            percentile(timed[kind], 0.5) / std::max(percentile(floor[kind], 0.5), 1e-9);
    }
    bench::countFailures(state, failures);
    state.counters["bare_each_p50_ms"] = percentile(eachFloor, 0.5);
    state.counters["local_p50_ms"] = median(viaStore);
}

BENCHMARK(BM_ServeCopy)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TakeCopy)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Send500)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
