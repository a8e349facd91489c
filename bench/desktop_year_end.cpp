// The settings window's Year End and Backups panes on a generated library (20,000 books, 1,500
// students in seven year groups and their forms, 150,000 loans; VV_BENCH_LOANS for another number)
// kept on this computer:
// - plan_keystroke: one keystroke in a year group's "New year" input with the plan editor open
//   (the plan edited, its preview over every student worked out again, the pane redrawn); floor:
//   the current students, and the open loans and owed fines of those who leave, read in plain SQL
//   on a second connection and the plan's rules applied to them in C++;
// - apply_and_undo: the model's confirmed rollover and its undo (backup first, every change, the
//   lists reloaded; then the restore and the whole reload); floor, on a copy of the file of its
//   own: a backup made with VACUUM INTO, the same changes written in plain SQL in one transaction
//   (each move with its history line, each leaver's loans closed and leaving day set), then the
//   changed library backed up the same way and the first backup's file copied back over it;
// - back_up_now: "Back Up Now" (the backup, the status line, the list read again, the redraw);
//   floor: VACUUM INTO a file on a second connection.
// The changes the floor makes are checked once against the store's preview (`same`).
// Counters: p50/p99 in ms (page_…), the floor's, and the ratio at the median. Runs on Qt's
// offscreen platform. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <map>

#include "GeneratedLibraryFolder.hpp"
#include "PageTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

bench::GeneratedLibraryFolder& generated() {
    static bench::GeneratedLibraryFolder made("desktop-year-end");
    return made;
}

// The model over the generated library, the settings window on `tab`.
struct Pane {
    Date now = Date::fromDatabase(generated().library.now);
    desktop::AppModel model{desktop::AppModel::Environment{
        .preferences = std::make_shared<platform::Preferences>(generated().folder / "Preferences.json"),
        .dataFolder = generated().folder,
        .now = [this] { return now; },
    }};
    std::unique_ptr<ui::testing::TestWindow> window;
    explicit Pane(desktop::SettingsTab tab) {
        auto store = std::make_shared<LibraryStore>(generated().library.path.string(), generated().library.key);
        // The backups stay in the bench's folder and go with it.
        LibrarySettings settings = store->settings();
        settings.backupFolder = (generated().folder / "Backups").string();
        store->saveSettings(settings);
        model.adopt(store);
        model.settingsTab = tab;
        window = std::make_unique<ui::testing::TestWindow>(
            [this] { return ui::AnyView(desktop::SettingsWindow(model)); }, ui::Size{880, 700});
    }
};

// A backup of the library on `db` in the file `to`, as compact as the store's.
void backUpFloor(SQLiteDatabase& db, const std::filesystem::path& to) {
    std::error_code ignored;
    std::filesystem::remove(to, ignored);
    db.query("VACUUM INTO ?", {SQLiteValue(to.string())});
}

struct Change {
    int64_t id;
    std::string year, form;
    bool leaves;
    int64_t booksOut, owed;
};

// What the plan changes, from plain SQL and the plan's rules.
std::vector<Change> previewFloor(SQLiteDatabase& db, const RolloverPlan& plan) {
    std::map<std::string, const RolloverRule*> years, forms;
    for (const auto& r : plan.years) years.emplace(r.from, &r);
    for (const auto& r : plan.forms) forms.emplace(r.id(), &r);
    std::vector<Change> changes;
    std::vector<size_t> leavers;
    for (const auto& row : db.query("SELECT id, year_group, form FROM students WHERE left_at IS NULL")) {
        const std::string year = row.string("year_group"), form = row.string("form");
        auto rule = years.find(year);
        if (rule != years.end() && rule->second->leaves) {
            leavers.push_back(changes.size());
            changes.push_back({row.int_("id"), year, form, true, 0, 0});
            continue;
        }
        Change change{row.int_("id"), year, form, false, 0, 0};
        if (rule != years.end()) change.year = rule->second->to;
        if (auto f = forms.find(year + "|" + form); f != forms.end()) change.form = f->second->to;
        if (change.year != year || change.form != form) changes.push_back(std::move(change));
    }
    if (!leavers.empty()) {
        std::map<int64_t, Change*> byID;
        for (size_t i : leavers) byID[changes[i].id] = &changes[i];
        for (const auto& row : db.query(
                 "SELECT student_id, COUNT(*) AS n FROM loans INDEXED BY perf_open_loans WHERE returned_at IS NULL "
                 "GROUP BY student_id"))
            if (auto c = byID.find(row.int_("student_id")); c != byID.end()) c->second->booksOut = row.int_("n");
        for (const auto& row :
             db.query("SELECT student_id, SUM(amount) AS owed FROM fines WHERE state = 'owed' GROUP BY student_id"))
            if (auto c = byID.find(row.int_("student_id")); c != byID.end()) c->second->owed = row.int_("owed");
    }
    return changes;
}

