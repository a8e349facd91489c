// One frame of the mascot (the rig's rules, the draw list and the window's paint) for `celebrate`
// with its confetti, three mascots on screen, beside its floor: the same window painting the same
// pictures and rectangles from transforms worked out beforehand, so the ratio is what the rig and
// the draw list add to the paint. Counters: ours_us, floor_us and ratio.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "PairedTimings.hpp"
#include "Vevuvez/Mascot/MascotView.hpp"
#include "platform/ui/TestKit.hpp"

namespace {

using namespace vevuvez::desktop;

constexpr int mascots = 3;
constexpr double height = 200;

const std::filesystem::path pictures = std::filesystem::path(VV_SOURCE_DIR) / "VevuvezWebServer/Resources/Mascot";

void celebrateFrame(benchmark::State& state) {
    setenv("VV_UI_ANIMATIONS", "0", 1);  // the benchmark drives the time itself
    std::vector<std::shared_ptr<WibbetCanvas>> canvases;
    for (int i = 0; i < mascots; ++i) canvases.push_back(WibbetCanvas::make(pictures));
    ui::Size size{height * aspectRatio(WibbetPose::celebrate) * mascots, height};
    ui::testing::TestWindow ours(
        [&] {
            ui::Views row;
            for (auto& canvas : canvases) row.push_back(wibbetCanvasContent(canvas, WibbetPose::celebrate, height));
            return ui::AnyView(ui::HStack(ui::VerticalAlignment::center, 0, row));
        },
        size);
    ours.update();
    for (auto& canvas : canvases) canvas->render(1.6);  // the confetti falling
    auto fixed = std::make_shared<WibbetDrawList>(canvases[0]->drawList());
    ui::testing::TestWindow floor(
        [&] {
            ui::Views row;
            for (int i = 0; i < mascots; ++i)
                row.push_back(ui::Canvas([fixed](ui::GraphicsContext& g) {
                                  paintWibbet(g, *fixed);
                              }).frame(fixed->size.width, fixed->size.height));
            return ui::AnyView(ui::HStack(ui::VerticalAlignment::center, 0, row));
        },
        size);
    floor.update();
    double t = 1.6;
    vevuvez::bench::paired(
        state,
        [&] {
            t += 0.02;
            for (auto& canvas : canvases) canvas->render(t);
            benchmark::DoNotOptimize(ours.render());
        },
        [&] { benchmark::DoNotOptimize(floor.render()); });
}

}  // namespace

BENCHMARK(celebrateFrame)->Unit(benchmark::kMicrosecond);
