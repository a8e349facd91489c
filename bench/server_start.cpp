// The standalone server's start on a generated library (VV_BENCH_LOANS loans, 150,000 by default;
// 1000000 for a library of about 150 MB), timed from the spawn of the process, as a school's
// computer starts it each morning:
// - BM_ServerStart: until it answers GET /api/v1/info, after a normal restart (/0: backups on,
//   the last one made just now, so none is due) and on the day's first start (/1: the backup due,
//   none made yet, which it makes after its first answer);
// - BM_RestartToASignedInDesk: the same starts, then a staff sign-in over the JSON API and the
//   desk's first lend answered, on the one kept-alive connection a desk holds.
// The floor, in the same run and in turns, is the least a program can do for the same answers:
// bench/web/start_floor_server.cpp, spawned the same way, opens the encrypted file, binds its port
// and answers the same three requests in plain code on one thread (one derivation of the password,
// the loan and its activity note in one transaction). Counters, means of the run's starts:
// answered_ms, signed_in_ms, lent_ms (each from the spawn) and floor_… beside them, the ratio of
// the last of them, and backup_mb (the backup the start made). --benchmark_repetitions=3 for min
// and median. VV_BENCH_SERVER=program runs another server build.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "LibraryGenerator.hpp"
#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Security/Hashes.hpp"
#include "VevuvezKit/Store/Calls/Circulation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"
#include "WebServerProcess.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* const password = "bench-start-password-1";

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::vector<int64_t> copies;  // on the shelf, one lent by each start
    size_t nextCopy = 0;
    int64_t pupil = 0;

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-server-start-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        {
            LibraryStore store(library.path.string(), library.key);
            store.addStaff("desk", "Bench Desk", password, StaffRole::admin);
        }
        SQLiteDatabase db(library.path.string(), library.key);
        for (const auto& row : db.query(
                 "SELECT id FROM books WHERE id NOT IN (SELECT book_id FROM loans WHERE returned_at IS NULL) AND id "
                 "NOT IN (SELECT book_id FROM reservations WHERE state IN ('ready', 'waiting')) ORDER BY id LIMIT 200"))
            copies.push_back(row.int_("id"));
        pupil = db.query("SELECT id FROM students WHERE left_at IS NULL ORDER BY id LIMIT 1").front().int_("id");
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Backups on, the last made just now (a normal restart) or none made yet (the day's first); no
    // backup left from an earlier start.
    void prepare(bool backupDue) {
        std::error_code ignored;
        fs::remove_all(folder / "Backups", ignored);
        {
            LibraryStore store(library.path.string(), library.key);
            LibrarySettings settings = store.settings();
            settings.backupsEnabled = true;
            settings.backupFolder = (folder / "Backups").string();
            store.saveSettings(settings);
            if (!backupDue) store.setLastBackupAt(Date::now());
        }
        SQLiteDatabase db(library.path.string(), library.key);
        if (backupDue) db.execute("DELETE FROM settings WHERE key = 'lastBackupAt'");
        // The lends of earlier starts given back, so each start lends a copy on the shelf.
        std::string lent;
        for (int64_t copy : copies) lent += (lent.empty() ? "" : ",") + std::to_string(copy);
        db.execute("UPDATE loans SET returned_at = loaned_at + 60 WHERE returned_at IS NULL AND book_id IN (" + lent +
                   ")");
    }

    double backupMB() const {
        double bytes = 0;
        std::error_code error;
        for (fs::directory_iterator it(folder / "Backups", error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file(error) && it->path().extension() == ".sqlite")
                bytes += double(it->file_size(error));
        }
        return bytes / 1e6;
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

// A program spawned on a free loopback port and stopped (SIGTERM, then SIGKILL after 20 s) when
// this ends: the server, or the floor.
struct Spawned {
    pid_t pid = 0;
    int port = 0;
    Clock::time_point spawned;

    Spawned(bool floor, const std::string& logName) {
        auto& f = fixture();
        port = bench::freeLoopbackPort();
        const fs::path config = f.folder / "vevuvez-web.json";
        std::ofstream(config) << "{\"host\": \"127.0.0.1\", \"port\": " << port << ", \"database\": \""
                              << f.library.path.string() << "\", \"api\": true, \"logLevel\": \"error\"}\n";
        const char* chosen = std::getenv("VV_BENCH_SERVER");
        const std::string server = chosen && *chosen ? chosen : std::string(VV_BINARY_DIR) + "/bin/VevuvezWeb";
        std::string binary = floor ? fs::path(server).parent_path() / "vv_start_floor_server" : fs::path(server);
        std::vector<std::string> args{binary};
        if (floor) {
            args.push_back(f.library.path.string());
            args.push_back(std::to_string(port));
        } else {
            args.push_back("--config");
            args.push_back(config.string());
        }
        std::vector<std::string> environment{"VEVUVEZ_DB_KEY=" + hexString(f.library.key),
                                             "XDG_DATA_HOME=" + (f.folder / "data").string(), "PATH=/usr/bin:/bin"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (f.folder / logName).c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        spawned = Clock::now();
        if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("could not start " + binary);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Spawned() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    double msSinceSpawn() const { return std::chrono::duration<double, std::milli>(Clock::now() - spawned).count(); }
    bool ended() {
        if (::waitpid(pid, nullptr, WNOHANG) != pid) return false;
        pid = 0;
        return true;
    }
};

struct Timeline {
    double answered = 0, signedIn = 0, lent = 0;
};

// One start to its first answer and, for a desk, its sign-in and first lend; every answer checked.
// None when the program ended before it answered (its port was taken meanwhile).
std::optional<Timeline> start(bool floor, bool desk, int64_t& failures) {
    auto& f = fixture();
    Spawned program(floor, floor ? "floor.log" : "server.log");
    Timeline at;
    std::unique_ptr<bench::Connection> desktop;
    for (;;) {
        if (program.ended()) return std::nullopt;
        if (program.msSinceSpawn() > 60'000) throw std::runtime_error("no answer in a minute");
        try {
            auto connection = std::make_unique<bench::Connection>(program.port);
            if (connection->send("GET", "/api/v1/info").status == 200) {
                desktop = std::move(connection);
                break;
            }
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    at.answered = program.msSinceSpawn();
    if (!desk) return at;

    const std::string login = LibraryAPI::Login{.username = "desk", .password = password}.toJson().dump();
    bench::Answer signedIn = desktop->send("POST", "/api/v1/login", login, "application/json");
    at.signedIn = program.msSinceSpawn();
    Json reply = Json::parse(signedIn.body, nullptr, false);
    if (signedIn.status != 200 || !reply.is_object() || !reply.contains("token")) {
        ++failures;
        return at;
    }
    desktop->bearer = reply["token"].get<std::string>();
    const int64_t copy = f.copies.at(f.nextCopy++ % f.copies.size());
    const std::string lend =
        calls::checkOut.encode(copy, f.pupil, true, true, true, true, std::optional<Date>()).dump();
    bench::Answer lent = desktop->send("POST", "/api/v1/call/checkOut", lend, "application/json");
    at.lent = program.msSinceSpawn();
    Json loan = Json::parse(lent.body, nullptr, false);
    if (lent.status != 200 || !loan.is_object() || !loan.contains("result") ||
        loan["result"].value("bookID", 0) != copy)
        ++failures;
    return at;
}

Timeline startOnAFreePort(bool floor, bool desk, int64_t& failures) {
    for (int attempt = 0; attempt < 5; ++attempt)
        if (auto at = start(floor, desk, failures)) return *at;
    throw std::runtime_error("no start on a free port");
}

void besideFloor(benchmark::State& state, bool desk) {
    auto& f = fixture();
    const bool backupDue = state.range(0) == 1;
    Timeline ours, floor;
    double backup = 0;
    int64_t runs = 0, failures = 0;
    for (auto _ : state) {
        f.prepare(backupDue);
        Timeline t = startOnAFreePort(false, desk, failures);
        backup = f.backupMB();
        state.PauseTiming();
        f.prepare(backupDue);
        Timeline b = startOnAFreePort(true, desk, failures);
        state.ResumeTiming();
        ours.answered += t.answered, ours.signedIn += t.signedIn, ours.lent += t.lent;
        floor.answered += b.answered, floor.signedIn += b.signedIn, floor.lent += b.lent;
        ++runs;
    }
    const double n = double(runs);
    state.counters["answered_ms"] = ours.answered / n;
    state.counters["floor_answered_ms"] = floor.answered / n;
    if (desk) {
        state.counters["signed_in_ms"] = ours.signedIn / n;
        state.counters["lent_ms"] = ours.lent / n;
        state.counters["floor_signed_in_ms"] = floor.signedIn / n;
        state.counters["floor_lent_ms"] = floor.lent / n;
    }
    state.counters["ratio"] = desk ? ours.lent / floor.lent : ours.answered / floor.answered;
    state.counters["backup_mb"] = backup;
    state.counters["failures"] = double(failures);
    if (failures) state.SkipWithError("a start's answer failed");
}

void BM_ServerStart(benchmark::State& state) { besideFloor(state, false); }
void BM_RestartToASignedInDesk(benchmark::State& state) { besideFloor(state, true); }
BENCHMARK(BM_ServerStart)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestartToASignedInDesk)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
