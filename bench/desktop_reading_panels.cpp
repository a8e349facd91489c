// The reading panels' costly moments on a generated library of 1,500 students and 150,000 loans
// (bench/LibraryGenerator; VV_BENCH_LOANS for another number), drawn in a real window on Qt's
// offscreen platform: a click on "Why These Suggestions?" on a pupil's record until the panel is
// drawn, and a reading level chosen in the Books list's filter until the list is drawn (two levels
// in turn, so each choice reads a new list). Beside each its true floor: for the panel, the
// pupil's titles marked and one look at every title on the shelf in plain C++ over rows read once
// (the least any scoring of the shelf does); for the list, the page of 40 books of that level and
// their titles' copy counts in plain SQL on a second connection. Counters: p50/p99 of the input to
// the drawn window in ms, the model's part alone (model_p50_ms), the floor's p50, the ratio at the
// median. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "BookListFloor.hpp"
#include "DesktopModelLibrary.hpp"
#include "DrawnTimings.hpp"
#include "ReadingFloors.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Books/BooksView.hpp"
#include "Vevuvez/Screens/Students/StudentsView.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

using bench::drawnBesideFloor;
using bench::millisecondsSince;

bench::DesktopModelLibrary& fixture() {
    static bench::DesktopModelLibrary library("reading-panels");
    return library;
}

void openInsightPanel(benchmark::State& state) {
    auto& f = fixture();
    auto& m = *f.model;
    SQLiteDatabase plain(f.library.path.string(), f.library.key);
    bench::ReadingFloors floors(plain, m.store->listings("", false, true, std::nullopt));
    const Student pupil = m.store->searchStudents("", 1, false).front();
    m.section = desktop::Section::students;
    m.reloadStudents();
    m.showSuggestionInsight = false;
    m.selectStudent(pupil);
    ui::testing::TestWindow window([&] { return desktop::StudentsView(m); }, {1200, 2400});
    window.update();
    std::vector<double> timed, model, floor;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!window.click("insight.toggle")) throw std::runtime_error("no insight button");
        model.push_back(millisecondsSince(start));
        window.update();
        timed.push_back(millisecondsSince(start));
        if (!window.find("insight.profile")) state.SkipWithError("the panel was not drawn");

        start = Clock::now();
        benchmark::DoNotOptimize(floors.suggestion(pupil.id));
        floor.push_back(millisecondsSince(start));
        window.click("insight.toggle");  // closed again, untimed
        window.update();
    }
    drawnBesideFloor(state, timed, model, floor);
}

void chooseReadingLevel(benchmark::State& state) {
    auto& f = fixture();
    auto& m = *f.model;
    SQLiteDatabase plain(f.library.path.string(), f.library.key);
    const std::vector<std::string> levels = m.store->readingLevels();
    if (levels.size() < 2) throw std::runtime_error("the library has fewer than two reading levels");
    m.section = desktop::Section::books;
    m.bookSearch = std::string();
    m.bookLevelFilter = std::string();
    m.bookPage = 40;
    m.reloadBooks();
    ui::testing::TestWindow window([&] { return desktop::BooksView(m); }, {1200, 900});
    window.update();
    std::vector<double> timed, model, floor;
    size_t next = 0;
    for (auto _ : state) {
        const std::string& level = levels[next++ % 2];
        // What the filter's menu entry does.
        auto start = Clock::now();
        m.bookLevelFilter = level;
        m.bookPage = 40;
        m.reloadBookPage();
        model.push_back(millisecondsSince(start));
        window.update();
        timed.push_back(millisecondsSince(start));

        start = Clock::now();
        benchmark::DoNotOptimize(
            bench::bookListPage(plain, "reading_level LIKE ?", {SQLiteValue("%" + level + "%")}, 40));
        floor.push_back(millisecondsSince(start));
    }
    drawnBesideFloor(state, timed, model, floor);
}

}  // namespace

BENCHMARK(openInsightPanel)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(chooseReadingLevel)->Unit(benchmark::kMillisecond)->Iterations(40);
