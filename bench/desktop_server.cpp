// The desktop over the real standalone server on a loopback port, on a generated library (20,000
// books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number): putting the server's
// library in use (`adopt`, with every list, the student window and the staff reloaded) and one
// round of the library-change watch after another computer's write (the revision check on its
// worker, the cache refresh and the reloads). Beside each, its floor on a second signed-in store
// of the same server: the very reads behind the lists, made bare (and the revision check and
// cache refresh for the watch). Counters: p50/p99 in ms, the floor's, the ratio at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <thread>

#include "DeskReloads.hpp"
#include "PageTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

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

// The reads behind the lists a library's adoption and a watch reload fill.
void listReadsBare(LibraryStore& store, const desktop::AppModel& m, Date now) {
    benchmark::DoNotOptimize(store.settings());
    benchmark::DoNotOptimize(store.schoolLogo());
    benchmark::DoNotOptimize(store.customFields(std::nullopt));
    benchmark::DoNotOptimize(store.searchBooks("", m.bookPage.peek()));
    benchmark::DoNotOptimize(store.copyCounts());
    benchmark::DoNotOptimize(store.ratingTallies());
    benchmark::DoNotOptimize(store.readingLevels());
    benchmark::DoNotOptimize(store.searchStudents("", m.studentPage.peek(), false));
    benchmark::DoNotOptimize(store.currentLoans(std::nullopt));
    benchmark::DoNotOptimize(store.recentReturns(desktop::AppModel::recentReturnsShown));
    benchmark::DoNotOptimize(store.reservations());
    benchmark::DoNotOptimize(store.outstandingFines(std::nullopt));
    benchmark::DoNotOptimize(store.settledFines(desktop::AppModel::settledFinesShown));
    benchmark::DoNotOptimize(store.bookRequests());
    benchmark::DoNotOptimize(store.undoList(now));
    benchmark::DoNotOptimize(store.staffMembers());
    benchmark::DoNotOptimize(store.recentActivity(40));
    benchmark::DoNotOptimize(store.pendingReminders(now));
    benchmark::DoNotOptimize(store.reminderHistory(desktop::AppModel::reminderHistoryShown));
}

void adoptServerLibrary(benchmark::State& state) {
    auto m = model();
    const Date now = m->now();
    std::optional<StaffMember> office;
    auto own = signedIn("office", &office);
    auto bare = signedIn("floor");
    std::vector<double> timed, floor;
    for (auto _ : state) {
        auto start = Clock::now();
        m->adopt(own, office);
        timed.push_back(bench::millisecondsSince(start));
        start = Clock::now();
        listReadsBare(*bare, *m, now);
        floor.push_back(bench::millisecondsSince(start));
    }
    bench::pageBesideFloor(state, timed, floor, 0, m->books.peek().empty() ? 1 : 0);
}

// A second computer's write, then one watch round until its answer is applied.
void watchReload(benchmark::State& state) {
    auto m = model();
    const Date now = m->now();
    m->connectAddress = served().server->url;
    m->connectUser = std::string("office");
    m->connectPassword = std::string(password);
    m->connectToServer();
    if (!m->store || !m->store->isRemote()) {
        state.SkipWithError(("could not connect: " + m->connectMessage.peek()).c_str());
        return;
    }
    auto bare = signedIn("floor");
    auto writer = signedIn("writer");
    auto settle = [&] {
        for (int i = 0; i < 2000 && m->isWatchingServer; ++i) {
            ui::Application::shared().processEvents();
            if (m->isWatchingServer) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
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
        benchmark::DoNotOptimize(HTTPRemoteBackend(served().server->url).info().revision);
        benchmark::DoNotOptimize(bare->refreshRemoteCache());
        listReadsBare(*bare, *m, now);
        floor.push_back(bench::millisecondsSince(start));
    }
    bench::pageBesideFloor(state, timed, floor, 0, failures);
}

}  // namespace

BENCHMARK(adoptServerLibrary)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(watchReload)->Unit(benchmark::kMillisecond)->Iterations(20);
