// One keystroke in the reading summaries' "Year or form" on the generated library (1,500 pupils,
// 150,000 old loans): the field stores the text and loads every pupil's summary for the last 90
// days, as the panel does. A space typed or taken away leaves the class blank, so each keystroke
// loads the whole school. The floor is the same summaries made by a bare store on its own
// connection to the same file. Counters: ours_us, floor_us, ratio = ours / floor, pupils.

#include <benchmark/benchmark.h>

#include "DesktopModelLibrary.hpp"
#include "PairedTimings.hpp"

namespace {

using namespace vevuvez;

struct Fixture {
    bench::DesktopModelLibrary made{"reading-summaries"};
    desktop::AppModel& model = *made.model;
    LibraryStore bare{made.library.path.string(), made.library.key};
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void yearOrFormKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    f.model.summaryPeriod = ReportPeriod::term;
    const Date now = f.model.now();
    int typed = 0;
    std::string group;
    bench::paired(
        state,
        [&] {
            group = typed++ % 2 == 0 ? " " : "";
            f.model.summaryGroup = group;
            f.model.loadReadingSummaries();
        },
        [&] {
            benchmark::DoNotOptimize(f.bare.readingSummaries({.period = ReportPeriod::term, .group = group}, now));
        });
    state.counters["pupils"] = static_cast<double>(f.model.summaries.peek().size());
}

BENCHMARK(yearOrFormKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
