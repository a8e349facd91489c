/*
 * Reads holiday dates from text into day numbers and writes them back, and decides whether a
 * period is valid. Validity rests on `days`, so a period is valid exactly when it has a usable
 * span. JSON conversion carries the texts unchecked, and an invalid period can therefore be
 * decoded.
 */
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include <cstdio>
#include <optional>
#include <string_view>

#include "VevuvezKit/Core/Calendar.hpp"

namespace vevuvez {

namespace {

std::optional<int64_t> wholeNumber(std::string_view s) {
    // Nine digits at most keep the value at 999,999,999 or less, so it cannot overflow.
    if (s.empty() || s.size() > 9) return std::nullopt;
    int64_t n = 0;
    for (char c : s) {
        // Signs and spaces are refused too.
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

std::optional<int64_t> HolidayPeriod::dayNumber(std::string_view key) {
    size_t a = key.find('-');
    if (a == std::string_view::npos) return std::nullopt;
    size_t b = key.find('-', a + 1);
    // Exactly two hyphens are required. Padding is not: "2024-7-5" is read like "2024-07-05".
    if (b == std::string_view::npos || key.find('-', b + 1) != std::string_view::npos) return std::nullopt;
    auto y = wholeNumber(key.substr(0, a));
    auto m = wholeNumber(key.substr(a + 1, b - a - 1));
    auto d = wholeNumber(key.substr(b + 1));
    if (!y || !m || !d || *y < 1) return std::nullopt;
    return Calendar::dayNumber(*y, *m, *d);
}

std::string HolidayPeriod::dayKey(int64_t day) {
    auto civil = Calendar::civilDate(day);
    char text[48];
    // Pads to fixed width, so the year 812 is written "0812".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", int(civil.year), int(civil.month), int(civil.day));
    return text;
}

std::optional<HolidayPeriod::Days> HolidayPeriod::days() const {
    auto first = dayNumber(start);
    auto last = dayNumber(end);
    // Equal days pass: a holiday of one day has the same start and end.
    if (!first || !last || *last < *first) return std::nullopt;
    return Days{*first, *last};
}

bool HolidayPeriod::isValid() const { return days().has_value(); }

Json HolidayPeriod::toJson() const { return {{"name", name}, {"start", start}, {"end", end}}; }

HolidayPeriod HolidayPeriod::fromJson(const Json& j) {
    using namespace json;
    return HolidayPeriod{
        .name = read<std::string>(j, "name"),
        .start = read<std::string>(j, "start"),
        .end = read<std::string>(j, "end"),
    };
}

}  // namespace vevuvez
