// One keystroke in the reading summaries' "Year or form", drawn in a real window on Qt's offscreen
// platform, on the generated library (1,500 pupils, 150,000 old loans; VV_BENCH_LOANS for another
// number): the field stores the text and loads every pupil's summary for the term, as the panel
// does, and the panel and its list are drawn. A space typed or taken away leaves the class blank,
// so each keystroke loads the whole school. The floor is the cheapest plain SQL on a second
// connection giving what the list shows: every current pupil (name, class, parent e-mail, whether
// they stopped the e-mails) in class and name order, with the number of titles each finished in
// the term and the books each has out. Counters: ours_ms (the keystroke to the drawn window),
// model_ms (the keystroke alone), floor_ms, ratio = ours / floor, pupils.
// --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "DesktopModelLibrary.hpp"
#include "Vevuvez/Screens/ReadingSummaries/ReadingSummaryPanel.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Mail/ReadingSummary.hpp"
#include "platform/ui/TestKit.hpp"
#include "platform/ui/View.hpp"

namespace {

using namespace vevuvez;
using Clock = std::chrono::steady_clock;

struct Fixture {
    bench::DesktopModelLibrary made{"reading-summaries"};
    desktop::AppModel& model = *made.model;
    SQLiteDatabase plain{made.library.path.string(), made.library.key};
    std::unordered_map<int64_t, int64_t> titleOf;

    Fixture() {
        std::unordered_map<std::string, int64_t> numbered;
        for (const auto& row : plain.query("SELECT id, title_key FROM books"))
            titleOf[row.int_("id")] =
                numbered.try_emplace(row.string("title_key"), int64_t(numbered.size())).first->second;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The list's lines in plain SQL: the term's finished titles and the open loans counted by pupil
// through their indexes, the current pupils read and put in order.
// Each copy's title is known from the books read once (`titleOf`). The term ends now, so every open
// loan is one the list counts.
size_t plainSummaryList(SQLiteDatabase& db, const std::unordered_map<int64_t, int64_t>& titleOf,
                        const SummaryPeriod& period) {
    std::unordered_map<int64_t, std::pair<int64_t, int64_t>> counts;  // finished, out now
    std::unordered_set<uint64_t> finished;
    db.forEachRow(
        "SELECT student_id, book_id FROM loans INDEXED BY perf_loans_by_return WHERE returned_at BETWEEN ? AND ?",
        {SQLiteValue(period.from ? period.from->databaseValue() : std::numeric_limits<int64_t>::min()),
         SQLiteValue(period.to.databaseValue())},
        [&](const SQLiteDatabase::RowView& row) {
            auto title = titleOf.find(row.int_(1));
            if (title != titleOf.end() && finished.insert(uint64_t(row.int_(0)) << 32 | uint64_t(title->second)).second)
                ++counts[row.int_(0)].first;
        });
    // Left to itself the planner walks every loan in pupil order to spare the grouping a sort.
    db.forEachRow("SELECT student_id FROM loans INDEXED BY perf_open_loans WHERE returned_at IS NULL", {},
                  [&](const SQLiteDatabase::RowView& row) { ++counts[row.int_(0)].second; });
    struct Line {
        std::string group, name, email;
        bool optedOut;
        std::pair<int64_t, int64_t> counts;
    };
    std::vector<Line> lines;
    db.forEachRow(
        "SELECT s.id, CASE WHEN s.form != '' THEN s.form ELSE s.year_group END, "
        "TRIM(s.first_name || ' ' || s.last_name), s.parent_email, o.student_id IS NOT NULL "
        "FROM students s LEFT JOIN summary_optouts o ON o.student_id = s.id WHERE s.left_at IS NULL",
        {}, [&](const SQLiteDatabase::RowView& row) {
            auto found = counts.find(row.int_(0));
            lines.push_back({row.text(1), row.text(2), row.text(3), row.int_(4) != 0,
                             found == counts.end() ? std::pair<int64_t, int64_t>{} : found->second});
        });
    std::sort(lines.begin(), lines.end(),
              [](const Line& a, const Line& b) { return std::tie(a.group, a.name) < std::tie(b.group, b.name); });
    return lines.size();
}

void yearOrFormKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    f.model.summaryPeriod = ReportPeriod::term;
    f.model.loadReadingSummaries();
    ui::testing::TestWindow window(
        [&f] {
            return ui::AnyView(ui::VStack(ui::HorizontalAlignment::leading, 10,
                                          {ui::AnyView(desktop::ReadingSummaryPanel(f.model)),
                                           ui::AnyView(desktop::ReadingSummaryList(f.model))}));
        },
        {1200, 900});
    window.update();
    const SummaryPeriod period = SummaryPeriod::resolve({.period = ReportPeriod::term}, f.model.now());
    double ours = 0, model = 0, floor = 0;
    int typed = 0;
    for (auto _ : state) {
        const std::string group = typed++ % 2 == 0 ? " " : "";
        auto a = Clock::now();
        if (!window.replaceText("summaries.group", group)) throw std::runtime_error("no Year or form field");
        auto b = Clock::now();
        window.update();
        auto c = Clock::now();
        benchmark::DoNotOptimize(plainSummaryList(f.plain, f.titleOf, period));
        auto d = Clock::now();
        ours += std::chrono::duration<double>(c - a).count();
        model += std::chrono::duration<double>(b - a).count();
        floor += std::chrono::duration<double>(d - c).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["model_ms"] = model / n * 1e3;
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["ratio"] = ours / floor;
    state.counters["pupils"] = static_cast<double>(f.model.summaries.peek().size());
}

BENCHMARK(yearOrFormKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
