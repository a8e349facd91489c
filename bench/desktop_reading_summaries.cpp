// One keystroke in the reading summaries' "Year or form", drawn in a real window on Qt's offscreen
// platform, on the generated library (1,500 pupils, 150,000 old loans; VV_BENCH_LOANS for another
// number): the field stores the text and asks for the term's list of pupils with their counts,
// read off the interface thread as the panel does; the list is drawn once it comes. A space typed
// or taken away leaves the class blank, so each keystroke lists the whole school. The floor
// (SummaryListFloor.hpp) is the cheapest plain SQL and C++ on a second connection giving what the
// list shows, checked once against the list. Counters: ours_ms (the keystroke to the drawn list),
// keystroke_ms (the keystroke alone), longest_frozen_ms (the longest the interface thread was busy
// at one go), floor_ms, ratio = ours / floor, pupils. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "DesktopModelLibrary.hpp"
#include "SummaryListFloor.hpp"
#include "Vevuvez/Model/LabelWorker.hpp"
#include "Vevuvez/Screens/ReadingSummaries/ReadingSummaryPanel.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Mail/ReadingSummary.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"
#include "platform/ui/View.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

struct Fixture {
    bench::DesktopModelLibrary made{"reading-summaries"};
    desktop::AppModel& model = *made.model;
    SQLiteDatabase plain{made.library.path.string(), made.library.key};
    bench::SummaryListFloor floor{plain};
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Runs the interface thread's events until the list asked for has come (a last job queued on the
// reports' worker behind it has answered); the longest single turn, in seconds, goes to `longest`.
void waitForTheList(desktop::AppModel& model, double& longest) {
    bool done = false;
    if (model.reportWorker)
        model.reportWorker->run<int>([](LibraryStore&) { return 0; }, [&done](std::optional<int>) { done = true; });
    else
        done = true;
    for (;;) {
        auto a = Clock::now();
        ui::Application::shared().processEvents();
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - a).count());
        if (done) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void yearOrFormKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    f.model.summaryPeriod = ReportPeriod::term;
    double longest = 0;
    f.model.loadReadingSummaries();
    waitForTheList(f.model, longest);
    const SummaryPeriod period = SummaryPeriod::resolve({.period = ReportPeriod::term}, f.model.now());
    bench::SummaryListFloor::check(f.floor.lines(period), f.model.summaries.peek());
    ui::testing::TestWindow window(
        [&f] {
            // In a scroll view, as the Reports screen's page is: the list builds the rows in view.
            return ui::AnyView(ui::ScrollView(ui::VStack(ui::HorizontalAlignment::leading, 10,
                                                         {ui::AnyView(desktop::ReadingSummaryPanel(f.model)),
                                                          ui::AnyView(desktop::ReadingSummaryList(f.model))})));
        },
        {1200, 900});
    window.update();
    double ours = 0, model = 0, floor = 0, frozen = 0;
    int typed = 0;
    for (auto _ : state) {
        const std::string group = typed++ % 2 == 0 ? " " : "";
        longest = 0;
        auto a = Clock::now();
        if (!window.replaceText("summaries.group", group)) throw std::runtime_error("no Year or form field");
        auto b = Clock::now();
        waitForTheList(f.model, longest);
        auto drawn = Clock::now();
        window.update();
        auto c = Clock::now();
        benchmark::DoNotOptimize(f.floor.lines(period).size());
        auto d = Clock::now();
        ours += std::chrono::duration<double>(c - a).count();
        model += std::chrono::duration<double>(b - a).count();
        floor += std::chrono::duration<double>(d - c).count();
        frozen = std::max({frozen, std::chrono::duration<double>(b - a).count(), longest,
                           std::chrono::duration<double>(c - drawn).count()});
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["keystroke_ms"] = model / n * 1e3;
    state.counters["longest_frozen_ms"] = frozen * 1e3;
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["ratio"] = ours / floor;
    state.counters["pupils"] = static_cast<double>(f.model.summaries.peek().size());
}

BENCHMARK(yearOrFormKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
