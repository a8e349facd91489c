// The desktop's circulation screens on a generated library (20,000 books, 1,500
// students, 150,000 loans; VV_BENCH_LOANS for another number), on Qt's
// offscreen platform: opening On Loan, Fines and Reminders (the lists reloaded,
// the screen built and drawn once), and lending a class set of 30 through the
// model (the set is returned, untimed, before the next round). Beside each, its
// floor on the same library: the same store reads bare with a window of one
// plain line per row, and for the class set the many-book call with the reloads
// that follow it. Counters: p50/p99 in ms, the floor's, the ratio at the
// median. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/FinesScreen.hpp"
#include "Vevuvez/Screens/OnLoanScreen.hpp"
#include "Vevuvez/Screens/RemindersScreen.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;
using ui::testing::TestWindow;
namespace fs = std::filesystem;

constexpr size_t setSize = 30;
constexpr ui::Size windowSize{900, 700};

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
        LibrarySettings settings = store->settings();
        settings.finesEnabled = true;
        store->saveSettings(settings);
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
        made->settings.modify([](LibrarySettings& s) { s.soundsEnabled = false; });
        return made;
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

using bench::millisecondsSince;
using bench::percentile;

void reloadBare(LibraryStore& store) {
    benchmark::DoNotOptimize(store.currentLoans(std::nullopt));
    benchmark::DoNotOptimize(store.recentReturns(desktop::AppModel::recentReturnsShown));
    benchmark::DoNotOptimize(store.reservations());
    benchmark::DoNotOptimize(store.outstandingFines(std::nullopt));
    benchmark::DoNotOptimize(store.settledFines(desktop::AppModel::settledFinesShown));
}

// One plain line per row, built lazily as the screens build theirs.
template <class Row>
void plainWindow(const std::vector<Row>& rows, int64_t (*key)(const Row&), std::string (*line)(const Row&)) {
    TestWindow w(
        [&] {
            return ui::AnyView(
                ui::ScrollView(ui::LazyVStack(rows, key, [line](const Row& r) { return ui::Text(line(r)); })));
        },
        windowSize);
    w.update();
}

void counters(benchmark::State& state, const std::vector<double>& timed, const std::vector<double>& floor) {
    state.counters["p50_ms"] = percentile(timed, 0.5);
    state.counters["p99_ms"] = percentile(timed, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["floor_p99_ms"] = percentile(floor, 0.99);
    state.counters["ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
}

// Opening a screen: the circulation reload and one drawing of the screen, beside the bare reload
// and a plain window of one line per row.
void timeOpening(benchmark::State& state, const std::function<ui::AnyView(desktop::AppModel&)>& screen,
                 const std::function<void(LibraryStore&)>& plainRows,
                 const std::function<size_t(desktop::AppModel&)>& shown, const char* shownName) {
    Fixture& f = fixture();
    auto model = f.model();
    std::vector<double> timed, floor;
    for (auto _ : state) {
        auto start = Clock::now();
        model->reloadCirculation();
        {
            TestWindow w([&] { return screen(*model); }, windowSize);
            w.update();
        }
        timed.push_back(millisecondsSince(start));

        start = Clock::now();
        reloadBare(*f.store);
        plainRows(*f.store);
        floor.push_back(millisecondsSince(start));
    }
    state.counters[shownName] = double(shown(*model));
    counters(state, timed, floor);
}

void openOnLoan(benchmark::State& state) {
    timeOpening(
        state, [](desktop::AppModel& m) { return ui::AnyView(desktop::LoansView(m)); },
        [](LibraryStore& store) {
            plainWindow<LoanDetail>(
                store.currentLoans(std::nullopt), [](const LoanDetail& l) { return l.loan.id; },
                [](const LoanDetail& l) { return l.bookTitle; });
        },
        [](desktop::AppModel& m) { return m.activeLoans.peek().size(); }, "loans");
}

void openFines(benchmark::State& state) {
    timeOpening(
        state, [](desktop::AppModel& m) { return ui::AnyView(desktop::FinesView(m)); },
        [](LibraryStore& store) {
            plainWindow<FineDetail>(
                store.outstandingFines(std::nullopt), [](const FineDetail& d) { return d.fine.id; },
                [](const FineDetail& d) { return d.studentName + " " + d.bookTitle; });
        },
        [](desktop::AppModel& m) { return m.fines.peek().size(); }, "fines");
}

// The Reminders screen: what is due worked out and the log's latest rows read, then the screen
// built and drawn once; beside the same two store reads bare and one plain line per reminder.
void openReminders(benchmark::State& state) {
    Fixture& f = fixture();
    auto model = f.model();
    const Date now = model->now();
    std::vector<double> timed, floor;
    for (auto _ : state) {
        auto start = Clock::now();
        model->refreshReminders();
        {
            TestWindow w([&] { return ui::AnyView(desktop::RemindersView(*model)); }, windowSize);
            w.update();
        }
        timed.push_back(millisecondsSince(start));

        start = Clock::now();
        std::vector<PendingReminder> due = f.store->pendingReminders(now);
        benchmark::DoNotOptimize(f.store->reminderHistory(desktop::AppModel::reminderHistoryShown));
        std::vector<std::pair<int64_t, std::string>> lines;
        for (size_t i = 0; i < due.size(); ++i) lines.emplace_back(int64_t(i), due[i].studentName + " " + due[i].to);
        plainWindow<std::pair<int64_t, std::string>>(
            lines, [](const std::pair<int64_t, std::string>& l) { return l.first; },
            [](const std::pair<int64_t, std::string>& l) { return l.second; });
        floor.push_back(millisecondsSince(start));
    }
    state.counters["reminders"] = double(model->pendingReminders.peek().size());
    counters(state, timed, floor);
}

void lendClassSet(benchmark::State& state) {
    Fixture& f = fixture();
    auto model = f.model();
    model->chooseClassSetStudent(*f.store->student(f.teacher));
    const Date now = model->now();
    std::string field;
    for (const std::string& code : f.shelf) field += code + "\n";
    std::vector<double> timed, floor;
    int64_t failures = 0;
    for (auto _ : state) {
        model->classSetCodes = field;
        auto start = Clock::now();
        model->runClassSet(true);
        timed.push_back(millisecondsSince(start));
        failures += int64_t(model->classSetProblems.peek().size());
        f.store->checkInMany(f.shelf, now);

        start = Clock::now();
        BulkResult lent = f.store->checkOutMany(f.shelf, f.teacher, false, now);
        reloadBare(*f.store);
        benchmark::DoNotOptimize(f.store->currentLoans(f.teacher));
        floor.push_back(millisecondsSince(start));
        failures += int64_t(lent.failures.size());
        f.store->checkInMany(f.shelf, now);
    }
    state.counters["books"] = double(f.shelf.size());
    state.counters["failures"] = double(failures);
    counters(state, timed, floor);
}

}  // namespace

BENCHMARK(openOnLoan)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(openFines)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(openReminders)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(lendClassSet)->Unit(benchmark::kMillisecond)->Iterations(10);
