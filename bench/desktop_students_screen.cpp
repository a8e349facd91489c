// The Students screen's two costly moments on a generated library of 1,500 students and 150,000
// loans (bench/LibraryGenerator; VV_BENCH_LOANS for another number), drawn in a real window on
// Qt's offscreen platform: one keystroke in the student search (the first letters of one surname
// after another, typed into the field), and opening the student with the longest loan history with
// the reading journey, the change history and the suggestions panel on (desktop_drawn_screens
// opens the same pupil with those panels off). Each from the input to the window drawn. Beside
// each, its true floor on a second connection to the file: plain SQL giving the 40 pupils the
// list shows; for the record the pupil, their open loans, owed fines and latest loans, the loans
// and ratings the journey is drawn from and the record's latest changes, with the least any
// scoring of the shelf does for the suggestions (bench/ReadingFloors.hpp, over rows read once).
// Counters: p50/p99 in ms, the draw alone (for the record), the floor's p50, the ratio at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "DesktopModelLibrary.hpp"
#include "Percentiles.hpp"
#include "ReadingFloors.hpp"
#include "ScreenFloors.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Students/StudentsView.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
using bench::millisecondsSince;
using bench::percentile;

bench::DesktopModelLibrary& fixture() {
    static bench::DesktopModelLibrary library("students-screen");
    return library;
}

void put(benchmark::State& state, const std::vector<double>& timed, const std::vector<double>& drawn,
         const std::vector<double>& floor) {
    bench::besideFloor(state, "", timed, floor);
    if (!drawn.empty()) state.counters["draw_p50_ms"] = percentile(drawn, 0.5);
}

void searchKeystroke(benchmark::State& state) {
    auto& f = fixture();
    auto& m = *f.model;
    bench::ScreenFloors plain(f.library);
    // "a", "ab", "abb", then the next surname.
    std::vector<std::string> typed;
    for (const auto& row :
         plain.db.query("SELECT last_name FROM students WHERE length(last_name) >= 3 ORDER BY id LIMIT 60"))
        for (size_t n = 1; n <= 3; ++n) typed.push_back(row.string("last_name").substr(0, n));
    m.section = desktop::Section::students;
    m.studentPage = 40;
    m.reloadStudents();
    ui::testing::TestWindow window([&] { return desktop::StudentsView(m); }, {1200, 900});
    window.update();
    std::vector<double> timed, floor;
    size_t next = 0;
    for (auto _ : state) {
        const std::string& text = typed[next++ % typed.size()];
        auto start = Clock::now();
        // The edit itself reloads the list and draws the window.
        window.replaceText("students.search", text);
        window.update();
        timed.push_back(millisecondsSince(start));

        start = Clock::now();
        benchmark::DoNotOptimize(plain.pupils(text, 40));
        floor.push_back(millisecondsSince(start));
    }
    put(state, timed, {}, floor);
}

void openStudentWithLongHistory(benchmark::State& state) {
    auto& f = fixture();
    auto& m = *f.model;
    auto& store = *m.store;
    bench::ScreenFloors plain(f.library);
    const int64_t readerID =
        plain.db.query("SELECT student_id AS id FROM loans GROUP BY student_id ORDER BY COUNT(*) DESC LIMIT 1")
            .front()
            .int_("id");
    const Student reader = *store.student(readerID);
    bench::ReadingFloors reading(plain.db, store.listings("", true, true, std::nullopt));
    m.section = desktop::Section::students;
    m.settings.modify([](LibrarySettings& s) { s.readingJourney = true; });
    m.showSuggestionInsight = true;
    m.showHistory = true;
    m.reloadStudents();
    ui::testing::TestWindow window([&] { return desktop::StudentsView(m); }, {1200, 900});
    window.update();
    std::vector<double> timed, drawn, floor;
    for (auto _ : state) {
        // Away and back, so each open builds the record afresh.
        m.selectedStudentID = std::nullopt;
        window.update();
        auto start = Clock::now();
        m.selectStudent(reader);
        auto draw = Clock::now();
        window.update();
        timed.push_back(millisecondsSince(start));
        drawn.push_back(millisecondsSince(draw));

        start = Clock::now();
        size_t read = plain.pupilRecord(readerID, desktop::AppModel::recordLoansShown) + plain.journey(readerID);
        read +=
            plain.rows("SELECT * FROM record_history WHERE kind = 'student' AND record_id = ? ORDER BY id DESC LIMIT ?",
                       {SQLiteValue(readerID), SQLiteValue(desktop::AppModel::historyShown)});
        benchmark::DoNotOptimize(read + reading.suggestion(readerID));
        floor.push_back(millisecondsSince(start));
    }
    put(state, timed, drawn, floor);
}

}  // namespace

BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(openStudentWithLongHistory)->Unit(benchmark::kMillisecond)->Iterations(30);
