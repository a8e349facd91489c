// One settings setter of the desktop model (the school name, alternating between two values so
// every call saves), with what follows it: the read-back, the student window's part (which reads
// the library again only for a setting its lists depend on) and the backup list; on a generated
// library (20,000 books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number), on the
// library file with the student window closed and open, and over the real standalone server on a
// loopback port. Beside each, its true floor in plain SQL on a copy of the file: the setting's
// upsert, its read-back and the backup folder's files listed; over the server, one
// kept-alive loopback request to it as well (the least a change sent there costs). Counters:
// p50/p99 of one change in ms (page_…), the floor's, the ratio at the median, and the changes that
// failed. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "PageTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

constexpr const char* password = "bench settings password";

// The floor's own copy of the file. On the library file itself the floor would write the name the
// setter has just written: the engine leaves a row of the same bytes unwritten, so the floor's
// commit wrote no page and synced nothing, while every change made there does both.
std::filesystem::path floorCopy(const bench::GeneratedLibrary& library) {
    return library.path.parent_path() / "Floor.sqlite";
}

// The server answers other computers only while staff sign in: an account for the model.
bench::ServedLibrary& served() {
    static bench::ServedLibrary made("settings-setter", [](const bench::GeneratedLibrary& library) {
        {
            LibraryStore setUp(library.path.string(), library.key);
            setUp.addStaff("office", "office", password, StaffRole::admin);
        }
        SQLiteDatabase whole(library.path.string(), library.key);
        whole.query("PRAGMA wal_checkpoint(TRUNCATE)");
        std::filesystem::copy_file(library.path, floorCopy(library));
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
    SQLiteDatabase plain(floorCopy(f.library).string(), f.library.key);
    // The folder the backup list reads, found once.
    const std::filesystem::path backups = LibraryStore(f.library.path.string(), f.library.key).backupFolder();
    std::unique_ptr<bench::Connection> web;
    if (own->isRemote()) {
        web = std::make_unique<bench::Connection>(f.port());
        if (web->send("GET", "/api/v1/info").status != 200) throw std::runtime_error("the server did not answer");
    }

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
        plain.query(
            "INSERT INTO settings(key, value) VALUES('schoolName', ?) ON CONFLICT(key) DO UPDATE SET value = "
            "excluded.value",
            {SQLiteValue(name)});
        benchmark::DoNotOptimize(plain.query("SELECT value FROM settings WHERE key = 'schoolName'"));
        size_t files = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator it(backups, error), end; !error && it != end; it.increment(error))
            ++files;
        benchmark::DoNotOptimize(files);
        if (web) benchmark::DoNotOptimize(web->send("GET", "/api/v1/info"));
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
