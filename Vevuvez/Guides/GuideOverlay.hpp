#pragma once

// What a guide-capable window lays over its content: its host, and while the runner's card is in
// this window the dim layer with a hole over the target, the ring along the hole and the step card.
// `GuideMark` is what the toolkit's `guideTarget` lays over a marked view.

#include <array>
#include <optional>
#include <string>

#include "Vevuvez/Guides/GuideRunner.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

// The cutout grown by 6 units on every side, clipped to the host.
struct GuideHole {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const GuideHole&) const = default;
};

GuideHole guideHole(const GuideRect& cutout, double hostWidth, double hostHeight);
// The four dim bands around the hole: top, bottom, left, right.
std::array<ui::Rect, 4> guideDimBands(const GuideHole& hole, double hostWidth, double hostHeight);
// The four 3-unit accent bars along the inside of the hole: top, bottom, left, right.
std::array<ui::Rect, 4> guideRingBars(const GuideHole& hole);
// The card moves to the top when the target's bottom edge is less than 190 units above the host's.
bool guideCardAtTop(const std::optional<GuideRect>& cutout, double hostHeight);

struct GuideMark {
    std::string id;
    explicit GuideMark(std::string id) : id(std::move(id)) {}
    ui::AnyView body() const;
};

struct GuideHostMark {
    std::string key;
    explicit GuideHostMark(std::string key) : key(std::move(key)) {}
    ui::AnyView body() const;
};

struct GuideOverlayHost {
    std::string key;
    explicit GuideOverlayHost(std::string key) : key(std::move(key)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
