// The student window on a generated library of 20,000 books, 1,500 students and 150,000 loans
// (bench/LibraryGenerator; VV_BENCH_LOANS for another number), drawn in a real window on Qt's
// offscreen platform: one keystroke in the Search tab (the first letters of one title after
// another, typed into the field: the settings, 48 grouped listings and the book of the week, most
// borrowed this week, read again, and the results drawn), and a tap on the Home tab back from
// Search with a pupil identified (their feed read again and drawn; desktop_start times the
// window's first opening). Each from the input to the window drawn. Beside each, its true floor
// on a second connection to the file (bench/ReadingFloors.hpp): the listing walked in title order
// until 48 titles are met, every copy of those, the reservations and open loans, and the week's
// loans counted by title; the feed's counts by copy, the open loans, the month's new titles and
// every copy of those and of the titles lent most, and the suggestion floor for the pupil.
// Counters: p50/p99 in ms, the floor's p50, the ratio at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "LibraryGenerator.hpp"
#include "Percentiles.hpp"
#include "ReadingFloors.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/StudentWindow/StudentWindow.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
using bench::millisecondsSince;
using bench::percentile;

struct Fixture {
    std::filesystem::path folder;
    bench::GeneratedLibrary library;
    std::shared_ptr<LibraryStore> store;
    std::unique_ptr<SQLiteDatabase> floorConnection;
    std::unique_ptr<bench::ReadingFloors> floors;
    std::unique_ptr<desktop::KioskModel> kiosk;
    Date now;
    int64_t pupil = 0;

    Fixture() {
        folder = std::filesystem::temp_directory_path() / ("vv-bench-kiosk-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        now = Date::fromDatabase(library.now);
        store = std::make_shared<LibraryStore>(library.path.string(), library.key);
        store->updateSettings([](LibrarySettings& s) { s.bookOfTheWeek = BookOfTheWeekMode::popular; });
        pupil = store->studentScanned(library.admissionNumbers.front())->id;
        floorConnection = std::make_unique<SQLiteDatabase>(library.path.string(), library.key);
        floors =
            std::make_unique<bench::ReadingFloors>(*floorConnection, store->listings("", true, true, std::nullopt));
        kiosk = std::make_unique<desktop::KioskModel>(nullptr);
        kiosk->now = [this] { return now; };
        kiosk->cancelPendingCoverFetches = [] {};
        kiosk->store = store;
        kiosk->homeStudentID = pupil;
        kiosk->refresh();
    }
    ~Fixture() {
        kiosk.reset();
        floors.reset();
        floorConnection.reset();
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

struct OpenWindow {
    desktop::KioskModel& kiosk;
    ui::testing::TestWindow window;
    explicit OpenWindow(desktop::KioskModel& k)
        : kiosk(k), window([&k] { return ui::AnyView(desktop::StudentWindow(k)); }, {980, 720}) {
        kiosk.opening();
        window.update();
    }
    ~OpenWindow() { kiosk.windowClosed(); }
};

void searchKeystroke(benchmark::State& state) {
    auto& f = fixture();
    // "ho", "hol", "hole", then the next title.
    std::vector<std::string> typed;
    for (const auto& row :
         f.floorConnection->query("SELECT title FROM books WHERE length(title) >= 4 ORDER BY id LIMIT 60"))
        for (size_t n = 2; n <= 4; ++n) typed.push_back(row.string("title").substr(0, n));
    OpenWindow open(*f.kiosk);
    open.window.click("tab.Search");
    open.window.update();
    std::vector<double> timed, floor;
    int64_t empty = 0;
    size_t next = 0;
    for (auto _ : state) {
        const std::string& text = typed[next++ % typed.size()];
        auto start = Clock::now();
        open.window.replaceText("search", text);
        open.window.update();
        timed.push_back(millisecondsSince(start));
        if (f.kiosk->listings.peek().empty()) ++empty;

        start = Clock::now();
        benchmark::DoNotOptimize(f.floors->stepAll("SELECT key, value FROM settings") +
                                 f.floors->search(text, desktop::KioskModel::listingLimit) +
                                 f.floors->bookOfTheWeek(f.library.now));
        floor.push_back(millisecondsSince(start));
    }
    bench::besideFloor(state, "", timed, floor);
    state.counters["no_matches"] = double(empty);
}

void homeTabTapped(benchmark::State& state) {
    auto& f = fixture();
    OpenWindow open(*f.kiosk);
    std::vector<double> timed, floor;
    int64_t missed = 0;
    for (auto _ : state) {
        open.window.click("tab.Search");
        open.window.update();
        auto start = Clock::now();
        if (!open.window.click("tab.Home")) ++missed;
        open.window.update();
        timed.push_back(millisecondsSince(start));
        if (f.kiosk->feed.peek().shelves.empty()) ++missed;

        start = Clock::now();
        benchmark::DoNotOptimize(f.floors->feed(f.library.now) + f.floors->suggestion(f.pupil));
        floor.push_back(millisecondsSince(start));
    }
    bench::besideFloor(state, "", timed, floor);
    state.counters["missed"] = double(missed);
}

}  // namespace

BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(90);
BENCHMARK(homeTabTapped)->Unit(benchmark::kMillisecond)->Iterations(20);
