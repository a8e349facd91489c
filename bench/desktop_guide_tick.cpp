// The guide runner's 200 ms tick with 54 target ids registered (one mark each, a second under
// every sixth id, over the two windows' hosts), the step pointing at the last id, beside the floor
// of the same lookups done bare: one map search, the walk of that id's list and the rectangle's
// arithmetic. Counters: ns per tick for ours and the floor, ratio = ours / floor.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Vevuvez/Guides/GuideElements.hpp"
#include "Vevuvez/Guides/GuideRunner.hpp"

namespace {

using namespace vevuvez::desktop;
using Clock = std::chrono::steady_clock;

constexpr int targetCount = 54;
constexpr int ticks = 20000;

struct Fixture {
    int mainWindow = 0, settingsWindow = 0;
    std::vector<std::shared_ptr<GuideElement>> kept;
    std::string lastID;

    Fixture() {
        auto host = [&](const char* key, const void* window) {
            auto e = std::make_shared<GuideElement>(GuideElement{window, ui::Rect{0, 0, 1100, 720}, {}, {}, {}});
            kept.push_back(e);
            GuideElements::registerHost(e, key);
        };
        host("main", &mainWindow);
        host("settings", &settingsWindow);
        for (int i = 0; i < targetCount; ++i) {
            std::string id = "area" + std::to_string(i) + ".control";
            for (int copy = 0; copy < (i % 6 == 0 ? 2 : 1); ++copy) {
                const void* window = (i + copy) % 2 ? &settingsWindow : &mainWindow;
                auto e = std::make_shared<GuideElement>(
                    GuideElement{window, ui::Rect{10.0 + i, 20.0 + 10 * i, 120, 24}, {}, {}, {}});
                kept.push_back(e);
                GuideElements::registerTarget(e, id);
            }
            lastID = id;
        }
    }
};

// The same work with nothing around it.
struct Floor {
    std::map<std::string, std::vector<std::weak_ptr<GuideElement>>> targets;
    std::shared_ptr<GuideElement> host;
    GuideRect published;

    double tick(const std::string& id) {
        auto it = targets.find(id);
        for (const auto& weak : it->second) {
            auto m = weak.lock();
            if (!m || !m->frame || m->frame->width <= 1) continue;
            const ui::Rect& h = *host->frame;
            GuideRect r{m->frame->x - h.x, m->frame->y - h.y, m->frame->width, m->frame->height};
            if (!(published == r)) published = r;
            return r.x;
        }
        return 0;
    }
};

void BM_GuideTick(benchmark::State& state) {
    Fixture f;
    GuideRunner runner;
    runner.start(toolkit::Guide{
        "bench", "Bench", [&f] { return std::vector<toolkit::GuideStep>{toolkit::GuideStep("Here.", f.lastID)}; }});
    Floor floor;
    floor.targets = GuideElements::targets();
    floor.host = GuideElements::hosts()["main"].lock();
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < ticks; ++i) runner.tick();
        auto t1 = Clock::now();
        double sink = 0;
        for (int i = 0; i < ticks; ++i) sink += floor.tick(f.lastID);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(sink);
        double ours = std::chrono::duration<double, std::nano>(t1 - t0).count() / ticks;
        double bare = std::chrono::duration<double, std::nano>(t2 - t1).count() / ticks;
        state.counters["ns_ours"] = ours;
        state.counters["ns_floor"] = bare;
        state.counters["ratio"] = ours / bare;
    }
    runner.stop();
}
BENCHMARK(BM_GuideTick)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
