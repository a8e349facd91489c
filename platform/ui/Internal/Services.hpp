#pragma once

// What the layer's own controls ask of the window they are shown in, during event handling.

#include <functional>
#include <vector>

#include "platform/ui/Geometry.hpp"
#include "platform/ui/Menu.hpp"

namespace ui::detail {

// Opens `items` as a menu under `anchor` (window coordinates) of the window handling the event.
void showMenu(const std::vector<MenuItem>& items, Rect anchor);
// Seconds by the application's clock, for animations.
double animationTime();

}  // namespace ui::detail
