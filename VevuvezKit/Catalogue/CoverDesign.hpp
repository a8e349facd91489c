#pragma once

// The drawn cover of a book without a picture: a colour taken from its title and author, a
// spine-shaded gradient and the sizes of the title and author texts. A pure function of its
// inputs, so the desktop and the web pages draw the same cover for a book everywhere.

#include <array>
#include <string>

namespace vevuvez {

struct CoverDesign {
    struct Colour {
        double r = 0, g = 0, b = 0;  // each in 0...1
        friend bool operator==(const Colour&, const Colour&) = default;
    };
    struct Stop {
        double location;
        double shade;  // up to 1 darkens by multiplication, above 1 lightens towards white
    };
    struct Layout {
        double coverWidth = 0;
        double gutter = 0;     // the leading text inset
        double textWidth = 0;  // the width of the text column
        double titleSize = 0;
        double authorSize = 0;  // 0 without an author
        double authorHeight = 0;
    };

    static constexpr std::array<Stop, 7> spineStops{
        {{0, 0.74}, {0.03, 0.9}, {0.055, 1.35}, {0.085, 0.8}, {0.13, 0.93}, {0.28, 1}, {1, 1}}};

    std::string title;
    std::string author;
    Colour base;

    // The hue is the 64-bit FNV-1a hash of the lower-cased "title U+0001 author" modulo 360;
    // saturation 0.32, value 0.96.
    CoverDesign(std::string title, std::string author);

    // The base colour under one stop's shade.
    static Colour shaded(Colour base, double shade);

    // "linear-gradient(90deg,#rrggbb 0%,…,#rrggbb 100%)" over the seven spine stops.
    std::string cssBackground() const;

    // The text sizes are the largest (down to a floor) at which the word-wrapped texts fit their
    // parts of the cover, measured with per-character width estimates rather than a font, so
    // every platform and the browser agree.
    Layout layout(double width, double height) const;
};

}  // namespace vevuvez
