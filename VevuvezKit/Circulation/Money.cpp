#include "VevuvezKit/Circulation/Money.hpp"

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez::Money {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string format(int64_t amount, std::string_view symbol) {
    // The magnitude in unsigned arithmetic, so the most negative amount does not overflow.
    uint64_t magnitude = amount < 0 ? uint64_t(0) - uint64_t(amount) : uint64_t(amount);
    uint64_t cents = magnitude % 100;
    std::string out = amount < 0 ? "-" : "";
    out += symbol;
    out += std::to_string(magnitude / 100);
    out += '.';
    out += char('0' + cents / 10);
    out += char('0' + cents % 10);
    return out;
}

std::optional<int64_t> parse(std::string_view typed) {
    std::string s = text::trimmed(typed);
    for (char& c : s)
        if (c == ',') c = '.';
    size_t first = 0;
    while (first < s.size() && !isDigit(s[first])) ++first;
    if (first == s.size()) return std::nullopt;
    // A point just before the first digit starts the decimals (".5" is fifty pence, not five pounds).
    if (first > 0 && s[first - 1] == '.') --first;
    std::string_view rest = std::string_view(s).substr(first);

    size_t point = rest.find('.');
    std::string_view whole = rest.substr(0, point);
    std::string_view decimals = point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
    if (decimals.size() > 2) return std::nullopt;
    int64_t units = 0;
    for (char c : whole) {
        if (!isDigit(c)) return std::nullopt;
        units = units * 10 + (c - '0');
        if (units >= 1'000'000) return std::nullopt;
    }
    int64_t cents = 0;
    for (size_t i = 0; i < 2; ++i) {
        char c = i < decimals.size() ? decimals[i] : '0';
        if (!isDigit(c)) return std::nullopt;
        cents = cents * 10 + (c - '0');
    }
    return units * 100 + cents;
}

}  // namespace vevuvez::Money
