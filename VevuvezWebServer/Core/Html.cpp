#include "VevuvezWebServer/Core/Html.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"

namespace vevuvez::web {

std::string htmlEscape(std::string_view text) { return text::markupEscaped(text); }

std::string confirmBeforeSending(std::string_view question) { return " data-q=\"" + htmlEscape(question) + "\""; }

std::string percentEncoded(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

namespace {

double relativeLuminance(double red, double green, double blue) {
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

// The fill behind text on the accent and that text: the accent itself where white or black on
// it reaches a contrast of 4.5:1, else the accent taken towards black (under white text) or white
// (under black) until it does.
std::string accentFill(double red, double green, double blue) {
    auto contrast = [](double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); };
    double luminance = relativeLuminance(red, green, blue);
    bool whiteText = contrast(luminance, 1) >= contrast(luminance, 0);
    double toward = whiteText ? 0 : 1;
    double share = 1;
    auto mixed = [&](double c) { return c * share + toward * (1 - share); };
    while (share > 0 && contrast(relativeLuminance(mixed(red), mixed(green), mixed(blue)), whiteText ? 1 : 0) < 4.5)
        share -= 0.05;
    share = std::max(share, 0.0);
    char hex[8];
    auto channel = [&](double c) { return int(std::lround(std::clamp(mixed(c), 0.0, 1.0) * 255)); };
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", channel(red), channel(green), channel(blue));
    return std::string(" --accent-fill: ") + hex + "; --on-accent-fill: " + (whiteText ? "#fff" : "#000") + ";";
}

}  // namespace

std::string pageCSS(std::string_view schoolColour) {
    std::string css = ":root { color-scheme: light dark; ";
    LibrarySettings settings;
    settings.schoolColour = std::string(schoolColour);
    auto rgb = settings.schoolColourRGB();
    if (rgb) {
        double luminance = 0.2126 * rgb->red + 0.7152 * rgb->green + 0.0722 * rgb->blue;
        css += "--accent: " + LibrarySettings::normalisedColour(schoolColour) +
               "; --on-accent: " + (luminance > 0.6 ? "#000" : "#fff") + ";";
    } else {
        css += "--accent: #0a84ff; --on-accent: #fff;";
    }
    // Green, orange, red and blue dark enough for white text on pills, and red text on the page, to read.
    css +=
        " --bg: #f4f4f6; --card: #fff; --text: #1b1b1f; --muted: #5d5d66; --line: #dcdce2; --field: #fff;"
        " --good: #21804a; --warn: #b35c00; --bad: #c43c3c; --info: #3469c6;";
    // Buttons and marked entries keep their fill whatever the system's accent: text on it stays readable.
    css += rgb ? accentFill(rgb->red, rgb->green, rgb->blue) : accentFill(10 / 255.0, 132 / 255.0, 1);
    css += " }\n";
    if (!rgb)
        css += "@supports (color: AccentColor) { :root { --accent: AccentColor; --on-accent: AccentColorText; } }\n";
    css += webResourceText("Resources/Styles/page.css");
    return css;
}

}  // namespace vevuvez::web
