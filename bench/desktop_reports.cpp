// One keystroke on the Reports screen drawn in a real window on Qt's offscreen platform, on the
// generated library (150,000 old loans, or VV_BENCH_LOANS): a date typed into "From" with the
// period "Custom dates…" for each built-in kind that reads the period, and a letter typed into the
// custom report builder's name for a loans report without rules (a new name retitles the rows
// shown, without a run), and that report turned to its next pages (`builderPageTurn`, each page
// read from the store). Each keystroke stores the text and runs the report on the report worker, so it holds this
// thread only briefly; the report is drawn when its answer comes back. The floor is the cheapest plain SQL on a second
// connection to the file giving the rows the screen shows (bench/ReportFloors.hpp): its page of 25 and the count, or
// the ranked top 50. Counters: ms (the keystroke, this thread held), model_ms (until the report is
// in the model), shown_ms (from the keystroke to the window drawn with it), floor_ms,
// ratio = shown_ms / floor_ms. `historyAllTime` chooses Loan History over all time from the menu
// and then another report, with kept_mb the memory the program still holds after that, against
// before the first opening.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <thread>

#include <fstream>
#include <limits>

#include "DesktopModelLibrary.hpp"
#include "ReportFloors.hpp"
#include "Vevuvez/Reports/CustomReportBuilder.hpp"
#include "Vevuvez/Reports/ReportsView.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Reports/ReportKind.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez;
using namespace vevuvez::desktop;
using Clock = std::chrono::steady_clock;

struct Fixture {
    bench::DesktopModelLibrary made{"reports"};
    AppModel& model = *made.model;
    SQLiteDatabase plain{made.library.path.string(), made.library.key};
    bench::ReportFloors floors{plain};
    ui::testing::TestWindow window{[this] { return ui::AnyView(ReportsView(model, {})); }, {1200, 900}};
};

double residentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

Fixture& fixture() {
    static Fixture f;
    return f;
}

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct Totals {
    double held = 0, model = 0, shown = 0, floor = 0;
};

// Runs `input`, then the event loop until the report or its message is set anew: the input's
// answer, which may come while the input itself runs the loop.
Clock::time_point whenShown(AppModel& model, const std::function<void()>& input = {}) {
    bool shown = false;
    ui::ObservationTracker tracker([&shown] { shown = true; });
    tracker.track([&model] {
        (void)model.report.get();
        (void)model.reportMessage.get();
    });
    if (input) input();
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    while (!shown && Clock::now() < deadline) {
        ui::Application::shared().processEvents();
        if (!shown) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return Clock::now();
}

void report(benchmark::State& state, const Totals& t, size_t rows) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = t.held / n * 1000;
    state.counters["model_ms"] = t.model / n * 1000;
    state.counters["shown_ms"] = t.shown / n * 1000;
    state.counters["floor_ms"] = t.floor / n * 1000;
    state.counters["ratio"] = t.floor > 0 ? t.shown / t.floor : 0;
    state.counters["rows"] = static_cast<double>(rows);
}

// The plain SQL giving the rows the screen shows for this kind and range.
size_t floorOf(bench::ReportFloors& floors, ReportKind kind, const Reports::Range& range) {
    switch (kind) {
        case ReportKind::history:
            return floors.history(range.start, range.end);
        case ReportKind::popularBooks:
            return floors.popularBooks(range.start, range.end);
        case ReportKind::topReaders:
            return floors.topReaders(range.start, range.end);
        case ReportKind::byClass:
            return floors.byClass(range.start, range.end);
        case ReportKind::unborrowed:
            return floors.unborrowed(range.start, range.end);
        case ReportKind::collectionBalance:
            return floors.collectionBalance(range.start, range.end);
        default:
            throw std::logic_error("no floor for this report");
    }
}

// Types into the field with this id, then runs the event loop until its report is in the model and
// draws the window. Adds the held, model and drawn times from the keystroke.
void typeAndDraw(Fixture& f, const std::string& id, const std::string& text, Totals& t) {
    Clock::time_point a, b;
    auto inModel = whenShown(f.model, [&] {
        a = Clock::now();
        if (!f.window.replaceText(id, text)) throw std::runtime_error("no field " + id);
        b = Clock::now();
    });
    f.window.update();
    auto drawn = Clock::now();
    t.held += seconds(a, b);
    t.model += seconds(a, inModel);
    t.shown += seconds(a, drawn);
}

// The From field ends each keystroke as a whole date, so every run reads a real range.
void fromKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    const auto kind = static_cast<ReportKind>(state.range(0));
    state.SetLabel(std::string(RawValues<ReportKind>::texts[static_cast<size_t>(kind)]));
    f.model.customDraft = std::nullopt;
    f.model.reportKind = kind;
    f.model.reportPeriod = ReportPeriod::custom;
    f.model.reportToText = "";
    whenShown(f.model, [&] { f.model.runReport(); });
    f.window.update();
    const Date now = f.model.now();
    Totals t;
    int typed = 0;
    for (auto _ : state) {
        // The year changes at every keystroke, as typing over its last digit does.
        const std::string from = "1/9/202" + std::to_string(3 + typed++ % 2);
        typeAndDraw(f, "reports.from", from, t);
        auto c = Clock::now();
        bool failed = false;
        ReportOptions options{.period = ReportPeriod::custom, .from = f.model.parseReportDate(from, failed)};
        benchmark::DoNotOptimize(floorOf(f.floors, kind, Reports::range(kind, options, now)));
        t.floor += seconds(c, Clock::now());
    }
    report(state, t, f.model.report.peek() ? f.model.report.peek()->rows.size() : 0);
}

