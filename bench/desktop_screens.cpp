// The desktop's circulation screens on a generated library (20,000 books, 1,500 students,
// 150,000 loans; VV_BENCH_LOANS for another number), in the main window drawn on Qt's offscreen
// platform: a click on the sidebar's On Loan, Fines and Reminders (from the Desk), each to the
// window drawn with that screen, and a class set of 30 lent from the Class Sets screen (the codes
// pasted, then a click on Lend, to the drawn screen; the set is returned, untimed, before the next
// round). Beside each, its true floor: plain SQL on a second connection giving the rows the
// screen shows (bench/ScreenFloors.hpp): with what every screen reads, the open loans with their
// titles and borrowers; the owed and the latest settled fines; for Reminders the settings, the
// open loans with their pupils' addresses, the log's last sending of each, the ready holds and the
// log's latest rows, the overdue loans grouped by pupil in C++; for the class set each copy found
// by its barcode and its loan written, all in one transaction, and the teacher's open loans.
// Counters: p50/p99 in ms, the floor's, the ratio at the median.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>

#include "LibraryGenerator.hpp"
#include "Percentiles.hpp"
#include "ScreenFloors.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
using ui::testing::TestWindow;
namespace fs = std::filesystem;

constexpr size_t setSize = 30;
constexpr ui::Size windowSize{1100, 720};

struct Fixture {
    fs::path folder;
    bench::GeneratedLibrary library;
    std::shared_ptr<LibraryStore> store;
    std::vector<std::string> shelf;  // copies on the shelf and held for nobody
    int64_t teacher = 0;

