/*
 * Turns the raw text of a spreadsheet cell into the text to show, guided by the cell's type and
 * number format. Numbers are parsed strictly and then tried as a clock time, as a date and as a
 * plain number, in that order; ISO dates are first turned into serial day numbers so that they
 * share the same formatting. Strings are looked up in the shared table or have their escapes
 * decoded. Input that does not parse as its type claims mostly comes back unchanged rather than as
 * an error. Nothing is kept between calls.
 */
#include "shared-readers/ExcelReader.hpp"

#include "shared-readers/Characters.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace readers {

namespace {

// Compares with ASCII directly, so neither the locale nor the sign of char matters here or in
// lower.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Decimal or exponent notation with an optional sign and nothing around it.
std::optional<double> strictDouble(std::string_view text) {
    // The grammar is checked by hand first because std::from_chars alone would also take «inf» and
    // «nan», and would stop quietly before trailing text.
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
    // One digit on either side of the point is enough: «.5» and «5.» pass, while «.» and «-» do
    // not.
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
    // std::from_chars accepts a leading minus but not a plus. front() is valid here because at
    // least one digit was found.
    const std::string_view number = text.front() == '+' ? text.substr(1) : text;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large in magnitude is infinite; too small is zero.
        const auto e = number.find_first_of("eE");
        // from_chars reports overflow and underflow with the same error and leaves value unset, so
        // the sign of the exponent decides: «1e400» becomes infinity and «1e-400» zero.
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
    // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 gives 0.3. The digits
    // are then collected without their point, and point records how many of them stand before it.
    // For 1.5e-7 the digits are «15» and point goes from 1 to -6, which gives «0.00000015».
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
        // The plus of «e+20» is stepped over because from_chars rejects it.
        std::from_chars(e.data() + (e.front() == '+' ? 1 : 0), e.data() + e.size(), exponent);
        point += exponent;
    }
    std::string out = negative ? "-" : "";
    // Three cases: the point lies before all digits and zeros go in front, after all digits and
    // zeros go behind (1e20 is «1» and twenty zeros), or among them.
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

// The cast is defined only while the value fits a long long; numberText calls this only below
// 1e15.
std::string wholeNumber(double value) { return std::to_string(static_cast<long long>(value)); }

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    // Moves day 0 to 1 March of year 0, so that a leap day is the last day of its counted year.
    // Day 0 becomes 719468: era 4, year 369 of that era and day 306 from March, which is 1 January
    // 1970.
    days += 719'468;
    // Division in C++ rounds toward zero, so negative days are shifted first to get the era
    // rounded down; doe then stays within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto doe = static_cast<unsigned>(days - era * 146'097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the counted year that began the March before, hence the added
    // 1.
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// Serials beyond this many days are not dates any calendar program writes.
constexpr double largestSerial = 1e11;

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The inverse of civil, with the same years starting in March: January and February are
    // counted with the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

// A format code without its quoted text, escaped characters and bracketed parts, in lower case
// and without "general"; `elapsed` tells whether a bracket held only h, m or s (as «[h]»).
std::string strippedCode(std::string_view code, bool& elapsed) {
    std::string kept;
    std::string bracket;
    bool quoted = false;
    bool bracketed = false;
    elapsed = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        // The character after a backslash is skipped too, so an escaped «d» or «h» is not taken
        // for a date or time letter.
        if (c == '\\') {
            ++i;
        } else if (c == '"') {
            // Quoted text is dropped for the same reason: «0 "days"» keeps only the zero and a
            // space, and so remains a number format.
            quoted = !quoted;
        } else if (!quoted && c == '[') {
            bracketed = true;
            bracket.clear();
        } else if (!quoted && c == ']') {
            bracketed = false;
            // The bracket must repeat a single letter: «[h]» and «[mm]» count as elapsed, while
            // «[red]» and «[hm]» are just dropped.
            if (!bracket.empty() && (bracket.find_first_not_of('h') == std::string::npos ||
                                     bracket.find_first_not_of('m') == std::string::npos ||
                                     bracket.find_first_not_of('s') == std::string::npos)) {
                elapsed = true;
            }
        } else if (bracketed) {
            bracket += lower(c);
        } else if (!quoted) {
            kept += lower(c);
        }
    }
    for (std::size_t at; (at = kept.find("general")) != std::string::npos;) {
        kept.erase(at, 7);
    }
    return kept;
}

