#include "VevuvezKit/Circulation/HolidayPeriod.hpp"

#include <optional>
#include <string_view>

namespace vevuvez {

namespace {

struct Day {
    int64_t year, month, day;
    auto operator<=>(const Day&) const = default;
};

std::optional<int64_t> wholeNumber(std::string_view s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t daysInMonth(int64_t y, int64_t m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Three whole numbers joined by "-" that name a real day.
std::optional<Day> readDay(std::string_view key) {
    size_t a = key.find('-');
    if (a == std::string_view::npos) return std::nullopt;
    size_t b = key.find('-', a + 1);
    if (b == std::string_view::npos || key.find('-', b + 1) != std::string_view::npos) return std::nullopt;
    auto y = wholeNumber(key.substr(0, a));
    auto m = wholeNumber(key.substr(a + 1, b - a - 1));
    auto d = wholeNumber(key.substr(b + 1));
    if (!y || !m || !d || *y < 1 || *m < 1 || *m > 12 || *d < 1 || *d > daysInMonth(*y, *m)) return std::nullopt;
    return Day{*y, *m, *d};
}

}  // namespace

bool HolidayPeriod::isValid() const {
    auto first = readDay(start);
    auto last = readDay(end);
    return first && last && !(*last < *first);
}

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