    Fixture() {
        folder = fs::temp_directory_path() / ("vv-bench-desktop-screens-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        bench::LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = bench::generateLibrary(folder / "Library.sqlite", shape);
        shelf = bench::lendableCopies(library, setSize);
        store = std::make_shared<LibraryStore>(library.path.string(), library.key);
        store->setOnboardingDone();
        store->updateSettings([](LibrarySettings& s) {
            s.finesEnabled = true;
            s.soundsEnabled = false;
            s.backupsEnabled = false;
        });
        // Every other overdue book comes back late, so Fines has a list to show.
        const Date now = Date::fromDatabase(library.now);
        bool take = false;
        for (const LoanDetail& loan : store->currentLoans(std::nullopt))
            if (loan.loan.isOverdue(now) && (take = !take)) store->checkIn(loan.loan.bookID, true, now);
        Student set;
        set.firstName = "Class";
        set.lastName = "Teacher";
        set.yearGroup = "Staff";
        set.admissionNumber = "STAFF-1";
        teacher = store->saveStudent(set).id;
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
        made->store = store;
        made->settings = store->settings();
        made->reloadEveryList();
        return made;
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

using bench::millisecondsSince;

// A click on the section's row in the sidebar, from the Desk, to the window drawn with its screen.
void timeOpening(benchmark::State& state, desktop::Section to, const std::function<size_t(bench::ScreenFloors&)>& rows,
                 const std::function<size_t(desktop::AppModel&)>& shown, const char* shownName) {
    Fixture& f = fixture();
    auto model = f.model();
    bench::ScreenFloors plain(f.library);
    TestWindow window([&] { return ui::AnyView(desktop::RootView(*model)); }, windowSize);
    window.update();
    std::vector<double> timed, floor;
    int64_t missed = 0;
    for (auto _ : state) {
        window.click("section.Desk");
        window.update();
        auto start = Clock::now();
        if (!window.click("section." + desktop::rawText(to))) ++missed;
        window.update();
        timed.push_back(millisecondsSince(start));
        if (model->section.peek() != to) ++missed;

        start = Clock::now();
        benchmark::DoNotOptimize(plain.everyScreen() + rows(plain));
        floor.push_back(millisecondsSince(start));
    }
    state.counters[shownName] = double(shown(*model));
    state.counters["missed"] = double(missed);
    bench::besideFloor(state, "", timed, floor);
}

void openOnLoan(benchmark::State& state) {
    timeOpening(
        state, desktop::Section::loans, [](bench::ScreenFloors& plain) { return plain.openLoans(); },
        [](desktop::AppModel& m) { return m.activeLoans.peek().size(); }, "loans");
}

void openFines(benchmark::State& state) {
    timeOpening(
        state, desktop::Section::fines,
        [](bench::ScreenFloors& plain) {
            return plain.owedFines() + plain.settledFines(desktop::AppModel::settledFinesShown);
        },
        [](desktop::AppModel& m) { return m.fines.peek().size(); }, "fines");
}

// What is due comes from the open loans, the log's last sending of each and the ready holds; the
// overdue loans are grouped by pupil as the screen lists them.
size_t remindersFloor(bench::ScreenFloors& plain, int64_t now) {
    size_t read = plain.rows("SELECT key, value FROM settings");
    std::map<int64_t, size_t> overdueByPupil;
    plain.db.forEachRow(
        "SELECT loans.id, loans.due_at, loans.student_id, books.title, students.first_name, students.last_name, "
        "students.email, students.parent_email FROM loans CROSS JOIN books ON books.id = loans.book_id CROSS JOIN "
        "students ON students.id = loans.student_id WHERE loans.returned_at IS NULL AND students.left_at IS NULL",
        {}, [&](const SQLiteDatabase::RowView& row) {
            if (row.int_(1) < now) ++overdueByPupil[row.int_(2)];
        });
    read += overdueByPupil.size();
    read += plain.rows(
        "SELECT kind, ref_id, MAX(sent_at) AS at, error IS NULL AS ok FROM reminders GROUP BY kind, ref_id, error IS "
        "NULL");
    read += plain.rows(
        "SELECT reservations.id, books.title, students.email FROM reservations CROSS JOIN books ON books.id = "
        "reservations.book_id CROSS JOIN students ON students.id = reservations.student_id WHERE reservations.state "
        "= 'ready'");
    return read + plain.rows(
                      "SELECT reminders.*, students.first_name, students.last_name FROM reminders LEFT JOIN "
                      "students ON students.id = reminders.student_id ORDER BY reminders.id DESC LIMIT ?",
                      {SQLiteValue(desktop::AppModel::reminderHistoryShown)});
}

void openReminders(benchmark::State& state) {
    const int64_t now = fixture().library.now;
    timeOpening(
        state, desktop::Section::reminders, [now](bench::ScreenFloors& plain) { return remindersFloor(plain, now); },
        [](desktop::AppModel& m) { return m.pendingReminders.peek().size(); }, "reminders");
}

void lendClassSet(benchmark::State& state) {
    Fixture& f = fixture();
    auto model = f.model();
    bench::ScreenFloors plain(f.library);
    const Date now = model->now();
    TestWindow window([&] { return ui::AnyView(desktop::RootView(*model)); }, windowSize);
    window.update();
    window.click("section." + desktop::rawText(desktop::Section::classSets));
    window.update();
    model->chooseClassSetStudent(*f.store->student(f.teacher));
    window.update();
    std::string field;
    for (const std::string& code : f.shelf) field += code + "\n";
    std::vector<double> timed, floor;
    int64_t failures = 0;
    for (auto _ : state) {
        // The codes pasted into the box.
        model->classSetCodes = field;
        window.update();
        auto start = Clock::now();
        if (!window.click("classSets.lend")) ++failures;
        window.update();
        timed.push_back(millisecondsSince(start));
        failures += int64_t(model->classSetProblems.peek().size());
        if (model->classSetLoans.peek().size() != f.shelf.size()) ++failures;
        f.store->checkInMany(f.shelf, now);

        start = Clock::now();
        plain.db.execute("BEGIN IMMEDIATE");
        for (const std::string& code : f.shelf) {
            auto book = plain.copyByBarcode(code);
            if (!book) {
                ++failures;
                continue;
            }
            plain.db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?, ?, ?, ?)",
                           {SQLiteValue(*book), SQLiteValue(f.teacher), SQLiteValue(now.databaseValue()),
                            SQLiteValue(now.databaseValue() + 14 * bench::ScreenFloors::day)});
        }
        plain.db.execute("COMMIT");
        if (plain.openLoans(f.teacher) != f.shelf.size()) ++failures;
        floor.push_back(millisecondsSince(start));
        f.store->checkInMany(f.shelf, now);
    }
    state.counters["books"] = double(f.shelf.size());
    bench::countFailures(state, failures);
    bench::besideFloor(state, "", timed, floor);
}

}  // namespace

BENCHMARK(openOnLoan)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(openFines)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(openReminders)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(lendClassSet)->Unit(benchmark::kMillisecond)->Iterations(10);
