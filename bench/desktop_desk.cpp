// The desktop desk's road of one loan, from the scan to the desk screen drawn in a window on Qt's
// offscreen platform: the student scan, the book scan that lends it (barcode and Return in Check
// Out), and the scan that takes it back in Check In, each with the list reloads that follow, on a
// generated library (20,000 books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another
// number), once on the library file and once over the real standalone server on a loopback port.
// Beside each, its true floor: plain SQL on a second connection to the file giving the same rows
// (the pupil and the copy found by their codes, the loan written or closed, and what the screen
// then shows: the pupil's open loans after a lend, the last returns after a return).
// Counters: p50/p99 of the lend and of the return in ms, their floors', the ratios at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "ScreenFloors.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Desk/DeskScreen.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebServerProcess.hpp"
#include "platform/ui/TestKit.hpp"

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
        LibraryStore setUp(library.path.string(), library.key);
        setUp.addStaff("desk", "desk", password, StaffRole::admin);
        server = std::make_unique<bench::WebServerProcess>(folder, library);
    }
    ~Fixture() {
        server.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::unique_ptr<desktop::AppModel> model(std::shared_ptr<LibraryStore> store) {
        // The real clock: a server refuses a lend dated far from its own.
        auto made = std::make_unique<desktop::AppModel>(desktop::AppModel::Environment{
            .preferences = std::make_shared<platform::Preferences>(folder / "Preferences.json"),
            .dataFolder = folder,
            .now = [] { return Date::now(); },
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

// `open` makes a store for the model.
void road(benchmark::State& state, const std::function<std::shared_ptr<LibraryStore>(const char*)>& open) {
    Fixture& f = fixture();
    auto model = f.model(open("desk"));
    bench::ScreenFloors plain(f.library);
    ui::testing::TestWindow window([&] { return desktop::DeskScreen(*model); }, {1000, 800});
    window.update();
    std::vector<double> lends, returns, lendFloor, returnFloor;
    int64_t failures = 0;
    size_t next = 0;
    for (auto _ : state) {
        const std::string& pupil = f.borrowers[next % f.borrowers.size()];
        const std::string& copy = f.shelf[next % f.shelf.size()];
        ++next;

        model->deskMode = desktop::DeskMode::checkOut;
        model->deskStudentCode = pupil;
        model->deskFindStudent();
        window.update();
        auto start = Clock::now();
        model->deskBookCode = copy;
        model->deskEnterBook();
        window.update();
        lends.push_back(millisecondsSince(start));
        if (model->deskMessageIsError.peek()) ++failures;

        model->deskMode = desktop::DeskMode::checkIn;
        window.update();
        start = Clock::now();
        model->deskBookCode = copy;
        model->deskEnterBook();
        window.update();
        returns.push_back(millisecondsSince(start));
        if (model->deskMessageIsError.peek()) ++failures;

        const int64_t now = Date::now().databaseValue();
        start = Clock::now();
        if (!plain.lend(pupil, copy, now)) ++failures;
        lendFloor.push_back(millisecondsSince(start));
        start = Clock::now();
        if (!plain.giveBack(copy, now)) ++failures;
        returnFloor.push_back(millisecondsSince(start));
    }
    bench::besideFloor(state, "lend_", lends, lendFloor);
    bench::besideFloor(state, "return_", returns, returnFloor);
    bench::countFailures(state, failures);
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
