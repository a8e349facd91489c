// One keystroke on the Reports screen on the generated library (150,000 old loans): a character
// typed into "From" with the period "Custom dates…" for each built-in kind that reads the period,
// and one typed into the custom report builder's name for a loans report. Each keystroke stores
// the text and runs the whole report, as the screen does; the floor is the same report made by a
// bare store on its own connection to the same file. Counters: ms, floor_ms, ratio = ours / floor.

#include <benchmark/benchmark.h>

#include <chrono>

#include "DesktopModelLibrary.hpp"
#include "Vevuvez/Reports/CustomReportBuilder.hpp"

namespace {

using namespace vevuvez;
using namespace vevuvez::desktop;
using Clock = std::chrono::steady_clock;

struct Fixture {
    bench::DesktopModelLibrary made{"reports"};
    AppModel& model = *made.model;
    LibraryStore bare{made.library.path.string(), made.library.key};
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void report(benchmark::State& state, double ours, double floor, size_t rows) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = ours / n * 1000;
    state.counters["floor_ms"] = floor / n * 1000;
    state.counters["ratio"] = floor > 0 ? ours / floor : 0;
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
    double ours = 0, floor = 0;
    int typed = 0;
    for (auto _ : state) {
        // The year changes at every keystroke, as typing over its last digit does.
        const std::string from = "1/9/202" + std::to_string(3 + typed++ % 2);
        auto a = Clock::now();
        f.model.reportFromText = from;
        f.model.runReport();
        auto b = Clock::now();
        bool failed = false;
        ReportOptions options{.period = ReportPeriod::custom, .from = f.model.parseReportDate(from, failed)};
        benchmark::DoNotOptimize(f.bare.report(kind, options, now));
        auto c = Clock::now();
        ours += seconds(a, b);
        floor += seconds(b, c);
    }
    report(state, ours, floor, f.model.report.peek() ? f.model.report.peek()->rows.size() : 0);
}

void builderNameKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    CustomReportDefinition draft = CustomReportDefinition::make();
    draft.rules.clear();  // every loan of the library
    f.model.customDraft = draft;
    const Date now = f.model.now();
    double ours = 0, floor = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        CustomReportBuilder::edit(f.model, [](CustomReportDefinition& d) { d.name += "a"; });
        auto b = Clock::now();
        benchmark::DoNotOptimize(f.bare.customReport(*f.model.customDraft.peek(), now));
        auto c = Clock::now();
        ours += seconds(a, b);
        floor += seconds(b, c);
    }
    report(state, ours, floor, f.model.report.peek() ? f.model.report.peek()->rows.size() : 0);
}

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
