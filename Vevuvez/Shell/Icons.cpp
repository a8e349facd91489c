/*
 * Draws the program's icons as vector strokes and builds the sidebar icons and toolbar buttons
 * from them. A symbol name is looked up to get a glyph code, the code selects a drawing function,
 * and that function draws through a Pen which maps a 16-unit grid onto the target box. Colours are
 * resolved inside the canvas callbacks, when the appearance is known. A name or code that is not
 * in the tables gives no icon, and the button then falls back to text.
 */
#include "Vevuvez/Shell/Icons.hpp"

#include <charconv>
#include <map>
#include <utility>

#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

namespace {

// Draws on a 16-unit grid scaled into the box.
struct Pen {
    // Held by reference, so a Pen may live only as long as the drawing call it was made for.
    ui::GraphicsContext& g;
    ui::Rect box;
    ui::Color colour;
    // The shorter side decides the scale, which keeps icons undistorted in a box that is not
    // square: 40 by 32 gives a unit of 2.
    double unit() const { return std::min(box.width, box.height) / 16; }
    // Centres the grid in the box before scaling. In a 40 by 32 box at the origin the grid is 32
    // wide, so 4 is left on either side and grid point (8, 8) lands on (20, 16).
    ui::Point at(double x, double y) const {
        double u = unit();
        return {box.x + (box.width - 16 * u) / 2 + x * u, box.y + (box.height - 16 * u) / 2 + y * u};
    }
    // The stroke grows with the icon. It is 1.3 grid units wide and centred on its path, so a line
    // at grid position 1 reaches out to 0.35 and still lies inside the box.
    double width() const { return 1.3 * unit(); }
    void line(double x1, double y1, double x2, double y2) {
        ui::Path p;
        p.moveTo(at(x1, y1)).lineTo(at(x2, y2));
        g.stroke(p, colour, width());
    }
    // Joins the points with straight segments in the order given; rounded shapes in the table are
    // approximated with a few such points. Closing adds the edge back to the first point, so that
    // point need not be repeated.
    void poly(std::initializer_list<std::pair<double, double>> points, bool closed = false, bool filled = false) {
        ui::Path p;
        bool first = true;
        for (auto [x, y] : points) {
            if (first)
                p.moveTo(at(x, y));
            else
                p.lineTo(at(x, y));
            first = false;
        }
        if (closed) p.close();
        if (filled)
            g.fill(p, colour);
        else
            g.stroke(p, colour, width());
    }
    // Takes a position and size in grid units. Only the position gets the centring offset; width
    // and height are just scaled.
    ui::Rect rect(double x, double y, double w, double h) const {
        ui::Point o = at(x, y);
        return {o.x, o.y, w * unit(), h * unit()};
    }
    // The radius is in grid units like the other arguments, so corners keep their proportion at
    // any size.
    void frame(double x, double y, double w, double h, double radius = 1) {
        ui::Path p;
        p.addRoundedRect(rect(x, y, w, h), radius * unit());
        g.stroke(p, colour, width());
    }
    // Given by centre and radius but added as an ellipse in its bounding box: centre (8, 8) with
    // radius 7 becomes the square from 1 to 15.
    void circle(double cx, double cy, double r, bool filled = false) {
        ui::Path p;
        p.addEllipse(rect(cx - r, cy - r, 2 * r, 2 * r));
        if (filled)
            g.fill(p, colour);
        else
            g.stroke(p, colour, width());
    }
    // The radius r reaches from the centre to the five outer tips.
    void star(double cx, double cy, double r, bool filled) {
        ui::Path p;
        // Unit offsets from the centre, clockwise from the top tip, with y growing downwards. Even
        // entries are tips at distance 1 and odd ones are the notches at about 0.382, so the order
        // must alternate for the outline to be a star.
        static const double xs[10] = {0, 0.2245, 0.9511, 0.3633, 0.5878, 0, -0.5878, -0.3633, -0.9511, -0.2245};
        static const double ys[10] = {-1, -0.309, -0.309, 0.118, 0.809, 0.382, 0.809, 0.118, -0.309, -0.309};
        for (int i = 0; i < 10; ++i) {
            ui::Point pt = at(cx + xs[i] * r, cy + ys[i] * r);
            if (i == 0)
                p.moveTo(pt);
            else
                p.lineTo(pt);
        }
        p.close();
        if (filled)
            g.fill(p, colour);
        else
            g.stroke(p, colour, width());
    }
};

using Drawing = void (*)(Pen&);

// The table is built on the first call and shared afterwards. Its lambdas capture nothing, which
// is what lets them be stored as plain function pointers; whatever a drawing needs has to come
// through the Pen.
const std::map<char32_t, Drawing>& drawings() {
    static const std::map<char32_t, Drawing> table = {
        // a scanner's frame around bars
        {0xE8FE,
         [](Pen& p) {
             p.poly({{1, 5}, {1, 1}, {5, 1}});
             p.poly({{11, 1}, {15, 1}, {15, 5}});
             p.poly({{15, 11}, {15, 15}, {11, 15}});
             p.poly({{5, 15}, {1, 15}, {1, 11}});
             // The bars are unevenly spaced on purpose of looking like a barcode, and they stay
             // within the four corner marks.
             for (double x : {5.0, 7.0, 10.0, 11.5}) p.line(x, 5, x, 11);
         }},
        // books on a shelf
        {0xE8F1,
         [](Pen& p) {
             p.frame(2, 2, 3, 12, 0.5);
             p.frame(6, 4, 3, 10, 0.5);
             p.poly({{10.5, 5}, {13, 4.3}, {15, 13.3}, {12.5, 14}}, true);
         }},
        // two people
        {0xE716,
         [](Pen& p) {
             p.circle(6, 5, 2.5);
             p.poly({{1, 14}, {1.5, 10.5}, {6, 9}, {10.5, 10.5}, {11, 14}});
             p.circle(11.5, 4.5, 2);
             p.poly({{12, 8.5}, {14.5, 9.5}, {15, 13}});
         }},
        // two arrows passing each other (shared by two names)
        {0xE8AB,
         [](Pen& p) {
             p.line(2, 5, 14, 5);
             p.poly({{11, 2}, {14, 5}, {11, 8}});
             p.line(14, 11, 2, 11);
             p.poly({{5, 8}, {2, 11}, {5, 14}});
         }},
        // a bookmark ribbon
        {0xE7C1,
         [](Pen& p) {
             p.poly({{4, 1}, {12, 1}, {12, 15}, {8, 11}, {4, 15}}, true);
         }},
        // a coin
        {0xE8EF,
         [](Pen& p) {
             p.circle(8, 8, 7);
             // One open stroke makes the hook, stem and foot of a pound sign; the line after it
             // adds the crossbar.
             p.poly({{10.5, 5}, {9, 4}, {7.5, 4.5}, {7, 6}, {7, 11.5}, {5, 12}, {11, 12}});
             p.line(5.5, 8, 9.5, 8);
         }},
        // a bar chart
        {0xE9F9,
         [](Pen& p) {
             p.line(1, 15, 15, 15);
             // The three bars differ in height but all end at 14, as in 9 + 5, 3 + 11 and 6 + 8,
             // one unit above the base line at 15.
             p.frame(2.5, 9, 2.5, 5, 0.3);
             p.frame(6.75, 3, 2.5, 11, 0.3);
             p.frame(11, 6, 2.5, 8, 0.3);
         }},
        // a bell
        {0xEA8F,
         [](Pen& p) {
             p.poly({{2, 12}, {3.5, 10}, {3.5, 6}, {5, 3}, {8, 2}, {11, 3}, {12.5, 6}, {12.5, 10}, {14, 12}}, true);
             p.poly({{6.5, 13.5}, {8, 15}, {9.5, 13.5}});
         }},
        // a price tag
        {0xE8A1,
         [](Pen& p) {
             p.poly({{1, 2}, {1, 7}, {9, 15}, {15, 9}, {7, 1}, {2, 1}}, true);
             p.circle(4.5, 4.5, 1);
         }},
        // a cog
        {0xE713,
         [](Pen& p) {
             p.circle(8, 8, 2.5);
             // The teeth start where this ring runs: 8 - 5.5 is 2.5, the inner end of the straight
             // ones. The diagonal ones use 4.1 because that point is also about 5.5 from the
             // centre.
             p.circle(8, 8, 5.5);
             p.line(8, 0.8, 8, 2.5);
             p.line(8, 13.5, 8, 15.2);
             p.line(0.8, 8, 2.5, 8);
             p.line(13.5, 8, 15.2, 8);
             p.line(2.9, 2.9, 4.1, 4.1);
             p.line(11.9, 11.9, 13.1, 13.1);
             p.line(2.9, 13.1, 4.1, 11.9);
             p.line(11.9, 4.1, 13.1, 2.9);
         }},
        // a list in a frame
        {0xE8FD,
         [](Pen& p) {
             p.frame(1, 2, 14, 12);
             for (double y : {5.5, 8.0, 10.5}) {
                 p.circle(4, y, 0.5, true);
                 p.line(6, y, 12.5, y);
             }
         }},
        // a shield with a lock
        {0xE72E,
         [](Pen& p) {
             p.poly({{8, 1}, {14, 3}, {14, 8}, {8, 15}, {2, 8}, {2, 3}}, true);
             p.frame(5.5, 7.5, 5, 4, 0.5);
             p.poly({{6.5, 7.5}, {6.5, 5.5}, {8, 4.5}, {9.5, 5.5}, {9.5, 7.5}});
         }},
        // two arrows chasing round
        {0xE895,
         [](Pen& p) {
             // The second arc and arrowhead are the first pair turned by half a circle, each (x,
             // y) becoming (16 - x, 16 - y). A change to one half needs the same change in the
             // other.
             p.poly({{2, 7}, {3.5, 3.5}, {8, 2}, {12.5, 3.5}, {14, 6}});
             p.poly({{14, 2.5}, {14, 6}, {10.5, 6}});
             p.poly({{14, 9}, {12.5, 12.5}, {8, 14}, {3.5, 12.5}, {2, 10}});
             p.poly({{2, 13.5}, {2, 10}, {5.5, 10}});
         }},
        // a mortarboard
        {0xE77B,
         [](Pen& p) {
             p.poly({{1, 6}, {8, 3}, {15, 6}, {8, 9}}, true);
             p.poly({{4, 7.5}, {4, 11.5}, {8, 13}, {12, 11.5}, {12, 7.5}});
             p.line(15, 6, 15, 11);
         }},
        // two buildings
        {0xE80F,
         [](Pen& p) {
             p.frame(1, 5, 6, 10, 0.3);
             p.frame(8, 1, 7, 14, 0.3);
             for (double y : {4.0, 7.0, 10.0}) p.line(10, y, 13, y);
             for (double y : {8.0, 11.0}) p.line(3, y, 5, y);
         }},
        // an arrow into a tray
        {0xE896,
         [](Pen& p) {
             p.line(8, 1, 8, 10);
             p.poly({{4.5, 6.5}, {8, 10}, {11.5, 6.5}});
             p.poly({{1, 10}, {1, 15}, {15, 15}, {15, 10}});
         }},
        // a calendar with a clock
        {0xE787,
         [](Pen& p) {
             // The outline is left open at the lower right, from (13, 7) round to (9, 13), to make
             // room for the clock, which covers 8.5 to 15.5 both ways.
             p.poly({{9, 13}, {1, 13}, {1, 2}, {13, 2}, {13, 7}});
             p.line(1, 5, 13, 5);
             p.line(4, 1, 4, 3);
             p.line(10, 1, 10, 3);
             p.circle(12, 12, 3.5);
             p.poly({{12, 10}, {12, 12}, {13.5, 12}});
         }},
        // a person with a key
        {0xE8D7,
         [](Pen& p) {
             p.circle(6, 4.5, 2.5);
             p.poly({{1, 14}, {1.5, 10}, {6, 8.5}, {8.5, 9}});
             p.circle(11, 11, 1.8);
             p.line(12.3, 12.3, 15, 15);
             p.line(14, 14, 13, 15);
         }},
        // an envelope
        {0xE715,
         [](Pen& p) {
             p.frame(1, 3, 14, 10, 0.5);
             p.poly({{1.5, 3.5}, {8, 9}, {14.5, 3.5}});
         }},
        // stacked cards
        {0xE8C8,
         [](Pen& p) {
             p.frame(1, 5, 14, 10);
             p.line(3, 3, 13, 3);
             p.line(5, 1, 11, 1);
         }},
        // ticks beside lines
        {0xE73A,
         [](Pen& p) {
             for (double y : {3.0, 8.0, 13.0}) {
                 // The tick is placed relative to its row: for y = 3 it runs from (1, 3) down to
                 // (2.5, 4.5) and up to (5, 1.5).
                 p.poly({{1, y}, {2.5, y + 1.5}, {5, y - 1.5}});
                 p.line(7, y, 15, y);
             }
         }},
        // a plus
        {0xE710,
         [](Pen& p) {
             p.line(8, 1, 8, 15);
             p.line(1, 8, 15, 8);
         }},
        // a star outline (shared by the settings tab and the record toolbar)
        {0xE734, [](Pen& p) { p.star(8, 8.6, 7.2, false); }},
        // a filled star
        {0xE735, [](Pen& p) { p.star(8, 8.6, 7.2, true); }},
        // a printer (the settings tab's)
        {0xE8A5,
         [](Pen& p) {
             p.frame(4, 1, 8, 4, 0.3);
             p.frame(1, 5, 14, 6, 0.8);
             p.frame(4, 9, 8, 6, 0.3);
         }},
        // a printer (the record toolbar's)
        {0xE749,
         [](Pen& p) {
             p.poly({{4, 5}, {4, 1}, {12, 1}, {12, 5}});
             p.frame(1, 5, 14, 7, 0.8);
             p.frame(4, 10, 8, 5, 0.3);
             p.circle(12.5, 7.5, 0.5, true);
         }},
        // a loudspeaker with two waves
        {0xE767,
         [](Pen& p) {
             p.poly({{1, 6}, {4, 6}, {8, 2.5}, {8, 13.5}, {4, 10}, {1, 10}}, true);
             p.poly({{10.5, 6}, {11.3, 8}, {10.5, 10}});
             p.poly({{12.5, 3.5}, {14.3, 8}, {12.5, 12.5}});
         }},
        // a drive
        {0xE74E,
         [](Pen& p) {
             p.frame(1, 4, 14, 8, 1);
             p.line(1, 9, 15, 9);
             p.circle(12.5, 10.5, 0.5, true);
         }},
        // a diskette, the save symbol: the corner cut at the top right, the shutter at the top
        // and the label below
        {0xE792,
         [](Pen& p) {
             p.poly({{1.5, 1.5}, {11.5, 1.5}, {14.5, 4.5}, {14.5, 14.5}, {1.5, 14.5}}, true);
             p.poly({{4.5, 1.5}, {4.5, 5.5}, {10.5, 5.5}, {10.5, 1.5}});
             p.line(8.5, 2.8, 8.5, 4.2);
             p.frame(4, 9, 8, 5.5, 0.5);
         }},
        // a bin
        {0xE74D,
         [](Pen& p) {
             p.line(1.5, 3.5, 14.5, 3.5);
             p.poly({{6, 3.5}, {6, 1.5}, {10, 1.5}, {10, 3.5}});
             p.poly({{3, 3.5}, {4, 15}, {12, 15}, {13, 3.5}});
             p.line(6.5, 6.5, 6.5, 12);
             p.line(9.5, 6.5, 9.5, 12);
         }},
    };
    return table;
}

}  // namespace

