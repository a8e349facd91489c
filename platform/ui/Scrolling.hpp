#pragma once

// Moving a window's scroll views from outside the views, for whatever must point at a view.

#include "platform/ui/Application.hpp"

namespace ui {

// Scrolls the innermost scroll view of `window` whose content holds `area` (window coordinates)
// just far enough to show it, its top edge first when it is taller than the view; nothing when
// no scroll view holds it or it is already in view.
void scrollToShow(Window& window, Rect area);

}  // namespace ui
