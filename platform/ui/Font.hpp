#pragma once

#include <string>

namespace ui {

// The system font (DejaVu Sans, with fontconfig's fallbacks for other scripts) at a size in points.
struct Font {
    enum class Weight { regular, medium, semibold, bold };
    double size = 13;
    Weight weight = Weight::regular;
    bool monospaced = false;
    bool operator==(const Font&) const = default;

    static Font system(double size, Weight weight = Weight::regular) { return Font{size, weight, false}; }
    static Font body() { return system(13); }
    Font withWeight(Weight w) const {
        Font f = *this;
        f.weight = w;
        return f;
    }
    Font bold() const { return withWeight(Weight::bold); }
};

// Texts are shaped once per font, width and line limit; this drops what was kept, for when the
// fonts, the language or the appearance change.
void forgetTextMeasurements();
// The width of a text on one line as it is drawn in this font.
double textWidth(const std::string& text, const Font& font);
// The width of the text's widest word (Unicode's word boundaries: a run of katakana is one word,
// each Han character another), the narrowest a column can be for it to break between words only.
double widestWordWidth(const std::string& text, const Font& font);

}  // namespace ui
