#include "shared-readers/ExcelReader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace readers {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Decimal or exponent notation with an optional sign and nothing around it.
std::optional<double> strictDouble(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < n && isDigit(text[i])) {
        ++i, ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i, ++digits;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        std::size_t exponent = 0;
        while (i < n && isDigit(text[i])) {
            ++i, ++exponent;
        }
        if (exponent == 0) {
            return std::nullopt;
        }
    }
    if (i != n) {
        return std::nullopt;
    }
    const std::string_view number = text.front() == '+' ? text.substr(1) : text;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large in magnitude is infinite; too small is zero.
        const auto e = number.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && number.substr(e + 1).starts_with('-');
        const bool negative = number.front() == '-';
        value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    } else if (error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

// "%.15g" of the value, rewritten without an exponent.
std::string positional(double value) {
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 15);
    const std::string_view g(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    std::size_t i = 0;
    const bool negative = !g.empty() && g[0] == '-';
    if (negative) {
        ++i;
    }
    std::string digits;
    std::int64_t point = -1;
    for (; i < g.size() && (isDigit(g[i]) || g[i] == '.'); ++i) {
        if (g[i] == '.') {
            point = static_cast<std::int64_t>(digits.size());
        } else {
            digits += g[i];
        }
    }
    if (digits.empty()) {
        return std::string(g);  // inf
    }
    if (point < 0) {
        point = static_cast<std::int64_t>(digits.size());
    }
    if (i < g.size() && g[i] == 'e') {
        std::int64_t exponent = 0;
        const std::string_view e = g.substr(i + 1);
        std::from_chars(e.data() + (e.front() == '+' ? 1 : 0), e.data() + e.size(), exponent);
        point += exponent;
    }
    std::string out = negative ? "-" : "";
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= static_cast<std::int64_t>(digits.size())) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    // The integer part keeps no leading zeros but one.
    const std::size_t first = negative ? 1 : 0;
    while (out.size() > first + 1 && out[first] == '0' && out[first + 1] != '.') {
        out.erase(first, 1);
    }
    return out;
}

std::string wholeNumber(double value) { return std::to_string(static_cast<long long>(value)); }

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto doe = static_cast<unsigned>(days - era * 146'097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// Serials beyond this many days are not dates any calendar program writes.
constexpr double largestSerial = 1e11;

}  // namespace

std::optional<std::int64_t> ExcelReader::integerValue(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    constexpr std::uint64_t largest = static_cast<std::uint64_t>(INT64_MAX);
    if (magnitude > largest + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::string ExcelReader::cellValue(std::string_view type, const std::string& text,
                                   const std::vector<std::string>& sharedStrings,
                                   const std::vector<NumberFormat>& formats, std::int64_t style, bool date1904) {
    if (type == "s") {
        const auto index = integerValue(text);
        if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= sharedStrings.size()) {
            return {};
        }
        return sharedStrings[static_cast<std::size_t>(*index)];
    }
    if (type == "b") {
        return text == "1" ? "TRUE" : "FALSE";
    }
    if (type == "n") {
        if (text.empty()) {
            return {};
        }
        static const NumberFormat general{};
        const bool known = style >= 0 && static_cast<std::uint64_t>(style) < formats.size();
        return cellText(text, known ? formats[static_cast<std::size_t>(style)] : general, date1904);
    }
    return text;
}

std::string ExcelReader::cellText(const std::string& text, const NumberFormat& format, bool date1904) {
    const auto value = strictDouble(text);
    if (!value) {
        return text;
    }
    const std::string_view code = format.code ? std::string_view(*format.code) : std::string_view();
    if (isDateFormat(format.id, code)) {
        const bool hasTime = format.id == 22 || code.find_first_of("hH") != std::string_view::npos;
        return dateText(*value, hasTime, date1904);
    }
    std::string result = numberText(text, *value);
    if (!code.empty() && code.find_first_not_of('0') == std::string_view::npos &&
        result.find_first_of(".-") == std::string::npos && result.size() < code.size()) {
        result.insert(0, code.size() - result.size(), '0');
    }
    return result;
}

bool ExcelReader::isDateFormat(std::int64_t id, std::string_view code) {
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) {
        return true;
    }
    if (code.empty()) {
        return false;
    }
    std::string kept;
    bool quoted = false;
    bool bracketed = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '[') {
            bracketed = true;
        } else if (!quoted && c == ']') {
            bracketed = false;
        } else if (!quoted && !bracketed) {
            kept += lower(c);
        }
    }
    for (std::size_t at; (at = kept.find("general")) != std::string::npos;) {
        kept.erase(at, 7);
    }
    return kept.find_first_of("ymdhs") != std::string::npos;
}

std::string ExcelReader::dateText(double serial, bool hasTime, bool date1904) {
    if (!std::isfinite(serial) || std::fabs(serial) > largestSerial) {
        return positional(serial);
    }
    // Midnight of 1899-12-30 or of 1904-01-01, UTC, in seconds since 1970.
    const std::int64_t base = date1904 ? -2'082'844'800 : -2'209'161'600;
    const auto moment = base + static_cast<std::int64_t>(std::round(serial * 86'400.0));
    std::int64_t days = moment / 86'400;
    std::int64_t seconds = moment % 86'400;
    if (seconds < 0) {
        seconds += 86'400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civil(days, year, month, day);
    const auto hour = static_cast<int>(seconds / 3600);
    const auto minute = static_cast<int>(seconds / 60 % 60);
    const auto second = static_cast<int>(seconds % 60);
    // "yyyy" writes the year of the era: 1 BC is 0001.
    const long long eraYear = year > 0 ? year : 1 - year;
    std::array<char, 48> out{};
    int length = 0;
    if (!hasTime) {
        length = std::snprintf(out.data(), out.size(), "%04lld-%02u-%02u", eraYear, month, day);
    } else if (serial < 1) {
        length = std::snprintf(out.data(), out.size(), "%02d:%02d:%02d", hour, minute, second);
    } else {
        length = std::snprintf(out.data(), out.size(), "%04lld-%02u-%02u %02d:%02d", eraYear, month, day, hour, minute);
    }
    return std::string(out.data(), static_cast<std::size_t>(length));
}

std::string ExcelReader::numberText(const std::string& text, double value) {
    const std::string_view digits = !text.empty() && text.front() == '-' ? std::string_view(text).substr(1) : text;
    if (digits.find_first_not_of("0123456789") == std::string_view::npos) {
        return text;
    }
    if (value == std::round(value) && std::fabs(value) < 1e15) {
        return wholeNumber(value);
    }
    return positional(value);
}

}  // namespace readers
