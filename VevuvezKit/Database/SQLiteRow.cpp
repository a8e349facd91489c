/*
 * Reads one result row's values by column name and converts them to the kind the caller asks for.
 * The readers all look the column up through value(), which answers nullptr for an absent one; the
 * numeric and date readers then share asInt(), and string() shares stringOf(). The readers change
 * nothing in the row.
 */
#include "VevuvezKit/Database/SQLiteRow.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {

// Truncated toward zero; out of range saturates and NaN reads as 0.
int64_t truncated(double d) {
    if (std::isnan(d)) return 0;
    // 2^63 itself is already one past the largest int64_t, hence >= here, while -2^63 still fits,
    // hence < below. Casting a double outside the range would be undefined behaviour.
    if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}

int64_t asInt(const SQLiteValue& v) {
    if (auto i = v.ifInt()) return *i;
    if (auto d = v.ifDouble()) return truncated(*d);
    if (auto t = v.ifText()) return text::wholeNumber(*t).value_or(0);
    return 0;
}

// Shortest text that reads back as the same double; whole numbers keep one decimal place.
std::string doubleText(double d) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Text of digits and a minus sign alone has no point or exponent: 3 becomes "3.0", while
    // "1e+20" is left as it is.
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

const SQLiteValue* SQLiteRow::value(std::string_view column) const {
    auto it = values.find(std::string(column));
    return it == values.end() ? nullptr : &it->second;
}

int64_t SQLiteRow::int_(std::string_view column) const {
    auto v = value(column);
    return v ? asInt(*v) : 0;
}

std::optional<int64_t> SQLiteRow::optionalInt(std::string_view column) const {
    auto v = value(column);
    // Only NULL or an absent column gives none; a text that isn't a number still reads as 0.
    if (!v || v->isNull()) return std::nullopt;
    return asInt(*v);
}

std::string stringOf(const SQLiteValue& v) {
    if (auto t = v.ifText()) return *t;
    if (auto i = v.ifInt()) return std::to_string(*i);
    if (auto d = v.ifDouble()) return doubleText(*d);
    return "";
}

std::string SQLiteRow::string(std::string_view column) const {
    auto v = value(column);
    return v ? stringOf(*v) : "";
}

std::optional<std::string> SQLiteRow::optionalString(std::string_view column) const {
    auto v = value(column);
    if (!v || !v->ifText()) return std::nullopt;
    return *v->ifText();
}

std::optional<Bytes> SQLiteRow::data(std::string_view column) const {
    auto v = value(column);
    if (!v || !v->ifBlob()) return std::nullopt;
    return *v->ifBlob();
}

Date SQLiteRow::date(std::string_view column) const { return Date::fromDatabase(int_(column)); }

std::optional<Date> SQLiteRow::optionalDate(std::string_view column) const {
    // Going through optionalInt() keeps a NULL from turning into the date for 0.
    auto i = optionalInt(column);
    if (!i) return std::nullopt;
    return Date::fromDatabase(*i);
}

}  // namespace vevuvez
