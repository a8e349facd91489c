#include <charconv>
#include <cmath>
#include <limits>

#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"

namespace toolkit {

using namespace ui;

namespace {

constexpr double tolerance = 1e-9;
constexpr double limit = 100000;

// The whole text as a floating-point number: an optional sign, then decimal digits with a full
// stop and an optional exponent, the hexadecimal form (0x1p3), or the words for infinity and
// not-a-number. No spaces, no grouping, no comma. Independent of the process's locale.
std::optional<double> parseDouble(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p == '+' || *p == '-') return std::nullopt;
    auto format = std::chars_format::general;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        format = std::chars_format::hex;
        if (*p == '+' || *p == '-') return std::nullopt;
    }
    double v = 0;
    auto [last, ec] = std::from_chars(p, end, v, format);
    if (ec != std::errc() || last != end) return std::nullopt;
    return negative ? -v : v;
}

// Optional sign and one or more decimal digits, within the 64-bit range.
std::optional<int64_t> parseInteger(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end) return std::nullopt;
    for (const char* q = p; q != end; ++q)
        if (*q < '0' || *q > '9') return std::nullopt;
    // Read with the sign so that the most negative value fits.
    std::string digits = (negative ? "-" : "") + std::string(p, end);
    int64_t v = 0;
    auto [last, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || last != digits.data() + digits.size()) return std::nullopt;
    return v;
}

AnyView sizedInput(const std::string& placeholder, Binding<std::string> text, std::optional<int> width) {
    std::optional<double> w;
    if (width) w = double(*width);
    return TextInput(placeholder, std::move(text), w);
}

}  // namespace

std::string formatDecimal(double value, int places) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    double m = std::pow(10.0, std::max(0, places));
    // From 2^52 up every double is whole; scaling would only add rounding error.
    double r = std::fabs(value) >= 0x1p52 ? value : std::round(value * m) / m;
    r += 0.0;          // no "-0"
    char buffer[400];  // room for the largest whole double written out
    auto fixed = std::chars_format::fixed;
    auto res = std::trunc(r) == r ? std::to_chars(buffer, buffer + sizeof buffer, r, fixed, 0)
                                  : std::to_chars(buffer, buffer + sizeof buffer, r, fixed);
    return std::string(buffer, res.ptr);
}

AnyView NumberField::body() const {
    auto bound = value;
    State<std::string> text = localState<std::string>(formatDecimal(bound.get(), 3), "text");
    double current = bound.get();

    Binding<std::string> typed([text] { return text.get(); },
                               [text, bound](std::string t) {
                                   text.set(t);
                                   auto v = parseDouble(t);
                                   if (!v || !std::isfinite(*v) || std::fabs(*v) >= limit) return;
                                   if (std::fabs(*v - bound.get()) <= tolerance) return;
                                   bound.set(*v);
                               });
    return sizedInput(placeholder, typed, width).onChange<double>(current, [text](const double& v) {
        auto shown = parseDouble(text.get());
        if (shown && std::fabs(*shown - v) <= tolerance) return;
        // Compared first: a value that is not a number never equals itself and would come back.
        std::string formatted = formatDecimal(v, 3);
        if (text.get() != formatted) text.set(formatted);
    });
}

AnyView IntField::body() const {
    auto bound = value;
    Binding<std::string> text([bound] { return std::to_string(bound.get()); },
                              [bound](std::string t) {
                                  if (auto v = parseInteger(t)) bound.set(*v);
                              });
    return sizedInput(placeholder, text, width);
}

}  // namespace toolkit
