// A kill run over the desktop's sending of its offline queue: rounds of queued lends and their
// returns, each round sent through the desktop's own OfflineDesk over the real standalone server,
// which is SIGKILLed at a random moment of most sendings and started again; the desk then sends
// what it holds again, as it does after an answer it never got. At the end every loan the rounds
// made is compared with the queue: each lend once, each return on its loan, nothing more.
// Counters: kills, sendings cut (their batch sent again), actions, and the loans missing, doubled,
// left open or out of place (all four must be 0). The run is a figure of reliability, not of speed:
// its floor is the same rounds sent with no kill, which must give the same loans.
// VV_BENCH_ROUNDS rounds (40 by default) of VV_BENCH_PAIRS lends and returns (150).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <map>
#include <random>
#include <thread>

#include "LibraryGenerator.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Circulation/OfflineDesk.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebServerProcess.hpp"

namespace {

using namespace vevuvez;
namespace fs = std::filesystem;

constexpr const char* password = "bench offline password";

int setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

struct Outcome {
    int64_t kills = 0, cut = 0, actions = 0, refused = 0;
    int64_t missing = 0, doubled = 0, leftOpen = 0, misplaced = 0;
};

Outcome run(bool kill) {
    const int rounds = setting("VV_BENCH_ROUNDS", 40), pairs = setting("VV_BENCH_PAIRS", 150);
    fs::path folder =
        fs::temp_directory_path() / ("vv-bench-offline-kills-" + std::to_string(::getpid()) + (kill ? "-k" : "-f"));
    fs::create_directories(folder / "desk");
    bench::LibraryShape shape{.titles = 1'500, .books = 2'000, .students = 300, .historicalLoans = 5'000};
    bench::GeneratedLibrary library = bench::generateLibrary(folder / "Library.sqlite", shape);
    std::vector<std::string> shelf = bench::lendableCopies(library, size_t(pairs));
    std::vector<std::string> pupils;
    {
        LibraryStore store(library.path.string(), library.key);
        store.addStaff("desk", "Desk", password, StaffRole::admin);
        store.updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 0; });
        SQLiteDatabase db(library.path.string(), library.key);
        for (const auto& row : db.query("SELECT admission_number AS v FROM students WHERE left_at IS NULL ORDER BY id"))
            pupils.push_back(row.string("v"));
    }
    auto server = std::make_unique<bench::WebServerProcess>(folder, library);
    auto signedIn = [&] {
        auto store = std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(server->url));
        store->signIn("desk", password);
        return store;
    };
    OfflineDesk desk(folder / "desk");
    desk.takeCopy(*signedIn(), Date::now());

    Outcome out;
    std::mt19937 random(2026);
    // Each copy's lends in the queue's order: the pupil and the second it began, given back 60 s on.
    struct Lend {
        std::string copy, pupil;
        int64_t at;
    };
    std::vector<Lend> lends;
    const Date start(std::floor(Date::now().secondsSince1970) - 2 * 86400.0);  // whole seconds, as stored
    int64_t second = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < pairs; ++i) {
            const std::string& pupil = pupils[random() % pupils.size()];
            Date at = start.adding(double(second++));
            if (desk.lend(pupil, shelf[size_t(i)], at, true).kind != OfflineDesk::Outcome::Kind::done)
                throw std::runtime_error("the desk refused a lend of its own copy");
            lends.push_back({shelf[size_t(i)], pupil, int64_t(at.secondsSince1970)});
        }
        for (int i = 0; i < pairs; ++i) desk.giveBack(shelf[size_t(i)], start.adding(double(second++)));
        out.actions += 2 * pairs;
        // Sent until nothing waits, the server killed during a sending and started again.
        bool first = true;
        while (desk.waitingCount() > 0) {
            std::thread killer;
            if (kill && first) {
                const int delay = int(random() % 150);
                const pid_t pid = server->pid;
                killer = std::thread([pid, delay] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                    ::kill(pid, SIGKILL);
                });
            }
            first = false;
            OfflineDesk::SyncResult sent;
            try {
                sent = desk.sync(*signedIn());
            } catch (const std::exception&) {
                sent.stoppedBy = std::current_exception();  // the sign-in itself met the kill
            }
            out.refused += int64_t(sent.refused.size());
            if (killer.joinable()) {
                killer.join();
                ::waitpid(server->pid, nullptr, 0);
                server->pid = 0;
                ++out.kills;
                server = std::make_unique<bench::WebServerProcess>(folder, library);
            }
            if (sent.stoppedBy) ++out.cut;
        }
    }
    server.reset();

    // Every loan of the rounds, by copy and start, against the queue's lends.
    SQLiteDatabase db(library.path.string(), library.key);
    std::map<std::pair<std::string, int64_t>, std::vector<std::pair<std::string, std::optional<int64_t>>>> found;
    for (const auto& row :
         db.query("SELECT b.barcode, s.admission_number AS pupil, l.loaned_at, l.returned_at FROM loans l JOIN books b "
                  "ON b.id = l.book_id JOIN students s ON s.id = l.student_id WHERE l.loaned_at >= ?",
                  {SQLiteValue(int64_t(start.secondsSince1970) - 1)})) {
        std::optional<int64_t> back = row.optionalInt("returned_at");
        found[{row.string("barcode"), row.int_("loaned_at")}].push_back({row.string("pupil"), back});
    }
    size_t matched = 0;
    for (const Lend& lend : lends) {
        auto it = found.find({lend.copy, lend.at});
        if (it == found.end()) {
            ++out.missing;
            continue;
        }
        ++matched;
        if (it->second.size() > 1) out.doubled += int64_t(it->second.size() - 1);
        for (const auto& [pupil, back] : it->second) {
            if (!back) ++out.leftOpen;
            if (pupil != lend.pupil || (back && *back != lend.at + pairs)) ++out.misplaced;
        }
    }
    // Loans of the rounds that no queued lend accounts for.
    size_t total = 0;
    for (const auto& [key, rows] : found) total += rows.size();
    out.misplaced += int64_t(total) - int64_t(matched) - out.doubled;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return out;
}

void report(benchmark::State& state, const Outcome& o) {
    state.counters["kills"] = double(o.kills);
    state.counters["sendings_cut"] = double(o.cut);
    state.counters["actions"] = double(o.actions);
    state.counters["refused"] = double(o.refused);
    state.counters["missing"] = double(o.missing);
    state.counters["doubled"] = double(o.doubled);
    state.counters["left_open"] = double(o.leftOpen);
    state.counters["misplaced"] = double(o.misplaced);
}

void BM_SendingsKilled(benchmark::State& state) {
    for (auto _ : state) report(state, run(true));
}

// The floor: the same rounds with no kill.
void BM_SendingsUnbroken(benchmark::State& state) {
    for (auto _ : state) report(state, run(false));
}

}  // namespace

BENCHMARK(BM_SendingsKilled)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SendingsUnbroken)->Iterations(1)->Unit(benchmark::kSecond);