// Names must match exactly, case included. An unknown one gives nullopt, so the caller can tell it
// from a real code.
std::optional<char32_t> glyphNamed(const std::map<std::string, char32_t>& table, const std::string& symbol) {
    auto it = table.find(symbol);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<char32_t> symbolGlyph(const std::string& symbol) {
    // Two names may share a code, as both arrow names with 0xE8AB do. A code added here also needs
    // an entry in drawings(), or the icon's place stays blank.
    static const std::map<std::string, char32_t> table = {
        {"barcode.viewfinder", 0xE8FE},
        {"books.vertical", 0xE8F1},
        {"person.2", 0xE716},
        {"arrow.up.right.square", 0xE8AB},
        {"bookmark", 0xE7C1},
        {"sterlingsign.circle", 0xE8EF},
        {"chart.bar", 0xE9F9},
        {"bell", 0xEA8F},
        {"tag", 0xE8A1},
        {"gearshape", 0xE713},
        {"arrow.left.arrow.right", 0xE8AB},
        {"list.bullet.rectangle", 0xE8FD},
        {"lock.shield", 0xE72E},
        {"arrow.triangle.2.circlepath", 0xE895},
        {"graduationcap", 0xE77B},
        {"building.2", 0xE80F},
        {"square.and.arrow.down", 0xE896},
        {"calendar.badge.clock", 0xE787},
        {"person.badge.key", 0xE8D7},
        {"envelope", 0xE715},
        {"rectangle.stack", 0xE8C8},
        {"checklist", 0xE73A},
        {"text.badge.plus", 0xE710},
        {"star.circle", 0xE734},
        {"printer", 0xE8A5},
        {"speaker.wave.2", 0xE767},
        {"externaldrive", 0xE74E},
    };
    return glyphNamed(table, symbol);
}

bool hasGlyphDrawing(char32_t glyph) { return drawings().contains(glyph); }

// An unknown glyph draws nothing and reports nothing; a caller that wants a substitute asks
// hasGlyphDrawing first, as GlyphButton does.
void drawGlyph(char32_t glyph, ui::GraphicsContext& g, ui::Rect box, ui::RGBA colour) {
    auto it = drawings().find(glyph);
    if (it == drawings().end()) return;
    Pen pen{g, box, ui::Color(colour)};
    it->second(pen);
}

// The fields are copied into locals so that the canvas callback does not depend on this view when
// it draws later. The canvas is 4 larger than the icon, which leaves 2 on each side for a size of
// 15 in a frame of 19.
ui::AnyView GlyphView::body() const {
    char32_t drawn = glyph;
    double side = size;
    ui::Color c = colour;
    ui::AnyView view =
        ui::Canvas([drawn, side, c](ui::GraphicsContext& g) {
            ui::Size s = g.size();
            // Resolving the colour here and not in the body lets the icon follow the appearance it
            // is being drawn in.
            drawGlyph(drawn, g, {(s.width - side) / 2, (s.height - side) / 2, side, side}, c.resolved(g.appearance()));
        }).frame(size + 4, size + 4);
    return help ? view.help(*help) : view;
}

// No value, rather than an empty view, is returned for an unknown symbol, so the caller can choose
// what to show instead.
std::optional<ui::AnyView> sidebarGlyph(const std::string& symbol, bool selected) {
    auto glyph = symbolGlyph(symbol);
    if (!glyph) return std::nullopt;
    ui::Color colour = selected ? toolkit::Theme::onAccent() : toolkit::Theme::secondaryText();
    return GlyphView(*glyph, 15, colour).frame(20, 20).padding(ui::Edges::top, 4);
}

namespace {
// Gives the shortest text that reads back as the same double, so different values never share a
// text. to_chars writes no terminating zero, which is why the string is cut at end.
std::string shortest(double v) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return error == std::errc() ? std::string(buffer, end) : std::to_string(v);
}
}  // namespace

