// The settings window's Year End and Backups panes on a generated library (20,000 books, 1,500
// students in seven year groups and their forms, 150,000 loans; VV_BENCH_LOANS for another number)
// kept on this computer:
// - plan_keystroke: one keystroke in a year group's "New year" input with the plan editor open
//   (the plan edited, its preview over every student worked out again, the pane redrawn), beside
//   the preview of the same plan on the bare store;
// - apply_and_undo: the model's confirmed rollover and its undo (backup first, every change, the
//   lists reloaded; then the restore and the whole reload), beside the store's apply and undo;
// - back_up_now: "Back Up Now" (the backup, the status line, the list read again, the redraw),
//   beside the store's backup alone.
// Counters: p50/p99 in ms (page_…), the floor's, and the ratio at the median. Runs on Qt's
// offscreen platform. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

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

void plan_keystroke(benchmark::State& state) {
    Pane pane(desktop::SettingsTab::yearEnd);
    pane.model.planRollover();
    pane.window->update();
    LibraryStore& bare = *pane.model.store;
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
        benchmark::DoNotOptimize(bare.previewRollover(*pane.model.rolloverPlan.peek()));
        floor.push_back(bench::millisecondsSince(start));
    }
    bench::pageBesideFloor(state, timed, floor, 0, failures);
}

void apply_and_undo(benchmark::State& state) {
    Pane pane(desktop::SettingsTab::yearEnd);
    LibraryStore& bare = *pane.model.store;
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

        pane.now = pane.now.adding(60);
        start = Clock::now();
        bare.applyRollover(plan, pane.now);
        bare.undoRollover(pane.now.adding(1));
        floor.push_back(bench::millisecondsSince(start));
        pane.now = pane.now.adding(1);
    }
    bench::pageBesideFloor(state, timed, floor, 0, failures);
}

void back_up_now(benchmark::State& state) {
    Pane pane(desktop::SettingsTab::backups);
    LibraryStore& bare = *pane.model.store;
    std::vector<double> timed, floor;
    int64_t failures = 0;
    for (auto _ : state) {
        pane.now = pane.now.adding(60);
        auto start = Clock::now();
        pane.model.backUpNow();
        pane.window->update();
        timed.push_back(bench::millisecondsSince(start));
        if (!pane.model.backupStatus.peek().starts_with("Backed up to ")) ++failures;

        pane.now = pane.now.adding(60);
        start = Clock::now();
        bare.backUp(pane.now);
        floor.push_back(bench::millisecondsSince(start));
    }
    bench::pageBesideFloor(state, timed, floor, 0, failures);
}

}  // namespace

BENCHMARK(plan_keystroke)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(apply_and_undo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(back_up_now)->Unit(benchmark::kMillisecond)->Iterations(5);
