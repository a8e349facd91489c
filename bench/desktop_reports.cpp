// One keystroke on the Reports screen on the generated library (150,000 old loans, or
// VV_BENCH_LOANS): a character typed into "From" with the period "Custom dates…" for each built-in
// kind that reads the period, and one typed into the custom report builder's name for a loans
// report. Each keystroke stores the text and runs the report, as the screen does: the run goes to
// the report worker, so the keystroke itself holds this thread only briefly, and the report is
// shown when its answer comes back. The floor is the same report made by a bare store on its own
// connection to the same file; for Loan History, which the screen reads a page at a time, it is
// that page and the count in plain SQL. Counters: ms (the keystroke, this thread held), shown_ms
// (from the keystroke until its report is in the model), floor_ms, ratio = shown_ms / floor_ms.
// `historyAllTime` opens Loan History over all time and then another report, with kept_mb the
// memory the program still holds after that, against before the first opening.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <fstream>
#include <limits>

#include "DesktopModelLibrary.hpp"
#include "Vevuvez/Reports/CustomReportBuilder.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Reports/ReportKind.hpp"
#include "platform/ui/Application.hpp"

namespace {

using namespace vevuvez;
using namespace vevuvez::desktop;
using Clock = std::chrono::steady_clock;

struct Fixture {
    bench::DesktopModelLibrary made{"reports"};
    AppModel& model = *made.model;
    LibraryStore bare{made.library.path.string(), made.library.key};
    SQLiteDatabase plain{made.library.path.string(), made.library.key};
};

// Loan History's first page as the screen reads it, in plain SQL: the count, then 25 rows.
size_t plainHistoryPage(SQLiteDatabase& db, std::optional<Date> from) {
    const std::vector<SQLiteValue> at{SQLiteValue(from ? from->databaseValue() : std::numeric_limits<int64_t>::min())};
    size_t seen = size_t(db.query("SELECT COUNT(*) AS n FROM loans WHERE loaned_at >= ?", at).at(0).int_("n"));
    db.forEachRow(
        "SELECT s.first_name, s.last_name, s.form, s.year_group, b.title, l.loaned_at, l.due_at, l.returned_at "
        "FROM loans l JOIN books b ON b.id = l.book_id JOIN students s ON s.id = l.student_id "
        "WHERE l.loaned_at >= ? ORDER BY l.loaned_at DESC, l.id DESC LIMIT 25",
        at, [&seen](const SQLiteDatabase::RowView&) { ++seen; });
    return seen;
}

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
    double held = 0, shown = 0, floor = 0;
};

// Runs the event loop until the report or its message is set anew: the keystroke's answer.
Clock::time_point whenShown(AppModel& model) {
    bool shown = false;
    ui::ObservationTracker tracker([&shown] { shown = true; });
    tracker.track([&model] {
        (void)model.report.get();
        (void)model.reportMessage.get();
    });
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
    state.counters["shown_ms"] = t.shown / n * 1000;
    state.counters["floor_ms"] = t.floor / n * 1000;
    state.counters["ratio"] = t.floor > 0 ? t.shown / t.floor : 0;
    state.counters["rows"] = static_cast<double>(rows);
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
    const Date now = f.model.now();
    Totals t;
    int typed = 0;
    for (auto _ : state) {
        // The year changes at every keystroke, as typing over its last digit does.
        const std::string from = "1/9/202" + std::to_string(3 + typed++ % 2);
        auto a = Clock::now();
        f.model.reportFromText = from;
        f.model.runReport();
        auto b = Clock::now();
        auto shown = whenShown(f.model);
        auto c = Clock::now();
        bool failed = false;
        ReportOptions options{.period = ReportPeriod::custom, .from = f.model.parseReportDate(from, failed)};
        if (kind == ReportKind::history)
            benchmark::DoNotOptimize(plainHistoryPage(f.plain, Reports::range(kind, options, now).start));
        else
            benchmark::DoNotOptimize(f.bare.report(kind, options, now));
        auto d = Clock::now();
        t.held += seconds(a, b);
        t.shown += seconds(a, shown);
        t.floor += seconds(c, d);
    }
    report(state, t, f.model.report.peek() ? f.model.report.peek()->rows.size() : 0);
}

void builderNameKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    CustomReportDefinition draft = CustomReportDefinition::make();
    draft.rules.clear();  // every loan of the library
    f.model.customDraft = draft;
    const Date now = f.model.now();
    Totals t;
    for (auto _ : state) {
        auto a = Clock::now();
        CustomReportBuilder::edit(f.model, [](CustomReportDefinition& d) { d.name += "a"; });
        auto b = Clock::now();
        auto shown = whenShown(f.model);
        auto c = Clock::now();
        benchmark::DoNotOptimize(f.bare.customReport(*f.model.customDraft.peek(), now));
        auto d = Clock::now();
        t.held += seconds(a, b);
        t.shown += seconds(a, shown);
        t.floor += seconds(c, d);
    }
    report(state, t, f.model.report.peek() ? f.model.report.peek()->rows.size() : 0);
}

void historyAllTime(benchmark::State& state) {
    Fixture& f = fixture();
    f.model.customDraft = std::nullopt;
    f.model.reportKind = ReportKind::overdue;
    f.model.runReport();
    whenShown(f.model);
    const double before = residentMB();
    Totals t;
    for (auto _ : state) {
        auto a = Clock::now();
        f.model.reportKind = ReportKind::history;
        f.model.reportPeriod = ReportPeriod::all;
        f.model.runReport();
        auto b = Clock::now();
        auto shown = whenShown(f.model);
        auto c = Clock::now();
        benchmark::DoNotOptimize(plainHistoryPage(f.plain, std::nullopt));
        auto d = Clock::now();
        t.held += seconds(a, b);
        t.shown += seconds(a, shown);
        t.floor += seconds(c, d);
        f.model.reportKind = ReportKind::overdue;
        f.model.runReport();
        whenShown(f.model);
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

}  // namespace