// The key holds all that the palette depends on. White at half opacity in a dark appearance gives
// "true|1|1|1|0.5"; the bars keep neighbouring numbers from running together.
std::string glyphButtonKey(ui::RGBA colour, bool dark) {
    return std::string(dark ? "true" : "false") + "|" + shortest(colour.r) + "|" + shortest(colour.g) + "|" +
           shortest(colour.b) + "|" + shortest(colour.a);
}

// Remembers one set of colours, the last one asked for. The result refers to the palette's own
// member, so a later call with another colour or appearance overwrites what an earlier reference
// shows.
const GlyphButtonColours& GlyphButtonPalette::colours(ui::RGBA colour, bool dark) {
    std::string key = glyphButtonKey(colour, dark);
    if (key == current.key) return current;
    // Counts the real rebuilds only; a call answered from the kept set returns before this.
    ++rebuilds;
    current.key = std::move(key);
    current.background = {0, 0, 0, 0};
    // The tint is white on dark and black on light, at low opacity, so the surface beneath still
    // shows through.
    current.hover = dark ? ui::RGBA{1, 1, 1, 0.10} : ui::RGBA{0, 0, 0, 0.07};
    current.pressed = dark ? ui::RGBA{1, 1, 1, 0.16} : ui::RGBA{0, 0, 0, 0.12};
    current.foreground = colour;
    return current;
}

