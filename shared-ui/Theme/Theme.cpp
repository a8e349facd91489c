/*
 * Resolves the accent colour and builds the adaptive colours and fonts. The accent is the override
 * if set, else the provider's answer, else a fixed fallback; nothing of it is cached here. The
 * other colours are built once, and since each carries a light and a dark value they need no
 * rebuilding when the appearance changes.
 */
#include "shared-ui/Theme/Theme.hpp"

namespace toolkit {

using ui::Color;

ColourValue SystemAccent::platformValue() {
    // Two cases end in the fallback: no provider is installed, or the provider answers with an
    // empty optional.
    if (provider)
        if (auto c = provider()) return *c;
    return fallback();
}

ColourValue SystemAccent::value() { return override ? *override : platformValue(); }

void SystemAccent::observe(std::function<void()> callback) {
    // With no `onChange` installed the callback is dropped, so the hook has to be in place before
    // anyone registers.
    if (onChange) onChange(std::move(callback));
}

namespace {
Color pair(Color light, Color dark) { return Color::adaptive(light, dark); }
}  // namespace

// Function-local statics: made once on first use, safely even from two threads at once.
const Color& Theme::windowBackground() {
    static const Color c = pair(Color::grey(0.93), Color::grey(0.12));
    return c;
}
const Color& Theme::panelBackground() {
    static const Color c = pair(Color::grey(0.94), Color::grey(0.17));
    return c;
}
const Color& Theme::cardBackground() {
    static const Color c = pair(Color::grey(1.0), Color::grey(0.23));
    return c;
}
const Color& Theme::popupBackground() {
    static const Color c = pair(Color::grey(0.97), Color::grey(0.24));
    return c;
}
const Color& Theme::text() {
    static const Color c = pair(Color::grey(0.05), Color::grey(0.95));
    return c;
}
const Color& Theme::secondaryText() {
    static const Color c = pair(Color(0, 0, 0), Color::grey(0.66));
    return c;
}
const Color& Theme::hairline() {
    static const Color c = pair(Color(0, 0, 0, 0.1), Color(0, 0, 0, 0.5));
    return c;
}
const Color& Theme::red() {
    static const Color c = pair(Color(0.75, 0.12, 0.12), Color(1, 0.5, 0.5));
    return c;
}
const Color& Theme::orange() {
    static const Color c = pair(Color(0.64, 0.29, 0), Color(1, 0.573, 0.188));
    return c;
}
const Color& Theme::green() {
    static const Color c = pair(Color(0.05, 0.42, 0.12), Color(0.188, 0.819, 0.345));
    return c;
}
const Color& Theme::blue() {
    static const Color c = pair(Color(0, 0.33, 0.85), Color(0.45, 0.68, 1));
    return c;
}

const ui::Font& Theme::smallFont() {
    static const ui::Font f = ui::Font::system(11);
    return f;
}
const ui::Font& Theme::smallBoldFont() {
    static const ui::Font f = ui::Font::system(11, ui::Font::Weight::bold);
    return f;
}

Color Theme::accent() { return SystemAccent::value().color(); }

namespace {
// The layer's own check boxes, switches, segments and focus rings take the same accent.
const bool layerTakesTheAccent = [] {
    // A closure rather than a colour, so that the accent can be asked for again later; a colour
    // taken here would be fixed during static initialisation.
    ui::Color::setAccentSource([] { return Theme::accent(); });
    return true;
}();
}  // namespace
Color Theme::accentTint() { return accent().opacity(0.35); }
// The fallback accent has a luminance of about 0.13 + 0.23 + 0.05 = 0.41, below the limit of 0.6,
// so white goes on it.
Color Theme::onAccent() { return SystemAccent::value().isLight() ? Color(0, 0, 0) : Color(1, 1, 1); }

}  // namespace toolkit
