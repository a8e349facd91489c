// The year-end rollover's plan, preview and confirmation steps against the real standalone server
// on a generated school (1,500 students in seven year groups and their forms; VV_BENCH_LOANS
// loans, 150,000 by default), each a POST on one kept-alive connection carrying the plan as the
// browser sends it back. Beside each, its floor: the same store work (the suggestion and the
// preview of the plan) on a store of the bench's own over the same file, with no
// HTTP and no page. Counters: step and floor p50/p99 in ms, their ratio at the median, and the
// page's size. --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <regex>

#include "LibraryGenerator.hpp"
#include "PageTimings.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "WebConnection.hpp"
#include "WebServerProcess.hpp"

namespace {

using namespace vevuvez;
using bench::Answer;
using bench::Connection;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int rounds = 10;

bench::ServedLibrary& fixture() {
    static bench::ServedLibrary made("yearend");
    return made;
}

using bench::millisecondsSince;
using bench::percentile;

std::string unescaped(std::string text) {
    for (auto [from, to] : {std::pair{"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        text = std::regex_replace(text, std::regex(from), to);
    return text;
}

// The body a browser posts from the page's form: every named input but unticked checkboxes.
std::string postedForm(const std::string& page) {
    std::string body;
    std::regex input("<input ([^>]*)>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), input); it != std::sregex_iterator(); ++it) {
        std::string attributes = (*it)[1];
        std::smatch name, value;
        if (!std::regex_search(attributes, name, std::regex("name=\"([^\"]*)\""))) continue;
        if (attributes.find("type=\"checkbox\"") != std::string::npos &&
            attributes.find(" checked") == std::string::npos)
            continue;
        std::regex_search(attributes, value, std::regex("value=\"([^\"]*)\""));
        body += (body.empty() ? "" : "&") + bench::formValue(unescaped(name[1])) + "=" +
                bench::formValue(unescaped(value[1]));
    }
    return body;
}

// The plan form as the plan page draws it, with the session's form token.
std::string planForm(Connection& c, const std::string& token) {
    return postedForm(c.send("POST", "/settings/yearend/plan", "_csrf=" + token).body);
}

void step(benchmark::State& state, const std::string& path, bool withPlan, size_t (*floorWork)(LibraryStore&)) {
    auto& f = fixture();
    Connection page(f.port());
    std::smatch m;
    std::string start = page.send("GET", "/settings/yearend").body;
    if (!std::regex_search(start, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\""))) {
        state.SkipWithError("no form token");
        return;
    }
    std::string token = m[1];
    std::string body = withPlan ? planForm(page, token) : "_csrf=" + token;
    LibraryStore store(f.library.path.string(), f.library.key);
    std::vector<double> timed, floor;
    int64_t failures = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            auto began = Clock::now();
            Answer shown = page.send("POST", path, body);
            timed.push_back(millisecondsSince(began));
            if (shown.status != 200) ++failures;
            bytes = shown.body.size();

            began = Clock::now();
            if (floorWork(store) == 0) ++failures;
            floor.push_back(millisecondsSince(began));
        }
    }
    state.counters["step_p50_ms"] = percentile(timed, 0.5);
    state.counters["step_p99_ms"] = percentile(timed, 0.99);
    state.counters["floor_p50_ms"] = percentile(floor, 0.5);
    state.counters["floor_p99_ms"] = percentile(floor, 0.99);
    state.counters["ratio_p50"] = percentile(timed, 0.5) / std::max(percentile(floor, 0.5), 1e-9);
    state.counters["page_kB"] = double(bytes) / 1000;
    bench::countFailures(state, failures);
}

size_t suggestionAndPreview(LibraryStore& store) {
    return store.previewRollover(store.suggestRollover()).changes.size();
}

void BM_PlanStep(benchmark::State& state) { step(state, "/settings/yearend/plan", false, suggestionAndPreview); }
void BM_PreviewStep(benchmark::State& state) { step(state, "/settings/yearend/preview", true, suggestionAndPreview); }
void BM_ConfirmStep(benchmark::State& state) { step(state, "/settings/yearend/confirm", true, suggestionAndPreview); }
BENCHMARK(BM_PlanStep)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PreviewStep)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ConfirmStep)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
