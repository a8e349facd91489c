#include "VevuvezWebServer/Core/Html.hpp"

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"

namespace vevuvez::web {

std::string htmlEscape(std::string_view text) { return text::markupEscaped(text); }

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
    css +=
        " --bg: #f4f4f6; --card: #fff; --text: #1b1b1f; --muted: #5d5d66; --line: #dcdce2; --field: #fff;"
        " --good: #2a9d5c; --warn: #e08a1e; --bad: #d64545; --info: #3a74d8; }\n";
    if (!rgb)
        css += "@supports (color: AccentColor) { :root { --accent: AccentColor; --on-accent: AccentColorText; } }\n";
    css += webResourceText("Resources/Styles/page.css");
    return css;
}

}  // namespace vevuvez::web