// A report without rules lists every loan; its screen shows the first page, latest first.
CustomReportDefinition showEveryLoan(Fixture& f) {
    CustomReportDefinition draft = CustomReportDefinition::make();
    draft.rules.clear();
    f.model.customDraft = draft;
    whenShown(f.model, [&] { f.model.runReport(); });
    f.window.update();
    return draft;
}

void builderNameKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    const CustomReportDefinition draft = showEveryLoan(f);
    Totals t;
    std::string name = draft.name;
    for (auto _ : state) {
        name += "a";
        typeAndDraw(f, "builder.name", name, t);
        auto c = Clock::now();
        benchmark::DoNotOptimize(f.floors.history(std::nullopt, std::nullopt));
        t.floor += seconds(c, Clock::now());
    }
    report(state, t, f.model.report.peek() ? f.model.report.peek()->rows.size() : 0);
}

// The builder's report of every loan turned to its next pages: each a page read from the store;
// its floor the count and that page of 25, latest out first, in plain SQL.
void builderPageTurn(benchmark::State& state) {
    Fixture& f = fixture();
    const CustomReportDefinition draft = showEveryLoan(f);
    Totals t;
    double store = 0;  // the store's own page on this thread, without the worker's road
    int64_t page = 0;
    for (auto _ : state) {
        page = page % 4 + 1;
        Clock::time_point a, b;
        auto inModel = whenShown(f.model, [&] {
            a = Clock::now();
            f.model.turnReportPage(page);
            b = Clock::now();
        });
        f.window.update();
        auto drawn = Clock::now();
        size_t seen = size_t(f.plain.query("SELECT COUNT(*) AS n FROM loans").at(0).int_("n"));
        f.plain.forEachRow(
            "SELECT s.first_name, s.last_name, s.form, b.title, l.loaned_at, l.due_at, l.returned_at "
            "FROM loans l JOIN books b ON b.id = l.book_id JOIN students s ON s.id = l.student_id "
            "ORDER BY l.loaned_at DESC, l.id LIMIT 25 OFFSET ?",
            {page * 25}, [&seen](const SQLiteDatabase::RowView&) { ++seen; });
        benchmark::DoNotOptimize(seen);
        auto d = Clock::now();
        benchmark::DoNotOptimize(f.model.store->customReportPage(draft, page * 25, 25));
        store += seconds(d, Clock::now());
        t.held += seconds(a, b);
        t.model += seconds(a, inModel);
        t.shown += seconds(a, drawn);
        t.floor += seconds(drawn, d);
    }
    report(state, t, f.model.report.peek() ? f.model.report.peek()->rows.size() : 0);
    state.counters["store_ms"] = store / double(state.iterations()) * 1000;
}

// Chosen from the Reports menu, as the librarian does.
void choose(Fixture& f, ReportKind kind, ReportPeriod period = ReportPeriod::all) {
    f.model.customDraft = std::nullopt;
    f.model.reportKind = kind;
    f.model.reportPeriod = period;
    f.model.runReport();
}

void historyAllTime(benchmark::State& state) {
    Fixture& f = fixture();
    whenShown(f.model, [&] { choose(f, ReportKind::overdue); });
    f.window.update();
    const double before = residentMB();
    Totals t;
    for (auto _ : state) {
        Clock::time_point a, b;
        auto inModel = whenShown(f.model, [&] {
            a = Clock::now();
            choose(f, ReportKind::history);
            b = Clock::now();
        });
        f.window.update();
        auto drawn = Clock::now();
        benchmark::DoNotOptimize(f.floors.history(std::nullopt, std::nullopt));
        auto d = Clock::now();
        t.held += seconds(a, b);
        t.model += seconds(a, inModel);
        t.shown += seconds(a, drawn);
        t.floor += seconds(drawn, d);
        whenShown(f.model, [&] { choose(f, ReportKind::overdue); });
        f.window.update();
    }
    report(state, t, 0);
    state.counters["kept_mb"] = residentMB() - before;
}

BENCHMARK(historyAllTime)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(fromKeystroke)
    ->Arg(static_cast<int>(ReportKind::history))
    ->Arg(static_cast<int>(ReportKind::popularBooks))
    ->Arg(static_cast<int>(ReportKind::topReaders))
    ->Arg(static_cast<int>(ReportKind::byClass))
    ->Arg(static_cast<int>(ReportKind::unborrowed))
    ->Arg(static_cast<int>(ReportKind::collectionBalance))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(builderNameKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(builderPageTurn)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

}  // namespace
