// The desktop's start and the student window's first opening, each drawn in a window on Qt's
// offscreen platform, on a generated library (20,000 books, 1,500 students, 150,000 loans;
// VV_BENCH_LOANS for another number):
// - the cold start: the model made over the library file, the file opened with its key, checked
//   and adopted, and the main window drawn, on the real clock, so the opening screen's shortest
//   time (`AppModel::shortestOpening`) is in it; the goal (`goal_ms`) is that time and three times
//   the floor; the opening task's parts beside it (`open_p50_ms`, `check_p50_ms`);
// - the student window opened from the toolbar to its Home tab drawn with its feed.
// Beside each, its true floor on a connection of its own: for the start, the file opened with its
// key and plain SQL giving the rows the first screens show (the open loans with their titles and
// pupils, the reservations and fines waiting, the last returns, the first pages of books and
// pupils); for the Home tab, the feed's statements (the week's and the last 90 days' loans by copy,
// the open loans, the month's new books, the news). Counters: p50/p99 in ms, the floor's p50, the
// ratio at the median. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "FirstScreensFloor.hpp"
#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/StudentWindow/StudentWindow.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using bench::millisecondsSince;
using bench::percentile;
using bench::rowsOf;

constexpr int64_t day = 86'400;

// The key kept where the program finds it, so opening asks nobody.
struct GeneratedKey : KeyVault {
    Bytes key;
    std::optional<LibraryKey> loadKey(const std::string&) const override { return LibraryKey{key}; }
    void saveKey(const LibraryKey&, const std::string&) override {}
    void deleteKey(const std::string&) noexcept override {}
};

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::shared_ptr<GeneratedKey> vault = std::make_shared<GeneratedKey>();

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-desktop-start-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        vault->key = library.key;
        LibraryStore setUp(library.path.string(), library.key);
        setUp.setOnboardingDone();
        setUp.updateSettings([](LibrarySettings& s) {
            s.soundsEnabled = false;
            s.backupsEnabled = false;
            s.bookOfTheWeek = BookOfTheWeekMode::popular;
        });
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    desktop::AppModel::Environment environment() {
        const Date now = Date::fromDatabase(library.now);
        return {
            .preferences = std::make_shared<platform::Preferences>(folder / "Preferences.json"),
            .dataFolder = folder,
            .now = [now] { return now; },
            .libraryPath = library.path.string(),
            .vault = vault,
            .protection = nullptr,
            .startsUp = true,
        };
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

// The rows the first screens show, read bare on a connection opened for them.
size_t startFloor(const bench::GeneratedLibrary& library) {
    SQLiteDatabase db(library.path.string(), library.key);
    return bench::firstScreensRows(db);
}

// The statements of a Home tab's feed for a window no pupil has identified at yet.
size_t feedFloor(SQLiteDatabase& db, int64_t now) {
    const char* byCopy =
        "SELECT book_id, COUNT(*) AS n FROM loans INDEXED BY perf_loans_by_time WHERE loaned_at >= ? GROUP BY "
        "book_id";
    size_t rows = rowsOf(db, byCopy, {SQLiteValue(now - 7 * day)}) + rowsOf(db, byCopy, {SQLiteValue(now - 90 * day)});
    rows += rowsOf(db, "SELECT book_id, student_id, due_at FROM loans WHERE returned_at IS NULL");
    rows += rowsOf(db, "SELECT title_key, added_at FROM books WHERE added_at >= ?", {SQLiteValue(now - 30 * day)});
    rows += rowsOf(db, "SELECT * FROM library_news ORDER BY id DESC LIMIT 5");
    return rows;
}

void put(benchmark::State& state, const std::vector<double>& timed, const std::vector<double>& floor) {
    state.counters["p50_ms"] = percentile(timed, 0.5);
    state.counters["p99_ms"] = percentile(timed, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
}

void coldStart(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<double> timed, floor, opening, check;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            desktop::AppModel model(f.environment());
            while (model.isOpeningLibrary.peek()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ui::Application::shared().processEvents();
            }
            ui::testing::TestWindow window([&] { return ui::AnyView(desktop::RootView(model)); }, {1100, 720});
            window.update();
            timed.push_back(millisecondsSince(start));
            if (!model.store) state.SkipWithError("the library didn't open");
        }
        start = Clock::now();
        benchmark::DoNotOptimize(startFloor(f.library));
        floor.push_back(millisecondsSince(start));
        // The opening task's two parts, for the figure: the store opened, the file checked.
        start = Clock::now();
        std::shared_ptr<LibraryStore> opened = LibraryStore::open(f.library.path.string(), std::nullopt, *f.vault);
        opening.push_back(millisecondsSince(start));
        start = Clock::now();
        benchmark::DoNotOptimize(opened->passesQuickCheck());
        check.push_back(millisecondsSince(start));
    }
    put(state, timed, floor);
    state.counters["open_p50_ms"] = percentile(opening, 0.5);
    state.counters["check_p50_ms"] = percentile(check, 0.5);
    // The goal: the opening screen's shortest time and three times the floor.
    state.counters["goal_ms"] = desktop::AppModel::shortestOpening * 1000 + 3 * percentile(floor, 0.5);
}

void studentHomeTab(benchmark::State& state) {
    Fixture& f = fixture();
    auto store = std::make_shared<LibraryStore>(f.library.path.string(), f.library.key);
    desktop::KioskModel kiosk(nullptr);
    const Date now = Date::fromDatabase(f.library.now);
    kiosk.now = [now] { return now; };
    kiosk.cancelPendingCoverFetches = [] {};
    kiosk.store = store;
    kiosk.refresh();
    SQLiteDatabase plain(f.library.path.string(), f.library.key);
    std::vector<double> timed, floor;
    int64_t empty = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            kiosk.opening();
            ui::testing::TestWindow window([&] { return ui::AnyView(desktop::StudentWindow(kiosk)); }, {980, 720});
            window.update();
            while (kiosk.feedReading.peek()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ui::Application::shared().processEvents();
            }
            window.update();
            timed.push_back(millisecondsSince(start));
            if (kiosk.feed.peek().shelves.empty()) ++empty;
            kiosk.windowClosed();
        }
        start = Clock::now();
        benchmark::DoNotOptimize(feedFloor(plain, f.library.now));
        floor.push_back(millisecondsSince(start));
    }
    put(state, timed, floor);
    state.counters["empty_feeds"] = double(empty);
}

}  // namespace

BENCHMARK(coldStart)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(studentHomeTab)->Unit(benchmark::kMillisecond)->Iterations(10);
