// A kill run over the desktop's sending of its offline queue: rounds of queued lends and their
// returns, each round sent through the desktop's own OfflineDesk over the real standalone server,
// which is SIGKILLed at a random moment of most sendings and started again; the desk then sends
// what it holds again, as it does after an answer it never got. Every other round the desk's
// clock runs fast (VV_BENCH_AHEAD seconds, 7200 by default), so its times are recorded at the
// server's. After each round the server is stopped and started again and the whole round is sent
// once more with the same ids, as by a desk whose last answer was lost: every action must be
// answered as already applied. At the end every loan the rounds made is compared, copy by copy
// in order, with the queue and with what the server acknowledged: each lend once, each return on
// its loan, nothing more.
// Counters: kills, sendings cut (their batch sent again), restarts, actions resent after a restart
// and those not recognised, actions, acknowledged, loans, and the loans missing, doubled, left
// open or out of place (these five must be 0). The run is a figure of reliability, not of speed:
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
    int64_t kills = 0, cut = 0, restarts = 0, resent = 0, resentApplied = 0, actions = 0, acknowledged = 0, refused = 0,
            loans = 0;
    int64_t missing = 0, doubled = 0, leftOpen = 0, misplaced = 0;
};

Outcome run(bool kill) {
    const int rounds = setting("VV_BENCH_ROUNDS", 40), pairs = setting("VV_BENCH_PAIRS", 150),
              ahead = setting("VV_BENCH_AHEAD", 7200);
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
    // Each copy's lends in the queue's order: the pupil and the second it began, given back
    // `pairs` seconds on; or, from a fast clock, the server's seconds it must fall within.
    struct Lend {
        std::string copy, pupil;
        int64_t at;
        std::optional<std::pair<int64_t, int64_t>> recordedWithin;
    };
    std::vector<Lend> lends;
    const Date start(std::floor(Date::now().secondsSince1970) - 2 * 86400.0);  // whole seconds, as stored
    int64_t second = 0;
    for (int r = 0; r < rounds; ++r) {
        const bool fast = r % 2 == 1;
        // A fast desk's moments: ahead of the server's clock by `ahead` seconds and more.
        const Date base = fast ? Date(std::floor(Date::now().secondsSince1970) + ahead) : start.adding(double(second));
        const size_t first = lends.size();
        for (int i = 0; i < pairs; ++i) {
            const std::string& pupil = pupils[random() % pupils.size()];
            Date at = base.adding(double(i));
            if (desk.lend(pupil, shelf[size_t(i)], at, true).kind != OfflineDesk::Outcome::Kind::done)
                throw std::runtime_error("the desk refused a lend of its own copy");
            lends.push_back({shelf[size_t(i)], pupil, int64_t(at.secondsSince1970), std::nullopt});
        }
        for (int i = 0; i < pairs; ++i) desk.giveBack(shelf[size_t(i)], base.adding(double(pairs + i)));
        if (!fast) second += 2 * pairs;
        const std::vector<OfflineDesk::Op> queued = desk.queue();
        out.actions += 2 * pairs;
        const int64_t began = int64_t(std::floor(Date::now().secondsSince1970));
        // Sent until nothing waits, the server killed during a sending and started again.
        bool firstSending = true;
        while (desk.waitingCount() > 0) {
            std::thread killer;
            if (kill && firstSending) {
                const int delay = int(random() % 150);
                const pid_t pid = server->pid;
                killer = std::thread([pid, delay] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                    ::kill(pid, SIGKILL);
                });
            }
            firstSending = false;
            OfflineDesk::SyncResult sent;
            try {
                sent = desk.sync(*signedIn());
            } catch (const std::exception&) {
                sent.stoppedBy = std::current_exception();  // the sign-in itself met the kill
            }
            out.refused += int64_t(sent.refused.size());
            out.acknowledged += sent.sent;
            if (killer.joinable()) {
                killer.join();
                ::waitpid(server->pid, nullptr, 0);
                server->pid = 0;
                ++out.kills;
                server = std::make_unique<bench::WebServerProcess>(folder, library);
            }
            if (sent.stoppedBy) ++out.cut;
        }
        // The server restarted, and the round sent again whole, as its answers were lost.
        server.reset();
        server = std::make_unique<bench::WebServerProcess>(folder, library);
        ++out.restarts;
        auto store = signedIn();
        for (size_t from = 0; from < queued.size(); from += offlineActionsPerBatch) {
            std::vector<OfflineAction> batch;
            for (size_t k = from; k < std::min(queued.size(), from + offlineActionsPerBatch); ++k) {
                const OfflineDesk::Op& op = queued[k];
                batch.push_back({.kind = op.kind == OfflineDesk::Op::Kind::lend ? OfflineAction::Kind::lend
                                                                                : OfflineAction::Kind::giveBack,
                                 .student = op.student,
                                 .book = op.book,
                                 .at = op.at,
                                 .force = op.force,
                                 .id = op.id});
            }
            for (const auto& answer : store->replayOffline(batch, std::nullopt)) {
                ++out.resent;
                if (!answer.alreadyApplied) ++out.resentApplied;
            }
        }
        if (fast) {
            const int64_t ended = int64_t(std::ceil(Date::now().secondsSince1970));
            for (size_t k = first; k < lends.size(); ++k) lends[k].recordedWithin = {{began, ended}};
        }
    }
    server.reset();

    // Every loan of the rounds, copy by copy in the order they were made, against the queue's.
    SQLiteDatabase db(library.path.string(), library.key);
    struct Found {
        std::string pupil;
        int64_t at;
        std::optional<int64_t> back;
    };
    std::map<std::string, std::vector<Found>> found;
    for (const auto& row :
         db.query("SELECT b.barcode, s.admission_number AS pupil, l.loaned_at, l.returned_at FROM loans l JOIN books b "
                  "ON b.id = l.book_id JOIN students s ON s.id = l.student_id WHERE l.loaned_at >= ? ORDER BY l.id",
                  {SQLiteValue(int64_t(start.secondsSince1970) - 1)})) {
        found[row.string("barcode")].push_back(
            {row.string("pupil"), row.int_("loaned_at"), row.optionalInt("returned_at")});
        ++out.loans;
    }
    std::map<std::string, size_t> next;
    for (const Lend& lend : lends) {
        auto& loans = found[lend.copy];
        size_t& k = next[lend.copy];
        if (k >= loans.size()) {
            ++out.missing;
            continue;
        }
        const Found& loan = loans[k++];
        if (!loan.back) ++out.leftOpen;
        bool placed = loan.pupil == lend.pupil;
        if (lend.recordedWithin) {
            const auto [from, to] = *lend.recordedWithin;
            placed = placed && loan.at >= from && loan.at <= to &&
                     (!loan.back || (*loan.back >= loan.at && *loan.back <= to));
        } else {
            placed = placed && loan.at == lend.at && (!loan.back || *loan.back == lend.at + pairs);
        }
        if (!placed) ++out.misplaced;
    }
    // Loans of the rounds that no queued lend accounts for.
    for (const auto& [copy, loans] : found) {
        const size_t used = next.count(copy) ? next[copy] : 0;
        if (loans.size() > used) out.doubled += int64_t(loans.size() - used);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return out;
}

void report(benchmark::State& state, const Outcome& o) {
    state.counters["kills"] = double(o.kills);
    state.counters["sendings_cut"] = double(o.cut);
    state.counters["restarts"] = double(o.restarts);
    state.counters["resent"] = double(o.resent);
    state.counters["resent_applied_again"] = double(o.resentApplied);
    state.counters["actions"] = double(o.actions);
    state.counters["acknowledged"] = double(o.acknowledged);
    state.counters["loans"] = double(o.loans);
    state.counters["refused"] = double(o.refused);
    state.counters["missing"] = double(o.missing);
    state.counters["doubled"] = double(o.doubled);
    state.counters["left_open"] = double(o.leftOpen);
    state.counters["misplaced"] = double(o.misplaced);
    if (o.missing + o.doubled + o.leftOpen + o.misplaced + o.resentApplied + o.refused > 0 ||
        o.loans != o.actions / 2 || o.acknowledged != o.actions)
        state.SkipWithError("the loans are not the queue's, once each");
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
