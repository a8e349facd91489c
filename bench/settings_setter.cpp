// One settings setter of the desktop model (the school name, alternating between two values so
// every call saves), with what follows it: the read-back, the student window's part (which reads
// the library again only for a setting its lists depend on) and the backup list; on a generated
// library (20,000 books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number), on the
// library file with the student window closed and open, and over the real standalone server on a
// loopback port. Beside each, its
// floor on the same store: the bare save, read-back and backup list of one change. Counters:
// p50/p99 of one change in ms (page_…), the floor's, the ratio at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include "PageTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

constexpr const char* password = "bench settings password";

// The server answers other computers only while staff sign in; one account each for the model
// and the floor, as a new sign-in ends the account's last one.
bench::ServedLibrary& served() {
    static bench::ServedLibrary made("settings-setter", [](const bench::GeneratedLibrary& library) {
        LibraryStore setUp(library.path.string(), library.key);
        for (const char* name : {"office", "floor"}) setUp.addStaff(name, name, password, StaffRole::admin);
    });
    return made;
}

using bench::millisecondsSince;

void change(benchmark::State& state, const std::function<std::shared_ptr<LibraryStore>(const char*)>& open,
            bool studentWindowOpen = false) {
    bench::ServedLibrary& f = served();
    const Date now = Date::fromDatabase(f.library.now);
    desktop::AppModel model(desktop::AppModel::Environment{
        .preferences = std::make_shared<platform::Preferences>(f.folder / "Preferences.json"),
        .dataFolder = f.folder,
        .now = [now] { return now; },
    });
    auto own = open("office");
    std::optional<StaffMember> office;
    for (const StaffMember& member : own->staffMembers())
        if (member.username == "office") office = member;
    // Adopted, so the student window refreshes from the same store after every change.
    model.adopt(own, office);
    if (studentWindowOpen) {
        model.studentWindowCommand();
        model.kiosk->windowAppeared();
    }
    // Here the floor works on the model's own connection: a second one committing in between
    // makes the model's next save fail as locked (reported with the figures).
    auto bare = own->isRemote() ? open("floor") : own;

    std::vector<double> timed, floor;
    int64_t failures = 0;
    size_t next = 0;
    for (auto _ : state) {
        const std::string name = next++ % 2 ? "Hill School" : "Dale School";
        auto start = Clock::now();
        model.setSchoolName(name);
        timed.push_back(millisecondsSince(start));
        if (model.settings.peek().schoolName != name || model.alertMessage.peek()) ++failures;

        start = Clock::now();
        LibrarySettings s = bare->settings();
        s.schoolName = name + " floor";
        bare->saveSettings(s);
        benchmark::DoNotOptimize(bare->settings());
        if (!bare->isRemote()) benchmark::DoNotOptimize(bare->backups());
        floor.push_back(millisecondsSince(start));
    }
    // The settings record is the whole answer: no page size to report.
    bench::pageBesideFloor(state, timed, floor, 0, failures);
}

void localChange(benchmark::State& state) {
    change(state, [](const char*) {
        bench::ServedLibrary& f = served();
        return std::make_shared<LibraryStore>(f.library.path.string(), f.library.key);
    });
}

void localChangeStudentWindowOpen(benchmark::State& state) {
    change(
        state,
        [](const char*) {
            bench::ServedLibrary& f = served();
            return std::make_shared<LibraryStore>(f.library.path.string(), f.library.key);
        },
        true);
}

void remoteChange(benchmark::State& state) {
    change(state, [](const char* account) {
        auto store = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(served().server->url));
        store->signIn(account, password);
        return store;
    });
}

}  // namespace

BENCHMARK(localChange)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(localChangeStudentWindowOpen)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(remoteChange)->Unit(benchmark::kMillisecond)->Iterations(100);
