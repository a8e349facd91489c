#pragma once

#include <QPainter>

#include <optional>

#include "platform/ui/Internal/Element.hpp"

namespace ui::detail {

struct PaintState {
    Appearance appearance = Appearance::light;
    bool animating = false;  // set when something drawn wants the next frame
    // What clips and scroll views leave visible, in window coordinates: texts, shapes and
    // pictures far outside it are not drawn.
    std::optional<Rect> visible;
    // The layer above the platform's fields: only what is raised is drawn there, and only there.
    bool raisedLayer = false;
};

void paintElement(QPainter& painter, const Element& e, PaintState& state);

}  // namespace ui::detail