ui::AnyView GlyphButton::body() const {
    // Hover and palette live in local state, since a GlyphButton has no lasting storage for them
    // itself. The hover handler sets the flag and the background reads it.
    auto hovered = ui::localState(false, "hovered");
    auto palette = ui::localState(std::make_shared<GlyphButtonPalette>(), "palette");
    bool isHovered = hovered.get();
    // The canvas callback holds a share of the palette, so the palette lasts as long as something
    // can still draw with it.
    std::shared_ptr<GlyphButtonPalette> kept = palette.get();
    ui::Color c = colour;
    ui::AnyView fill = ui::Canvas([c, kept, isHovered](ui::GraphicsContext& g) {
        ui::Appearance appearance = g.appearance();
        // The appearance counts as dark where the theme's text is light.
        bool dark = toolkit::Theme::text().resolved(appearance).r > 0.5;
        const GlyphButtonColours& colours = kept->colours(c.resolved(appearance), dark);
        ui::Size s = g.size();
        if (isHovered) g.fillRect({0, 0, s.width, s.height}, ui::Color(colours.hover));
    });
    ui::AnyView face;
    // Both tests are needed: there may be no glyph at all, or one without a drawing, and either
    // case shows the fallback text.
    if (glyph && hasGlyphDrawing(*glyph)) {
        char32_t drawn = *glyph;
        face = ui::Canvas([drawn, c](ui::GraphicsContext& g) {
            ui::Size s = g.size();
            // The icon keeps its size of 16 and is centred in whatever space the canvas gets.
            drawGlyph(drawn, g, {(s.width - 16) / 2, (s.height - 16) / 2, 16, 16}, c.resolved(g.appearance()));
        });
    } else {
        face = ui::Text(fallback).foregroundColor(c);
    }
    // The whole 40 by 32 frame takes hover and clicks, not just the icon. Without a name the help
    // text becomes the label and the hint is left out, so a screen reader is not given the same
    // words twice.
    return face.frame(40, 32)
        .background(fill)
        .onHover([hovered](bool on) { hovered.set(on); })
        .onTapGesture(action)
        .help(help)
        .accessibility({.label = name.empty() ? help : name,
                        .hint = name.empty() ? std::nullopt : std::optional<std::string>(help),
                        .isButton = true,
                        .role = ui::Accessibility::Role::button});
}

}  // namespace vevuvez::desktop
