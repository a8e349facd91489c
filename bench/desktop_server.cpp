// The desktop over the real standalone server on a loopback port, on a generated library (20,000
// books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number), to the main window
// drawn on Qt's offscreen platform: putting the server's library in use (`adopt`, with every list
// and the staff reloaded) and one round of the library-change watch after another computer's write
// (the revision check on its worker, the cache refresh and the reloads). Beside each, its true
// floor: plain SQL on a connection of the bench's own to the server's file giving the rows those
// lists show (and, for the watch, the file's change counter read first). Counters: p50/p99 in ms,
// the floor's, the ratio at the median. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <thread>

#include "DesktopModelLibrary.hpp"
#include "FirstScreensFloor.hpp"
#include "PageTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

constexpr const char* password = "bench server password";

// One account each for the model, the floor and the writer, as a new sign-in ends the account's
// last one.
bench::ServedLibrary& served() {
    static bench::ServedLibrary made("desktop-server", [](const bench::GeneratedLibrary& library) {
        LibraryStore setUp(library.path.string(), library.key);
        for (const char* name : {"office", "floor", "writer"}) setUp.addStaff(name, name, password, StaffRole::admin);
    });
    return made;
}

std::shared_ptr<LibraryStore> signedIn(const char* account, std::optional<StaffMember>* who = nullptr) {
    auto store = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(served().server->url));
    StaffMember member = store->signIn(account, password);
    if (who) *who = member;
    return store;
}

std::unique_ptr<desktop::AppModel> model() {
    bench::ServedLibrary& f = served();
    const Date now = Date::fromDatabase(f.library.now);
    return std::make_unique<desktop::AppModel>(desktop::AppModel::Environment{
        .preferences = std::make_shared<platform::Preferences>(f.folder / "Preferences.json"),
        .dataFolder = f.folder,
        .now = [now] { return now; },
    });
}

// The rows of the lists a library's adoption and a watch reload fill, in plain SQL on the file.
size_t listFloor(SQLiteDatabase& db) {
    size_t rows = bench::firstScreensRows(db);
    rows += bench::rowsOf(db, "SELECT * FROM staff ORDER BY disabled, display_name COLLATE NOCASE");
    rows += bench::rowsOf(db, "SELECT * FROM book_requests");
    rows += bench::rowsOf(db, "SELECT * FROM activity ORDER BY id DESC LIMIT 40");
    rows += bench::rowsOf(db, "SELECT * FROM reminders ORDER BY id DESC LIMIT ?",
                          {SQLiteValue(int64_t(desktop::AppModel::reminderHistoryShown))});
    return rows;
}

SQLiteDatabase plainConnection() { return SQLiteDatabase(served().library.path.string(), served().library.key); }

std::unique_ptr<ui::testing::TestWindow> mainWindow(desktop::AppModel& m) {
    return std::make_unique<ui::testing::TestWindow>([&m] { return ui::AnyView(desktop::RootView(m)); },
                                                     ui::Size{1100, 720});
}

void adoptServerLibrary(benchmark::State& state) {
    auto m = model();
    std::optional<StaffMember> office;
    auto own = signedIn("office", &office);
    SQLiteDatabase plain = plainConnection();
    std::unique_ptr<ui::testing::TestWindow> window;
    std::vector<double> timed, floor;
    for (auto _ : state) {
        auto start = Clock::now();
        m->adopt(own, office);
        if (!window) window = mainWindow(*m);
        window->update();
        timed.push_back(bench::millisecondsSince(start));
        start = Clock::now();
        benchmark::DoNotOptimize(listFloor(plain));
        floor.push_back(bench::millisecondsSince(start));
    }
    bench::pageBesideFloor(state, timed, floor, 0, m->books.peek().empty() ? 1 : 0);
}

// A second computer's write, then one watch round until its answer is applied.
void watchReload(benchmark::State& state) {
    auto m = model();
    if (std::optional<std::string> failed = bench::connectThroughForm(*m, served().server->url, "office", password)) {
        state.SkipWithError(failed->c_str());
        return;
    }
    SQLiteDatabase plain = plainConnection();
    auto writer = signedIn("writer");
    auto window = mainWindow(*m);
    auto settle = [&] {
        for (int i = 0; i < 4000 && (m->isWatchingServer || m->deskIsWorking()); ++i) {
            ui::Application::shared().processEvents();
            if (m->isWatchingServer || m->deskIsWorking()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        window->update();
    };
    m->watchTick();  // the first round of a new server reloads once
    settle();
    std::vector<double> timed, floor;
    int64_t failures = 0, next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LibrarySettings s = writer->settings();
        s.schoolName = next++ % 2 ? "Hill School" : "Dale School";
        writer->saveSettings(s);
        const int64_t before = m->lastServerRevision;
        state.ResumeTiming();
        auto start = Clock::now();
        m->watchTick();
        settle();
        timed.push_back(bench::millisecondsSince(start));
        if (m->lastServerRevision == before || m->settings.peek().schoolName != s.schoolName) ++failures;
        start = Clock::now();
        benchmark::DoNotOptimize(plain.query("PRAGMA data_version"));
        benchmark::DoNotOptimize(listFloor(plain));
        floor.push_back(bench::millisecondsSince(start));
    }
    bench::pageBesideFloor(state, timed, floor, 0, failures);
}

}  // namespace

BENCHMARK(adoptServerLibrary)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(watchReload)->Unit(benchmark::kMillisecond)->Iterations(20);
