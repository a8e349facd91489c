// The Books and Students screens drawn in a real window on Qt's offscreen platform, on a generated
// library (20,000 books, 1,500 students, 150,000 loans; VV_BENCH_LOANS for another number): one
// keystroke in the Books search (the edit, the list's reload, the layout and the paint), typed as a
// librarian types the first letters of one title after another, and opening the pupil with the
// longest loan history. Each is timed twice: with the text measurements kept from pass to pass
// (`kept`), and with them forgotten before every pass (`shaped`, what every pass cost when each text
// was shaped afresh). Beside them, the true floor: plain SQL on a second connection giving the rows
// the screen shows (bench/ScreenFloors.hpp: the 40 books matched and their titles' copy counts and
// rating tallies; the pupil, their open loans, owed fines and last 25 loans). Counters: p50/p99 of
// the input to the drawn window in ms, the draw alone, the floor's p50, the ratio at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "DesktopModelLibrary.hpp"
#include "ScreenFloors.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Books/BooksView.hpp"
#include "Vevuvez/Screens/Students/StudentsView.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

constexpr int keystrokes = 120;

bench::DesktopModelLibrary& fixture() {
    static bench::DesktopModelLibrary library("drawn-screens");
    return library;
}

void put(benchmark::State& state, const std::vector<double>& timed, const std::vector<double>& drawn,
         const std::vector<double>& floor) {
    state.counters["p50_ms"] = percentile(timed, 0.5);
    state.counters["p99_ms"] = percentile(timed, 0.99);
    state.counters["draw_p50_ms"] = percentile(drawn, 0.5);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
}

void booksKeystroke(benchmark::State& state, bool kept) {
    auto& f = fixture();
    auto& m = *f.model;
    bench::ScreenFloors floors(f.library);
    SQLiteDatabase& plain = floors.db;
    // The first letters of one title after another: "h", "ho", "hol", "hole", then the next title.
    std::vector<std::string> typed;
    for (const auto& row : plain.query("SELECT title FROM books WHERE length(title) >= 4 ORDER BY id LIMIT 60"))
        for (size_t n = 1; n <= 4; ++n) typed.push_back(row.string("title").substr(0, n));
    m.section = desktop::Section::books;
    m.bookPage = 40;
    m.reloadBooks();
    ui::testing::TestWindow window([&] { return desktop::BooksView(m); }, {1200, 900});
    window.update();
    std::vector<double> timed, drawn, floor;
    size_t next = 0;
    for (auto _ : state) {
        const std::string& text = typed[next++ % typed.size()];
        if (!kept) ui::forgetTextMeasurements();
        auto start = Clock::now();
        m.bookSearch = text;
        m.reloadBookPage();
        auto draw = Clock::now();
        window.update();
        timed.push_back(millisecondsSince(start));
        drawn.push_back(millisecondsSince(draw));

        start = Clock::now();
        benchmark::DoNotOptimize(floors.books(text, 40, true));
        floor.push_back(millisecondsSince(start));
    }
    put(state, timed, drawn, floor);
}

void booksKeystrokeKept(benchmark::State& state) { booksKeystroke(state, true); }
void booksKeystrokeShaped(benchmark::State& state) { booksKeystroke(state, false); }

void openPupil(benchmark::State& state, bool kept) {
    auto& f = fixture();
    auto& m = *f.model;
    bench::ScreenFloors floors(f.library);
    SQLiteDatabase& plain = floors.db;
    const int64_t readerID =
        plain.query("SELECT student_id AS id FROM loans GROUP BY student_id ORDER BY COUNT(*) DESC LIMIT 1")
            .front()
            .int_("id");
    const Student reader = *m.store->student(readerID);
    m.section = desktop::Section::students;
    m.reloadStudents();
    ui::testing::TestWindow window([&] { return desktop::StudentsView(m); }, {1200, 900});
    window.update();
    std::vector<double> timed, drawn, floor;
    for (auto _ : state) {
        // Away and back, so each open builds the record afresh.
        m.selectedStudentID = std::nullopt;
        window.update();
        if (!kept) ui::forgetTextMeasurements();
        auto start = Clock::now();
        m.selectStudent(reader);
        auto draw = Clock::now();
        window.update();
        timed.push_back(millisecondsSince(start));
        drawn.push_back(millisecondsSince(draw));

        start = Clock::now();
        benchmark::DoNotOptimize(floors.pupilRecord(readerID, desktop::AppModel::recordLoansShown));
        floor.push_back(millisecondsSince(start));
    }
    put(state, timed, drawn, floor);
}

void openPupilKept(benchmark::State& state) { openPupil(state, true); }
void openPupilShaped(benchmark::State& state) { openPupil(state, false); }

}  // namespace

BENCHMARK(booksKeystrokeKept)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(booksKeystrokeShaped)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(openPupilKept)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(openPupilShaped)->Unit(benchmark::kMillisecond)->Iterations(40);
