// One keystroke in the settings window's school-name field, on a generated library (20,000
// books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number) kept on this computer:
// the edit, the setter with its save, read-back and re-application, and the window redrawn. Its
// floor: the same text saved and read back on the bare store, and a window with only that field
// redrawn. Counters: p50/p99 of one keystroke in ms (page_…), the floor's, the ratio at the median,
// and the student window's refresh alone (student_window_p50_ms).
// Runs on Qt's offscreen platform. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include "GeneratedLibraryFolder.hpp"
#include "PageTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

void keystroke(benchmark::State& state) {
    static bench::GeneratedLibraryFolder f("settings-keystroke");
    const Date now = Date::fromDatabase(f.library.now);
    desktop::AppModel model(desktop::AppModel::Environment{
        .preferences = std::make_shared<platform::Preferences>(f.folder / "Preferences.json"),
        .dataFolder = f.folder,
        .now = [now] { return now; },
    });
    model.adopt(std::make_shared<LibraryStore>(f.library.path.string(), f.library.key));
    ui::testing::TestWindow window([&model] { return ui::AnyView(desktop::SettingsWindow(model)); }, {880, 700});

    // The floor works on the model's own connection: a second one committing in between makes
    // the model's next save fail as locked now and then (reported with the figures).
    LibraryStore& bare = *model.store;
    ui::Observed<std::string> typed;
    ui::testing::TestWindow field([&typed] { return ui::TextField("School name", typed.binding()).id("name"); },
                                  {880, 700});

    std::vector<double> timed, floor, studentWindow;
    int64_t failures = 0, alerts = 0;
    std::string name = "Hill School ";
    for (auto _ : state) {
        name += char('a' + name.size() % 26);
        auto start = Clock::now();
        window.replaceText("schoolName", name);
        window.update();
        timed.push_back(bench::millisecondsSince(start));
        if (model.settings.peek().schoolName != name) ++failures;
        if (model.alertMessage.peek()) {
            if (alerts++ == 0) state.SetLabel("first alert: " + *model.alertMessage.peek());
            model.alertMessage = std::nullopt;
        }
        // What the student window's own refresh, one of the setter's steps, takes alone.
        start = Clock::now();
        model.kiosk->reload();
        studentWindow.push_back(bench::millisecondsSince(start));

        start = Clock::now();
        LibrarySettings s = bare.settings();
        s.schoolName = name + " floor";
        bare.saveSettings(s);
        benchmark::DoNotOptimize(bare.settings());
        field.replaceText("name", name);
        field.update();
        floor.push_back(bench::millisecondsSince(start));
    }
    bench::pageBesideFloor(state, timed, floor, 0, failures);
    state.counters["student_window_p50_ms"] = bench::percentile(studentWindow, 0.5);
    state.counters["alerts"] = double(alerts);
}

}  // namespace

BENCHMARK(keystroke)->Unit(benchmark::kMillisecond)->Iterations(100);
