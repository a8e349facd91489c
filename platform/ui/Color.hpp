#pragma once

// Colours that adapt to the appearance: each holds a light and a dark value, resolved only when
// drawn, so switching the appearance recolours a window at its next redraw.

#include <functional>

namespace ui {

enum class Appearance { light, dark };
// A window's or the application's preference; `system` follows the desktop.
enum class ColorScheme { system, light, dark };

struct RGBA {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const RGBA&) const = default;
};

class Color {
public:
    Color() : light_{0, 0, 0, 0}, dark_{0, 0, 0, 0} {}
    Color(double r, double g, double b, double a = 1) : light_{r, g, b, a}, dark_{r, g, b, a} {}
    explicit Color(RGBA c) : light_(c), dark_(c) {}

    static Color adaptive(const Color& light, const Color& dark) {
        Color c;
        c.light_ = light.light_;
        c.dark_ = dark.dark_;
        return c;
    }
    static Color grey(double level, double a = 1) { return Color(level, level, level, a); }
    static Color black() { return Color(0, 0, 0); }
    static Color white() { return Color(1, 1, 1); }
    static Color clear() { return Color(); }

    // Standard colours of the layer's own controls.
    static Color primaryText();       // text unless a view says otherwise
    static Color secondaryText();     // placeholders, disabled labels
    static Color windowBackground();  // behind every window's content
    static Color controlBackground();
    static Color controlBorder();
    static Color accent();  // selected segments, switches that are on, focus
    // Where `accent()` comes from (the toolkit installs its accent, school colour included);
    // an empty function gives the layer's own blue. Set on the user-interface thread.
    static void setAccentSource(std::function<Color()> source);
    static Color destructive();  // the text or fill of buttons that delete

    RGBA resolved(Appearance a) const { return a == Appearance::dark ? dark_ : light_; }
    RGBA light() const { return light_; }
    RGBA dark() const { return dark_; }
    bool isAdaptive() const { return !(light_ == dark_); }
    // Both values with their opacity multiplied by `factor`.
    Color opacity(double factor) const {
        Color c = *this;
        c.light_.a *= factor;
        c.dark_.a *= factor;
        return c;
    }
    bool operator==(const Color&) const = default;

private:
    RGBA light_, dark_;
};

}  // namespace ui
