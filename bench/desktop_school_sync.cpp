// A first sync of 1,500 pupils from a OneRoster service into the generated library (20,000 books,
// 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number) through the desktop's
// school-system model: the token, two pages of users through the real OneRoster client from a
// fake service answering in this process, the plan (kept for review, as a first sync is), then
// its application with the list reloads. Each round starts from a fresh copy of the library file.
// Beside it, its true floor on another fresh copy: the service's two pages parsed, the library's
// student IDs and links read once in plain SQL, and each new pupil written with its link and its
// history line in one transaction, with the sync's time. The pupils the two make are compared once
// (`same`). Counters: p50/p99 in ms, the floor's, the ratio at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <thread>
#include <unordered_set>

#include "DesktopModelLibrary.hpp"
#include "PageTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/SubModels.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Roster/OneRosterClient.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int pupils = 1500, pageSize = 1000;
const std::string base = "https://sis.example.org/ims/oneroster/v1p1",
                  tokenURL = "https://auth.example.org/oauth/token";

std::string usersPage(int from, int count) {
    Json list = Json::array();
    for (int i = from; i < from + count; ++i)
        list.push_back({{"sourcedId", "or-" + std::to_string(i)},
                        {"role", "student"},
                        {"givenName", "Pupil"},
                        {"familyName", "Number " + std::to_string(i)},
                        {"identifier", "OR" + std::to_string(100000 + i)},
                        {"grades", {"05"}}});
    return Json{{"users", list}}.dump();
}

// The service: a token, then the users by offset.
HTTPResponse answer(const HTTPRequest& request) {
    HTTPResponse r;
    r.status = 200;
    if (request.url == tokenURL) {
        r.body = R"({"access_token":"bench-token","token_type":"bearer"})";
        return r;
    }
    const size_t at = request.url.find("offset=");
    const int offset = at == std::string::npos ? 0 : std::atoi(request.url.c_str() + at + 7);
    // Made once, so the service's own work stays out of the figures.
    static const std::string first = usersPage(0, pageSize), second = usersPage(pageSize, pupils - pageSize);
    r.body = offset == 0 ? first : offset == pageSize ? second : usersPage(offset, 0);
    return r;
}

vevuvez::bench::DesktopModelLibrary& fixture() {
    static vevuvez::bench::DesktopModelLibrary made("school-sync");
    return made;
}

// A fresh copy of the generated file, as it was made.
std::shared_ptr<LibraryStore> freshCopy(const std::string& name) {
    auto& f = fixture();
    const fs::path copy = f.folder / name;
    fs::copy_file(f.library.path, copy, fs::copy_options::overwrite_existing);
    return std::make_shared<LibraryStore>(copy.string(), f.library.key);
}

// The floor: the pages as the service sends them, the pupils written in plain SQL. Returns how many.
int64_t syncFloor(SQLiteDatabase& db, int64_t now) {
    std::unordered_set<std::string> taken, linked;
    for (const auto& row : db.query("SELECT admission_number, external_source, external_id FROM students")) {
        taken.insert(text::lowercased(row.string("admission_number")));
        if (row.string("external_source") == "oneroster") linked.insert(row.string("external_id"));
    }
    int64_t made = 0;
    db.transaction([&] {
        for (int offset : {0, pageSize}) {
            HTTPRequest request;
            request.url = base + "/users?offset=" + std::to_string(offset);
            const Json page = parseJson(answer(request).body);
            for (const Json& user : page["users"]) {
                const std::string id = user["sourcedId"].get<std::string>(),
                                  admission = user["identifier"].get<std::string>();
                if (linked.contains(id) || !taken.insert(text::lowercased(admission)).second) continue;
                db.query(
                    "INSERT INTO students(admission_number, first_name, last_name, year_group, added_at, "
                    "external_source, external_id) VALUES(?,?,?,?,?,'oneroster',?)",
                    {admission, user["givenName"].get<std::string>(), user["familyName"].get<std::string>(),
                     user["grades"][0].get<std::string>(), now, id});
                db.query(
                    "INSERT INTO record_history(at, who, kind, record_id, summary, changes) VALUES(?, 'by the "
                    "school system', 'student', ?, 'Added', '')",
                    {now, db.lastInsertRowID()});
                ++made;
            }
        }
        db.query(
            "INSERT INTO settings(key, value) VALUES('sync.oneroster.last', ?) ON CONFLICT(key) DO UPDATE SET "
            "value = excluded.value",
            {std::to_string(now)});
    });
    return made;
}

void firstSync(benchmark::State& state) {
    auto& f = fixture();
    desktop::AppModel& m = *f.model;
    desktop::SchoolSystemModel& sync = *m.schoolSystem;
    sync.transport = answer;
    OneRosterIDField field = OneRosterIDField::identifier;
    auto configure = [&](std::shared_ptr<LibraryStore> store) {
        m.store = std::move(store);
        m.settings = m.store->settings();
        m.setStudentSyncSource(StudentSourceKind::oneroster);
        m.setOneRosterBaseURL(base);
        m.setOneRosterTokenURL(tokenURL);
        m.setOneRosterClientID("bench");
        m.setOneRosterHomerooms(false);
        m.setOneRosterIDField(field);
        sync.token = std::string("bench secret");
    };
    std::vector<double> timed, floor;
    int64_t failures = 0, made = 0, floorMade = 0;
    for (auto _ : state) {
        state.PauseTiming();
        configure(freshCopy("Synced.sqlite"));
        freshCopy("Floor.sqlite").reset();
        SQLiteDatabase plain((f.folder / "Floor.sqlite").string(), f.library.key);
        state.ResumeTiming();

        auto start = Clock::now();
        sync.sync(false);
        for (int i = 0; i < 200000 && sync.isBusy.peek(); ++i) {
            ui::Application::shared().processEvents();
            if (sync.isBusy.peek()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (sync.plan.peek()) sync.apply();
        timed.push_back(bench::millisecondsSince(start));
        if (m.store->searchStudents("Number 1499", 5, false).empty()) ++failures;

        start = Clock::now();
        floorMade = syncFloor(plain, int64_t(m.now().databaseValue()));
        floor.push_back(bench::millisecondsSince(start));
        made = SQLiteDatabase((f.folder / "Synced.sqlite").string(), f.library.key)
                   .query("SELECT COUNT(*) AS n FROM students WHERE external_source = 'oneroster'")
                   .front()
                   .int_("n");
    }
    m.store = nullptr;
    bench::pageBesideFloor(state, timed, floor, 0, failures);
    state.counters["made"] = double(made);
    state.counters["same"] = made == floorMade;
}

}  // namespace

BENCHMARK(firstSync)->Unit(benchmark::kMillisecond)->Iterations(5);
