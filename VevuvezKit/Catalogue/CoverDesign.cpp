#include "VevuvezKit/Catalogue/CoverDesign.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "VevuvezKit/Core/FNV1a.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {

CoverDesign::Colour fromHSV(double h, double s, double v) {
    double x = h * 6;
    int i = int(std::floor(x)) % 6;
    double f = x - std::floor(x);
    double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    switch (i) {
        case 0:
            return {v, t, p};
        case 1:
            return {q, v, p};
        case 2:
            return {p, v, t};
        case 3:
            return {p, q, v};
        case 4:
            return {t, p, v};
        default:
            return {v, p, q};
    }
}

// Appends "#rrggbb"; by hand, as every generated cover of a page draws seven.
void appendHexColour(std::string& out, CoverDesign::Colour c) {
    static constexpr char digits[] = "0123456789abcdef";
    out += '#';
    for (double x : {c.r, c.g, c.b}) {
        long byte = std::lround(std::clamp(x, 0.0, 1.0) * 255);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
}

std::string percent(double location) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g%%", location * 100);
    return buf;
}

// Width of one character in ems, a rough model of a sans-serif face.
double emWidth(UChar32 c) {
    if (c == ' ' || c == 0xA0) return 0.28;
    int8_t type = u_charType(c);
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
    int eaw = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) return 1.0;
    if (u_isupper(c) || c == 'm' || c == 'w' || c == 'M' || c == 'W') return 0.68;
    if (c == 'i' || c == 'l' || c == 'j' || c == '.' || c == ',' || c == '\'' || c == '!') return 0.28;
    return 0.56;
}

// The ems of each unit that a line may break after: words (with the space before them) and,
// in scripts written without spaces, single wide characters.
struct Unit {
    double width;
    double leadingSpace;
};

std::vector<Unit> units(std::string_view s) {
    std::vector<Unit> out;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t len = int32_t(s.size()), i = 0;
    double word = 0, space = 0;
    bool inWord = false;
    auto flush = [&] {
        if (inWord) out.push_back({word, space});
        word = 0, space = 0, inWord = false;
    };
    while (i < len) {
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c < 0) c = 0xFFFD;
        if (u_isUWhiteSpace(c)) {
            flush();
            if (!out.empty()) space = emWidth(' ');
            continue;
        }
        double w = emWidth(c);
        if (w >= 1.0) {  // a wide character stands alone
            flush();
            out.push_back({w, space});
            space = 0;
            continue;
        }
        word += w;
        inWord = true;
    }
    flush();
    return out;
}

// Lines needed to set the units `lineWidth` wide at `size`; a unit wider than a line takes as
// many lines as its width needs.
int lineCount(const std::vector<Unit>& us, double size, double lineWidth) {
    if (us.empty()) return 0;
    if (lineWidth <= 0) return int(us.size());
    int lines = 1;
    double used = 0;
    for (const Unit& u : us) {
        double w = u.width * size;
        double withSpace = used == 0 ? w : used + u.leadingSpace * size + w;
        if (withSpace <= lineWidth) {
            used = withSpace;
            continue;
        }
        if (used > 0) ++lines;
        if (w > lineWidth) {
            int extra = int(std::ceil(w / lineWidth)) - 1;
            lines += extra;
            used = w - extra * lineWidth;
        } else {
            used = w;
        }
    }
    return lines;
}

constexpr double lineHeight = 1.2;
constexpr double smallestText = 6;

// The largest size from `largest` down to the floor at which the text fits the box.
double fittingSize(const std::vector<Unit>& us, double largest, double boxWidth, double boxHeight, double boldness) {
    double size = std::max(largest, smallestText);
    for (int round = 0; round < 200 && size > smallestText; ++round) {
        int lines = lineCount(us, size * boldness, boxWidth);
        if (lines * size * lineHeight <= boxHeight) break;
        size = std::max(smallestText, size * 0.94);
    }
    return std::max(smallestText, std::floor(size * 2) / 2);
}

}  // namespace

CoverDesign::CoverDesign(std::string title_, std::string author_)
    : title(std::move(title_)), author(std::move(author_)) {
    std::string key = text::lowercased(title + "\x01" + author);
    double hue = double(FNV1a64::of(key) % 360);
    base = fromHSV(hue / 360, 0.32, 0.96);
}

CoverDesign::Colour CoverDesign::shaded(Colour c, double s) {
    auto one = [s](double x) { return s <= 1 ? x * s : x + (1 - x) * (s - 1); };
    return {one(c.r), one(c.g), one(c.b)};
}

std::string CoverDesign::cssBackground() const {
    static const std::array<std::string, spineStops.size()> locations = [] {
        std::array<std::string, spineStops.size()> out;
        for (size_t i = 0; i < spineStops.size(); ++i) out[i] = " " + percent(spineStops[i].location);
        return out;
    }();
    std::string css = "linear-gradient(90deg";
    css.reserve(128);
    for (size_t i = 0; i < spineStops.size(); ++i) {
        css += ',';
        appendHexColour(css, shaded(base, spineStops[i].shade));
        css += locations[i];
    }
    return css + ")";
}

CoverDesign::Layout CoverDesign::layout(double width, double height) const {
    Layout l;
    l.coverWidth = std::max(0.0, std::min(0.68 * height, width));
    l.gutter = 0.13 * l.coverWidth;
    l.textWidth = 0.8 * l.coverWidth;
    bool hasAuthor = !author.empty();
    l.authorHeight = hasAuthor ? 0.2 * height : 0;
    // The title sits below a tenth of the height; the author above 6 % of it.
    double titleBox = std::max(0.0, height * (1 - 0.1 - 0.06) - l.authorHeight);
    l.titleSize = fittingSize(units(title), std::min(l.textWidth * 0.17, height * 0.1), l.textWidth, titleBox, 1.08);
    if (hasAuthor)
        l.authorSize =
            fittingSize(units(author), std::min(l.titleSize * 0.8, l.textWidth * 0.12), l.textWidth, l.authorHeight, 1);
    return l;
}

}  // namespace vevuvez
