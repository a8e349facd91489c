#pragma once

// The desktop's own icon set: one small vector drawing per glyph, the symbol names that the
// sidebar, the settings tabs and the record toolbar use for them, and the flat icon button.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Canvas.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

// A symbol's glyph in a table of names.
std::optional<char32_t> glyphNamed(const std::map<std::string, char32_t>& table, const std::string& symbol);
// The glyph of a sidebar or settings-tab symbol name; none for a name outside the table.
std::optional<char32_t> symbolGlyph(const std::string& symbol);
// Whether the icon set has a drawing for this glyph.
bool hasGlyphDrawing(char32_t glyph);
// Draws the glyph into `box` (a square works best) in `colour`; nothing for a glyph without a drawing.
void drawGlyph(char32_t glyph, ui::GraphicsContext& g, ui::Rect box, ui::RGBA colour);

// A glyph drawn at `size` points in a square of size + 4, hidden from screen readers.
struct GlyphView : ui::View<GlyphView> {
    char32_t glyph;
    double size;
    ui::Color colour;
    std::optional<std::string> help;
    GlyphView(char32_t glyph, double size, ui::Color colour, std::optional<std::string> help = std::nullopt)
        : glyph(glyph), size(size), colour(colour), help(std::move(help)) {}
    ui::AnyView body() const;
};

// The icon of a sidebar row or settings tab; none when the symbol has no glyph, so the caller
// keeps the toolkit's own icon.
std::optional<ui::AnyView> sidebarGlyph(const std::string& symbol, bool selected);

// The fills of an icon button for one colour and appearance. `key` tells them apart.
struct GlyphButtonColours {
    std::string key;
    ui::RGBA background, hover, pressed, foreground;
};
std::string glyphButtonKey(ui::RGBA colour, bool dark);
// The colours last worked out for one button, made again only when the key changes.
struct GlyphButtonPalette {
    GlyphButtonColours current;
    int rebuilds = 0;
    const GlyphButtonColours& colours(ui::RGBA colour, bool dark);
};

// A flat 40 × 32 button showing a glyph (or `fallback` when the glyph has no drawing), with the
// theme's hover and pressed fills; `help` is its hover help, and its screen-reader name unless it
// has a `name` (then the help is its description).
struct GlyphButton : ui::View<GlyphButton> {
    std::optional<char32_t> glyph;
    std::string fallback;
    std::string help;
    ui::Color colour;
    std::function<void()> action;
    std::string name;
    GlyphButton(std::optional<char32_t> glyph, std::string fallback, std::string help, ui::Color colour,
                std::function<void()> action)
        : glyph(glyph),
          fallback(std::move(fallback)),
          help(std::move(help)),
          colour(colour),
          action(std::move(action)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
