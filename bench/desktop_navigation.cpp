// Moving between sections of the desktop's main window on a generated library of 20,000 books,
// 1,500 students and 150,000 loans (bench/LibraryGenerator; VV_BENCH_LOANS for another number),
// drawn in a real window on Qt's offscreen platform: a click on the sidebar's Books, then
// Students, then Desk, each from the click to the window drawn with the new screen. Beside each,
// its true floor: plain SQL on a second connection giving the rows that screen shows (the first
// page of books with their titles' copy counts and rating tallies, the reading levels and the
// reading lists; the first page of pupils; the circulation lists), with what every screen reads
// (the custom fields and the book requests). Counters: p50/p99 of each click to the drawn window
// in ms, the floor's p50, the ratio at the median, and the same for the round of three.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "DesktopModelLibrary.hpp"
#include "Percentiles.hpp"
#include "ScreenFloors.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
using bench::millisecondsSince;
using bench::percentile;

void deskBooksStudentsDesk(benchmark::State& state) {
    static bench::DesktopModelLibrary fixture("navigation");
    auto& m = *fixture.model;
    m.store->setOnboardingDone();
    m.store->updateSettings([](LibrarySettings& s) {
        s.soundsEnabled = false;
        s.backupsEnabled = false;
    });
    m.settings = m.store->settings();
    m.reloadEveryList();
    bench::ScreenFloors plain(fixture.library);
    ui::testing::TestWindow window([&] { return ui::AnyView(desktop::RootView(m)); }, {1100, 720});
    window.update();
    struct Step {
        desktop::Section to;
        std::string name;
        std::function<size_t()> floor;
        std::vector<double> timed, floorTimes;
    };
    std::vector<Step> steps = {
        {desktop::Section::books, "books",
         [&] {
             return plain.books("", m.bookPage.peek(), true) + plain.levels() +
                    plain.rows("SELECT * FROM reading_lists");
         }},
        {desktop::Section::students, "students", [&] { return plain.pupils("", m.studentPage.peek()); }},
        {desktop::Section::desk, "desk",
         [&] {
             return plain.circulation(desktop::AppModel::recentReturnsShown, desktop::AppModel::settledFinesShown);
         }},
    };
    std::vector<double> round, roundFloor;
    int64_t missed = 0;
    for (auto _ : state) {
        double ours = 0, floor = 0;
        for (Step& step : steps) {
            auto start = Clock::now();
            if (!window.click("section." + desktop::rawText(step.to))) ++missed;
            window.update();
            step.timed.push_back(millisecondsSince(start));
            if (m.section.peek() != step.to) ++missed;
            start = Clock::now();
            benchmark::DoNotOptimize(plain.everyScreen() + step.floor());
            step.floorTimes.push_back(millisecondsSince(start));
            ours += step.timed.back();
            floor += step.floorTimes.back();
        }
        round.push_back(ours);
        roundFloor.push_back(floor);
        m.navigationHistory.set({});
    }
    for (const Step& step : steps) bench::besideFloor(state, step.name + "_", step.timed, step.floorTimes);
    bench::besideFloor(state, "round_", round, roundFloor);
    state.counters["missed"] = double(missed);
}

}  // namespace

BENCHMARK(deskBooksStudentsDesk)->Unit(benchmark::kMillisecond)->Iterations(30);
