#pragma once

// Reading colours off a rendered window in tests.

#include <algorithm>
#include <cstdint>
#include <map>

#include "platform/ui/Geometry.hpp"
#include "platform/ui/Image.hpp"

namespace ui::testing {

// The colour most pixels of the area have, as drawn: a fill shows through its text and corners.
inline Pixel dominantColour(const Bitmap& b, Rect r) {
    std::map<uint32_t, int> counts;
    for (int y = std::max(0, int(r.y)); y < std::min(b.height(), int(r.maxY())); ++y)
        for (int x = std::max(0, int(r.x)); x < std::min(b.width(), int(r.maxX())); ++x) {
            Pixel p = b.pixel(x, y);
            ++counts[uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b];
        }
    auto most = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& c) { return a.second < c.second; });
    if (most == counts.end()) return {};
    return {uint8_t(most->first >> 16), uint8_t(most->first >> 8), uint8_t(most->first), 255};
}

}  // namespace ui::testing
