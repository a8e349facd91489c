#pragma once

// Reading colours off a rendered window in tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// The pixel of the area that differs most from `background`: a text's or a glyph's own colour,
// where antialiasing leaves only its edges between the two.
inline Pixel strongestColour(const Bitmap& b, Rect r, RGBA background) {
    auto channel = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    Pixel best{};
    int bestDistance = -1;
    for (int y = std::max(0, int(r.y)); y < std::min(b.height(), int(r.maxY())); ++y)
        for (int x = std::max(0, int(r.x)); x < std::min(b.width(), int(r.maxX())); ++x) {
            Pixel p = b.pixel(x, y);
            int d = std::abs(p.r - channel(background.r)) + std::abs(p.g - channel(background.g)) +
                    std::abs(p.b - channel(background.b));
            if (d > bestDistance) bestDistance = d, best = p;
        }
    return best;
}

// `top` laid over an opaque `under`, as the painter blends it.
inline RGBA over(RGBA top, RGBA under) {
    auto mix = [&](double t, double u) { return t * top.a + u * (1 - top.a); };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 1};
}

}  // namespace ui::testing
