// The desktop desk screen on a generated library of 20,000 books, 1,500 students and 150,000
// loans (bench/LibraryGenerator; VV_BENCH_LOANS for another number), drawn in a real window on
// Qt's offscreen platform: one keystroke in the type-ahead (the edit, the search, the list and the
// redraw) in the student field, the book field in Check Out and the book field in Check In; then
// fast scan, typed into its field with Return: the scan that lends a copy on the shelf to the
// pupil whose card was scanned, and the scan of the same copy that takes it back, each to the
// drawn desk. Beside each, its true floor on a second connection to the file: for a keystroke the
// plain SQL giving the rows the list shows (the 8 pupils or copies matched; for Check In the open
// loans read once, then matched in C++ as the list matches them); for a scan the copy found by
// its barcode, the loan written or closed and the pupil's open loans the card then shows.
// Counters: p50/p99 in ms, the floor's, the ratio at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "ScreenFloors.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Desk/DeskScreen.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using bench::millisecondsSince;
using bench::percentile;

constexpr size_t keystrokes = 200;

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::vector<std::string> surnames, titles, borrowers;
    std::vector<std::string> shelf, pupils;  // copies free to lend, pupils with nothing out

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-desk-screen-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        SQLiteDatabase db(library.path.string(), library.key);
        // What a librarian types: the start of a surname, of a title, of a borrower's name.
        auto starts = [&](const std::string& sql, std::vector<std::string>& into) {
            for (const auto& row : db.query(sql)) into.push_back(row.string("v").substr(0, 4));
        };
        starts("SELECT last_name AS v FROM students WHERE length(last_name) >= 4 ORDER BY id LIMIT 200", surnames);
        starts("SELECT title AS v FROM books WHERE length(title) >= 4 ORDER BY id LIMIT 200", titles);
        starts(
            "SELECT s.first_name AS v FROM loans l JOIN students s ON s.id = l.student_id WHERE l.returned_at IS "
            "NULL AND length(s.first_name) >= 4 ORDER BY l.id LIMIT 200",
            borrowers);
        shelf = bench::lendableCopies(library, 200);
        for (const auto& row :
             db.query("SELECT s.admission_number AS v FROM students s WHERE s.left_at IS NULL AND NOT EXISTS (SELECT 1 "
                      "FROM loans WHERE student_id = s.id AND returned_at IS NULL) ORDER BY s.id LIMIT 200"))
            pupils.push_back(row.string("v"));
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::unique_ptr<desktop::AppModel> model() {
        const Date now = Date::fromDatabase(library.now);
        auto made = std::make_unique<desktop::AppModel>(desktop::AppModel::Environment{
            .preferences = std::make_shared<platform::Preferences>(folder / "Preferences.json"),
            .dataFolder = folder,
            .now = [now] { return now; },
        });
        made->store = std::make_shared<LibraryStore>(library.path.string(), library.key);
        made->settings = made->store->settings();
        // No sound: a bench has nothing to beep with.
        made->settings.modify([](LibrarySettings& s) { s.soundsEnabled = false; });
        made->reloadCirculation();
        return made;
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void keystroke(benchmark::State& state, desktop::DeskMode mode, desktop::DeskField field) {
    Fixture& f = fixture();
    auto model = f.model();
    model->deskMode = mode;
    ui::testing::TestWindow window([&] { return desktop::DeskScreen(*model); }, {900, 800});
    const std::string id = field == desktop::DeskField::student ? "desk.student" : "desk.book";
    const std::vector<std::string>& typed = field == desktop::DeskField::student  ? f.surnames
                                            : mode == desktop::DeskMode::checkOut ? f.titles
                                                                                  : f.borrowers;
    bench::ScreenFloors plain(f.library);
    // Check In's rows come from the open loans the desk has read already: read once here too.
    struct Open {
        std::string title, barcode, borrower;
    };
    std::vector<Open> open;
    for (const auto& row : plain.db.query(
             "SELECT books.title, books.barcode, students.first_name || ' ' || students.last_name AS borrower "
             "FROM loans JOIN books ON books.id = loans.book_id JOIN students ON students.id = loans.student_id "
             "WHERE loans.returned_at IS NULL ORDER BY loans.due_at, loans.id"))
        open.push_back({row.string("title"), row.string("barcode"), row.string("borrower")});
    std::vector<double> timed, floor;
    int64_t empty = 0;
    size_t next = 0;
    for (auto _ : state) {
        const std::string& text = typed[next++ % typed.size()];
        auto start = Clock::now();
        window.replaceText(id, text);
        window.update();
        timed.push_back(millisecondsSince(start));
        if (model->suggestions.peek().empty()) ++empty;

        start = Clock::now();
        if (field == desktop::DeskField::student) {
            benchmark::DoNotOptimize(plain.pupils(text, 8));
        } else if (mode == desktop::DeskMode::checkOut) {
            benchmark::DoNotOptimize(plain.books(text, 8, false));
        } else {
            const std::string wanted = text::lowercased(text);
            size_t found = 0;
            for (const Open& loan : open) {
                if (found == 8) break;
                if (text::lowercased(loan.title).find(wanted) != std::string::npos ||
                    text::lowercased(loan.barcode).find(wanted) != std::string::npos ||
                    text::lowercased(loan.borrower).find(wanted) != std::string::npos)
                    ++found;
            }
            benchmark::DoNotOptimize(found);
        }
        floor.push_back(millisecondsSince(start));
        // Back to nothing typed, so the next keystroke opens the list afresh.
        window.replaceText(id, "");
        window.update();
    }
    bench::besideFloor(state, "", timed, floor);
    state.counters["no_matches"] = double(empty);
}

void studentField(benchmark::State& state) {
    keystroke(state, desktop::DeskMode::checkOut, desktop::DeskField::student);
}
void bookFieldCheckOut(benchmark::State& state) {
    keystroke(state, desktop::DeskMode::checkOut, desktop::DeskField::book);
}
void bookFieldCheckIn(benchmark::State& state) {
    keystroke(state, desktop::DeskMode::checkIn, desktop::DeskField::book);
}

void fastScan(benchmark::State& state) {
    Fixture& f = fixture();
    auto model = f.model();
    model->setFastScan(true);
    ui::testing::TestWindow window([&] { return desktop::DeskScreen(*model); }, {900, 800});
    window.update();
    bench::ScreenFloors plain(f.library);
    const int64_t now = f.library.now;
    std::vector<double> lend, giveBack, lendFloor, giveBackFloor;
    int64_t failures = 0;
    size_t next = 0;
    // As a scanner types: the code into the field, then Return.
    auto scan = [&](const std::string& code) {
        window.replaceText("desk.fastfield", code);
        window.focus("desk.fastfield");
        window.press(ui::Key::enter);
        window.update();
    };
    for (auto _ : state) {
        const std::string& pupil = f.pupils[next % f.pupils.size()];
        const std::string& copy = f.shelf[next % f.shelf.size()];
        ++next;
        scan(pupil);
        auto start = Clock::now();
        scan(copy);
        lend.push_back(millisecondsSince(start));
        if (model->deskMessageIsError.peek() || model->deskStudentLoans.peek().empty()) ++failures;
        start = Clock::now();
        scan(copy);
        giveBack.push_back(millisecondsSince(start));
        if (model->deskMessageIsError.peek()) ++failures;
        scan("");

        start = Clock::now();
        if (!plain.lend(pupil, copy, now)) ++failures;
        lendFloor.push_back(millisecondsSince(start));
        start = Clock::now();
        if (!plain.giveBack(copy, now, plain.pupilByCard(pupil))) ++failures;
        giveBackFloor.push_back(millisecondsSince(start));
    }
    bench::besideFloor(state, "lend_", lend, lendFloor);
    bench::besideFloor(state, "return_", giveBack, giveBackFloor);
    bench::countFailures(state, failures);
}

}  // namespace

BENCHMARK(studentField)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(bookFieldCheckOut)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(bookFieldCheckIn)->Unit(benchmark::kMillisecond)->Iterations(keystrokes);
BENCHMARK(fastScan)->Unit(benchmark::kMillisecond)->Iterations(100);
