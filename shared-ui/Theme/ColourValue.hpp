#pragma once

#include <cstddef>
#include <functional>

#include "platform/ui/Color.hpp"

namespace toolkit {

// A colour as the view system hands it back: four single-precision components.
struct ResolvedColour {
    float r = 0, g = 0, b = 0, a = 0;
    static ResolvedColour of(const ui::RGBA& c) { return {float(c.r), float(c.g), float(c.b), float(c.a)}; }
};

// A plain colour record, each component in 0...1.
struct ColourValue {
    double r = 0, g = 0, b = 0, a = 0;

    constexpr ColourValue() = default;
    constexpr ColourValue(double r, double g, double b, double a) : r(r), g(g), b(b), a(a) {}
    // Widens the view system's resolved colour to 64-bit components.
    explicit ColourValue(const ResolvedColour& resolved) : r(resolved.r), g(resolved.g), b(resolved.b), a(resolved.a) {}

    bool operator==(const ColourValue&) const = default;

    // Not adaptive: the same in both appearances.
    ui::Color color() const { return ui::Color(r, g, b, a); }
    // By luminance; opacity does not count.
    bool isLight() const { return luminance() > 0.6; }
    bool isVisible() const { return a > 0.001; }
    double luminance() const { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
    static ColourValue clear() { return {0, 0, 0, 0}; }
};

}  // namespace toolkit

template <>
struct std::hash<toolkit::ColourValue> {
    size_t operator()(const toolkit::ColourValue& c) const noexcept {
        // Adding 0.0 turns -0.0 into +0.0, so the two zeros, which compare equal, hash alike.
        auto h = [](double v) { return std::hash<double>{}(v + 0.0); };
        size_t seed = h(c.r);
        for (double v : {c.g, c.b, c.a}) seed ^= h(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
