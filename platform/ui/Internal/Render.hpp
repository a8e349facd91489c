#pragma once

#include <QPainter>

#include "platform/ui/Internal/Element.hpp"

namespace ui::detail {

struct PaintState {
    Appearance appearance = Appearance::light;
    bool animating = false;  // set when something drawn wants the next frame
};

void paintElement(QPainter& painter, const Element& e, PaintState& state);

}  // namespace ui::detail