// A time of day wraps at 24 hours, while an elapsed time counts on past them. With none, the
// callers go on to the date test.
enum class Clock { none, timeOfDay, elapsed };

// Formats that show a time or a duration and no date.
Clock clockOf(std::int64_t id, std::string_view code) {
    // The id decides only when there is no code; otherwise the code alone does.
    if (code.empty()) {
        if ((id >= 18 && id <= 21) || id == 45 || id == 47) {
            return Clock::timeOfDay;
        }
        return id == 46 ? Clock::elapsed : Clock::none;
    }
    bool elapsed = false;
    const std::string kept = strippedCode(code, elapsed);
    if (elapsed) {
        return Clock::elapsed;
    }
    // «m» can mean month or minute, so it is in neither test: «mm:ss» is a time because of its
    // «s», and «mmm» gives none and is left to isDateFormat.
    const bool hasDate = kept.find_first_of("yd") != std::string::npos;
    const bool hasClock = kept.find_first_of("hs") != std::string::npos;
    return !hasDate && hasClock ? Clock::timeOfDay : Clock::none;
}

// "HH:mm:ss" of the time of day, or of the whole duration in hours.
std::string clockText(double serial, Clock clock) {
    // The limit also keeps the product below at 8.64e15 seconds, which fits a 64-bit integer.
    if (!std::isfinite(serial) || std::fabs(serial) > largestSerial) {
        return positional(serial);
    }
    // Rounding to whole seconds before splitting lets a carry reach the minutes and hours, so
    // «:60» cannot appear. A serial of 1.5 is 129600 seconds: «36:00:00» elapsed, «12:00:00» as a
    // time of day.
    std::int64_t seconds = std::llround(serial * 86'400.0);
    const char* sign = "";
    if (clock == Clock::timeOfDay) {
        seconds %= 86'400;
        // The remainder of a negative number is negative, so a day is added: -0.25 becomes
        // «18:00:00». An elapsed time keeps its minus sign and gives «-06:00:00».
        if (seconds < 0) {
            seconds += 86'400;
        }
    } else if (seconds < 0) {
        sign = "-";
        seconds = -seconds;
    }
    std::array<char, 48> out{};
    const int length =
        std::snprintf(out.data(), out.size(), "%s%02lld:%02d:%02d", sign, static_cast<long long>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return std::string(out.data(), static_cast<std::size_t>(length));
}

// Reads exactly count digits and checks the length first, so callers may pass a position past the
// end. After a false result value may hold part of the number and must not be used.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// An ISO 8601 date, date and time, or time («2024-01-02», «2024-01-02T18:00:00Z»,
// «13:45:30.5») as a serial day number of the 1900 system, and whether a time was given. The
// serial system has no time zones, so an offset is passed over and the clock taken as written.
std::optional<double> isoSerial(std::string_view text, bool& timeGiven) {
    std::size_t i = 0;
    double days = 0;
    int year = 0, month = 0, day = 0;
    // The length is tested before text[4] and text[7] are read; && stops at the first failure.
    const bool hasDate = digitsAt(text, 0, 4, year) && text.size() >= 10 && text[4] == '-' &&
                         digitsAt(text, 5, 2, month) && text[7] == '-' && digitsAt(text, 8, 2, day);
    if (hasDate) {
        if (month < 1 || month > 12 || day < 1 || day > 31) {
            return std::nullopt;
        }
        // 25569 is the serial of 1970-01-01, so «2024-01-02» gives 45293, and with «T18:00:00» it
        // becomes 45293.75.
        days =
            static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + 25'569);
        i = 10;
        if (i == text.size()) {
            timeGiven = false;
            return days;
        }
        if (text[i] != 'T' && text[i] != ' ') {
            return std::nullopt;
        }
        ++i;
    } else if (!text.empty() && text[0] == 'T') {
        i = 1;
    }
    int hour = 0, minute = 0, second = 0;
    // Hours and minutes are required and seconds are optional. Hour 24 is let through, so «24:00»
    // adds a full day in the sum at the end.
    if (!digitsAt(text, i, 2, hour) || i + 2 >= text.size() || text[i + 2] != ':' ||
        !digitsAt(text, i + 3, 2, minute) || hour > 24 || minute > 59) {
        return std::nullopt;
    }
    i += 5;
    double fraction = 0;
    if (i < text.size() && text[i] == ':') {
        if (!digitsAt(text, i + 1, 2, second) || second > 60) {
            return std::nullopt;
        }
        i += 3;
        if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
            double scale = 0.1;
            for (++i; i < text.size() && isDigit(text[i]); ++i, scale /= 10) {
                fraction += (text[i] - '0') * scale;
            }
        }
    }
    // What is left must be a complete zone: nothing, «Z», «+02», «+0200» or «+02:00». Anything
    // else rejects the whole text; zh and zm serve only this check.
    const std::string_view zone = text.substr(i);
    int zh = 0, zm = 0;
    const bool zoneOK =
        zone.empty() || zone == "Z" ||
        ((zone[0] == '+' || zone[0] == '-') &&
         ((zone.size() == 3 && digitsAt(zone, 1, 2, zh)) || (zone.size() == 5 && digitsAt(zone, 1, 4, zh)) ||
          (zone.size() == 6 && zone[3] == ':' && digitsAt(zone, 1, 2, zh) && digitsAt(zone, 4, 2, zm))));
    if (!zoneOK) {
        return std::nullopt;
    }
    timeGiven = true;
    return days + (hour * 3600.0 + minute * 60.0 + second + fraction) / 86'400.0;
}

// The four hex digits of an escape «_xHHHH_» that starts at `at`.
std::optional<std::uint32_t> escapeAt(std::string_view text, std::size_t at) {
    // The length test comes first because the checks after it read up to text[at + 6].
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        std::uint32_t digit = 0;
        if (isDigit(c)) {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (lower(c) >= 'a' && lower(c) <= 'f') {
            digit = static_cast<std::uint32_t>(lower(c) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

// Accepts one optional sign and then digits to the very end. An empty text, a second sign or a
// value outside 64 bits gives nullopt.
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
    // A negative number may be larger by one, so -9223372036854775808 is accepted. Negating while
    // still unsigned avoids the signed overflow that this value would cause.
    if (magnitude > largest + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Chooses the reading by the type. Types not handled here fall through to the end and give their
// text unchanged.
std::string ExcelReader::cellValue(std::string_view type, const std::string& text,
                                   const std::vector<std::string>& sharedStrings,
                                   const std::vector<NumberFormat>& formats, std::int64_t style, bool date1904) {
    if (type == "s") {
        const auto index = integerValue(text);
        // The index comes from the document, so it is checked against the table; a bad one gives
        // an empty cell.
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
        // A style outside the table falls back to a default NumberFormat instead of reading past
        // the end.
        const bool known = style >= 0 && static_cast<std::uint64_t>(style) < formats.size();
        return cellText(text, known ? formats[static_cast<std::size_t>(style)] : general, date1904);
    }
    if (type == "d") {
        static const NumberFormat general{};
        const bool known = style >= 0 && static_cast<std::uint64_t>(style) < formats.size();
        return isoDateText(text, known ? formats[static_cast<std::size_t>(style)] : general);
    }
    if (type == "str" || type == "inlineStr") {
        return unescaped(text);
    }
    return text;
}

std::string ExcelReader::isoDateText(const std::string& text, const NumberFormat& format) {
    bool timeGiven = false;
    const auto serial = isoSerial(text, timeGiven);
    if (!serial) {
        return text;
    }
    const std::string_view code = format.code ? std::string_view(*format.code) : std::string_view();
    // Clock formats must be tested before dates, because isDateFormat also says yes to them.
    if (const Clock clock = clockOf(format.id, code); clock != Clock::none) {
        return clockText(*serial, clock);
    }
    if (isDateFormat(format.id, code)) {
        // isoSerial counts in the 1900 system, so the 1904 flag is false here.
        return dateText(*serial, format.id == 22 || code.find_first_of("hH") != std::string_view::npos, false);
    }
    // Without a date or clock format the text itself decides: «2024-01-02T18:00:00Z» gives
    // «2024-01-02 18:00», while a time of midnight is left out.
    return dateText(*serial, timeGiven && *serial != std::floor(*serial), false);
}

// Decodes in a single pass and does not scan its output again, so an escaped underscore protects
// what follows it: «_x005F_x0041_» gives the literal «_x0041_», not «A».
std::string ExcelReader::unescaped(std::string_view text) {
    if (text.find("_x") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto code = escapeAt(text, i);
        if (!code) {
            out += text[i++];
            continue;
        }
        i += 7;
        std::uint32_t c = *code;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A character beyond the first plane comes as two escapes.
            const auto low = escapeAt(text, i);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                // Joins the two halves: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
                i += 7;
            } else {
                // U+FFFD replaces a half without its partner. The escape after it is not consumed,
                // so the next round decodes it by itself.
                c = 0xFFFD;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // Control characters other than tab and line breaks have no place in a cell.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
            continue;
        }
        characters::appendUTF8(out, c);
    }
    return out;
}

// Text that is not strictly a number is returned as it stands. The clock test runs before the date
// test for the reason given in isoDateText.
std::string ExcelReader::cellText(const std::string& text, const NumberFormat& format, bool date1904) {
    const auto value = strictDouble(text);
    if (!value) {
        return text;
    }
    const std::string_view code = format.code ? std::string_view(*format.code) : std::string_view();
    if (const Clock clock = clockOf(format.id, code); clock != Clock::none) {
        return clockText(*value, clock);
    }
    if (isDateFormat(format.id, code)) {
        const bool hasTime = format.id == 22 || code.find_first_of("hH") != std::string_view::npos;
        return dateText(*value, hasTime, date1904);
    }
    std::string result = numberText(text, *value);
    // A code made only of zeros sets a minimum width: «00000» turns 42 into «00042». Results with
    // a point or a minus sign, or already long enough, are left alone.
    if (!code.empty() && code.find_first_not_of('0') == std::string_view::npos &&
        result.find_first_of(".-") == std::string::npos && result.size() < code.size()) {
        result.insert(0, code.size() - result.size(), '0');
    }
    return result;
}

// The listed ids count as dates whatever their code says. An elapsed code such as «[h]» leaves no
// letters and gives false here, so callers ask clockOf first.
bool ExcelReader::isDateFormat(std::int64_t id, std::string_view code) {
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) {
        return true;
    }
    if (code.empty()) {
        return false;
    }
    bool elapsed = false;
    const std::string kept = strippedCode(code, elapsed);
    return kept.find_first_of("ymdhs") != std::string::npos;
}

std::string ExcelReader::dateText(double serial, bool hasTime, bool date1904) {
    if (!std::isfinite(serial) || std::fabs(serial) > largestSerial) {
        return positional(serial);
    }
    // Midnight of 1899-12-30 or of 1904-01-01, UTC, in seconds since 1970.
    const std::int64_t base = date1904 ? -2'082'844'800 : -2'209'161'600;
    // Rounding before the split lets a serial just short of midnight carry into the next day
    // instead of losing a second: 45293.999999 shows as 2024-01-03.
    const auto moment = base + static_cast<std::int64_t>(std::round(serial * 86'400.0));
    std::int64_t days = moment / 86'400;
    std::int64_t seconds = moment % 86'400;
    // Before 1970 the remainder can be negative. One second before 1970 gives day 0 and second -1,
    // which become day -1 and second 86399.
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

// Expects value to be the parsed form of text.
std::string ExcelReader::numberText(const std::string& text, double value) {
    const std::string_view digits = !text.empty() && text.front() == '-' ? std::string_view(text).substr(1) : text;
    // Plain digits are returned as written, so long numbers keep digits that a double would lose,
    // and leading zeros stay.
    if (digits.find_first_not_of("0123456789") == std::string_view::npos) {
        return text;
    }
    // Below 1e15 whole values convert to an integer exactly: «1e3» gives «1000», «5.0» gives «5»
    // and «-0.0» gives «0». Larger and fractional values go to positional.
    if (value == std::round(value) && std::fabs(value) < 1e15) {
        return wholeNumber(value);
    }
    return positional(value);
}

}  // namespace readers