bool samePreview(const std::vector<Change>& floor, const RolloverPreview& preview) {
    if (floor.size() != preview.changes.size()) return false;
    std::map<int64_t, const Change*> byID;
    for (const auto& c : floor) byID[c.id] = &c;
    for (const auto& c : preview.changes) {
        auto found = byID.find(c.studentID);
        if (found == byID.end() || found->second->leaves != c.leaves || found->second->booksOut != c.booksOut ||
            found->second->owed != c.owed ||
            (!c.leaves && (found->second->year != c.newYear || found->second->form != c.newForm)))
            return false;
    }
    return true;
}

// The changes written as the rollover writes them, in one transaction.
void applyFloor(SQLiteDatabase& db, const std::vector<Change>& changes, int64_t now) {
    db.transaction([&] {
        for (const auto& c : changes) {
            if (c.leaves) {
                db.query("UPDATE loans SET returned_at = ? WHERE student_id = ? AND returned_at IS NULL", {now, c.id});
                db.query("UPDATE students SET left_at = ? WHERE id = ?", {now, c.id});
            } else {
                db.query("UPDATE students SET year_group = ?, form = ? WHERE id = ?", {c.year, c.form, c.id});
            }
            db.query(
                "INSERT INTO record_history(at, who, kind, record_id, summary, changes) VALUES(?, 'Office', "
                "'student', ?, 'Moved up (year-end rollover)', '')",
                {now, c.id});
        }
    });
}

void plan_keystroke(benchmark::State& state) {
    Pane pane(desktop::SettingsTab::yearEnd);
    pane.model.planRollover();
    pane.window->update();
    SQLiteDatabase plain(generated().library.path.string(), generated().library.key);
    state.counters["same"] = samePreview(previewFloor(plain, *pane.model.rolloverPlan.peek()),
                                         pane.model.store->previewRollover(*pane.model.rolloverPlan.peek()));
    std::vector<double> timed, floor;
    int64_t failures = 0;
    std::string typed = "Year ";
    for (auto _ : state) {
        typed += char('a' + typed.size() % 26);
        auto start = Clock::now();
        if (!pane.window->replaceText("yearRule.0.to", typed)) ++failures;
        pane.window->update();
        timed.push_back(bench::millisecondsSince(start));
        if (!pane.model.rolloverPreview.peek()) ++failures;

        start = Clock::now();
        benchmark::DoNotOptimize(previewFloor(plain, *pane.model.rolloverPlan.peek()));
        floor.push_back(bench::millisecondsSince(start));
    }
    bench::pageBesideFloor(state, timed, floor, 0, failures);
}

void apply_and_undo(benchmark::State& state) {
    Pane pane(desktop::SettingsTab::yearEnd);
    const auto folder = generated().folder;
    std::filesystem::copy_file(generated().library.path, folder / "Floor.sqlite",
                               std::filesystem::copy_options::overwrite_existing);
    auto plain = std::make_unique<SQLiteDatabase>((folder / "Floor.sqlite").string(), generated().library.key);
    std::vector<double> timed, floor;
    int64_t failures = 0;
    for (auto _ : state) {
        // A second apart, so each backup has a name of its own.
        pane.now = pane.now.adding(60);
        pane.model.planRollover();
        const RolloverPlan plan = *pane.model.rolloverPlan.peek();
        auto start = Clock::now();
        pane.model.applyRollover();
        pane.now = pane.now.adding(1);
        pane.model.undoRollover();
        pane.window->update();
        timed.push_back(bench::millisecondsSince(start));
        if (pane.model.alertMessage.peek()) {
            ++failures;
            pane.model.alertMessage = std::nullopt;
        }

        start = Clock::now();
        backUpFloor(*plain, folder / "Floor-before.sqlite");
        applyFloor(*plain, previewFloor(*plain, plan), pane.now.databaseValue());
        backUpFloor(*plain, folder / "Floor-made-first.sqlite");
        plain.reset();
        std::filesystem::copy_file(folder / "Floor-before.sqlite", folder / "Floor.sqlite",
                                   std::filesystem::copy_options::overwrite_existing);
        plain = std::make_unique<SQLiteDatabase>((folder / "Floor.sqlite").string(), generated().library.key);
        floor.push_back(bench::millisecondsSince(start));
    }
    bench::pageBesideFloor(state, timed, floor, 0, failures);
}

void back_up_now(benchmark::State& state) {
    Pane pane(desktop::SettingsTab::backups);
    SQLiteDatabase plain(generated().library.path.string(), generated().library.key);
    std::vector<double> timed, floor;
    int64_t failures = 0;
    for (auto _ : state) {
        pane.now = pane.now.adding(60);
        auto start = Clock::now();
        pane.model.backUpNow();
        pane.window->update();
        timed.push_back(bench::millisecondsSince(start));
        if (!pane.model.backupStatus.peek().starts_with("Backed up to ")) ++failures;

        start = Clock::now();
        backUpFloor(plain, generated().folder / "Floor-backup.sqlite");
        floor.push_back(bench::millisecondsSince(start));
    }
    bench::pageBesideFloor(state, timed, floor, 0, failures);
}

}  // namespace

BENCHMARK(plan_keystroke)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(apply_and_undo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(back_up_now)->Unit(benchmark::kMillisecond)->Iterations(5);
