// The desktop desk's road of one loan through the model: the student scan, the book scan that
// lends it, and the scan that takes it back, each with the list reloads that follow, on a
// generated library (20,000 books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another
// number), once on the library file and once over the real standalone server on a loopback port.
// Beside each, its floor on the same store: the store calls one road needs at least (the scans,
// the lend, the return, its fine and hold reads, and one reload of the circulation lists after
// each change), made bare. Counters: p50/p99 of one road in ms, the floor's, the ratio at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "DeskReloads.hpp"
#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebServerProcess.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr size_t roads = 200;
constexpr const char* password = "bench desk password";

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::unique_ptr<bench::WebServerProcess> server;
    std::vector<std::string> shelf;      // copies on the shelf and held for nobody
    std::vector<std::string> borrowers;  // pupils who haven't left

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-desktop-desk-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        {
            SQLiteDatabase db(library.path.string(), library.key);
            shelf = bench::lendableCopies(library, roads);
            for (const auto& row :
                 db.query("SELECT s.admission_number AS v FROM students s WHERE s.left_at IS NULL AND NOT EXISTS "
                          "(SELECT 1 FROM loans WHERE student_id = s.id AND returned_at IS NULL) ORDER BY s.id LIMIT " +
                          std::to_string(roads)))
                borrowers.push_back(row.string("v"));
        }
        // The server answers other computers only while staff sign in.
        // One account for the model and one for the floor: a new sign-in ends the account's last one.
        LibraryStore setUp(library.path.string(), library.key);
        for (const char* name : {"desk", "floor"}) setUp.addStaff(name, name, password, StaffRole::admin);
        server = std::make_unique<bench::WebServerProcess>(folder, library);
    }
    ~Fixture() {
        server.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::unique_ptr<desktop::AppModel> model(std::shared_ptr<LibraryStore> store) {
        const Date now = Date::fromDatabase(library.now);
        auto made = std::make_unique<desktop::AppModel>(desktop::AppModel::Environment{
            .preferences = std::make_shared<platform::Preferences>(folder / "Preferences.json"),
            .dataFolder = folder,
            .now = [now] { return now; },
        });
        made->store = std::move(store);
        // No sound: a bench has no application to beep with.
        made->settings = made->store->settings();
        made->settings.modify([](LibrarySettings& s) { s.soundsEnabled = false; });
        made->reloadCirculation();
        return made;
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

using bench::millisecondsSince;
using bench::percentile;

using bench::reloadCirculationBare;

// `open` makes a store for the named account: the model's "desk", the floor's "floor".
void road(benchmark::State& state, const std::function<std::shared_ptr<LibraryStore>(const char*)>& open) {
    Fixture& f = fixture();
    auto model = f.model(open("desk"));
    auto bare = open("floor");
    const Date now = model->now();
    std::vector<double> timed, floor;
    int64_t failures = 0;
    size_t next = 0;
    for (auto _ : state) {
        const std::string& pupil = f.borrowers[next % f.borrowers.size()];
        const std::string& copy = f.shelf[next % f.shelf.size()];
        ++next;

        auto start = Clock::now();
        model->deskMode = desktop::DeskMode::checkOut;
        model->deskStudentCode = pupil;
        model->deskFindStudent();
        model->deskBookCode = copy;
        model->deskEnterBook();
        model->deskMode = desktop::DeskMode::checkIn;
        model->deskBookCode = copy;
        model->deskEnterBook();
        timed.push_back(millisecondsSince(start));
        if (model->deskMessageIsError.peek()) ++failures;

        start = Clock::now();
        auto student = bare->studentScanned(pupil);
        auto book = bare->bookScanned(copy, LibraryStore::ScanPreference::available);
        if (!student || !book) {
            ++failures;
            continue;
        }
        Loan loan = bare->checkOut(book->id, student->id, {}, now);
        reloadCirculationBare(*bare, student->id);
        LoanDetail back = bare->checkIn(book->id, true, now);
        benchmark::DoNotOptimize(bare->fineForLoan(back.id()));
        benchmark::DoNotOptimize(bare->readyReservation(book->id));
        reloadCirculationBare(*bare, student->id);
        benchmark::DoNotOptimize(loan);
        floor.push_back(millisecondsSince(start));
    }
    state.counters["p50_ms"] = percentile(timed, 0.5);
    state.counters["p99_ms"] = percentile(timed, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["floor_p99_ms"] = percentile(floor, 0.99);
    state.counters["ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    state.counters["failures"] = double(failures);
}

void localRoad(benchmark::State& state) {
    road(state, [](const char*) {
        Fixture& f = fixture();
        return std::make_shared<LibraryStore>(f.library.path.string(), f.library.key);
    });
}

void remoteRoad(benchmark::State& state) {
    road(state, [](const char* account) {
        auto store = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(fixture().server->url));
        store->signIn(account, password);
        return store;
    });
}

}  // namespace

BENCHMARK(localRoad)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(remoteRoad)->Unit(benchmark::kMillisecond)->Iterations(60);
