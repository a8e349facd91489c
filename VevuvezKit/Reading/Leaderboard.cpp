/*
 * Works out where a leaderboard period begins, shortens pupils' names for display and converts
 * ranked sections to and from JSON. A section holds its rows in the order given, and nothing here
 * sorts, ranks or counts them. The titles, period starts and names are separate helpers that share
 * no state.
 */
#include "VevuvezKit/Reading/Leaderboard.hpp"

#include <unicode/utf8.h>

#include <cmath>

#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {

// 1970-01-05, the first Monday: weeks are counted from it.
constexpr int64_t firstMonday = 345'600;
constexpr int64_t weekSeconds = 604'800;

}  // namespace

// The English raw text is also the translation key, so rewording it changes both the stored value
// and the lookup.
std::string title(LeaderboardMode mode) { return tr(rawValue(mode)); }
std::string title(LeaderboardMeasure measure) { return tr(rawValue(measure)); }
std::string title(LeaderboardPeriod period) { return tr(rawValue(period)); }

Date periodStart(LeaderboardPeriod period, const Calendar& calendar, Date now) {
    switch (period) {
        case LeaderboardPeriod::week: {
            // floor, not truncation, keeps times before the first Monday in the right week: second
            // 0 gives k = -1, which is Monday 1969-12-29. For 1,000,000 the quotient is about
            // 1.08, so k = 1 and the week starts at 950,400, which is 1970-01-12.
            double k = std::floor((now.secondsSince1970 - double(firstMonday)) / double(weekSeconds));
            Date monday(double(firstMonday) + k * double(weekSeconds));
            return calendar.startOfDay(calendar.day(monday));
        }
        case LeaderboardPeriod::month: {
            auto today = Calendar::civilDate(calendar.day(now));
            auto first = Calendar::dayNumber(today.year, today.month, 1);
            // dayNumber may give no day; the period then starts at now.
            return first ? calendar.startOfDay(*first) : now;
        }
        case LeaderboardPeriod::year: {
            auto today = Calendar::civilDate(calendar.day(now));
            // January to August belong to the school year begun the September before: March 2025
            // starts at 1 September 2024, and 10 September 2025 at 1 September 2025.
            int64_t year = today.month <= 8 ? today.year - 1 : today.year;
            auto first = Calendar::dayNumber(year, 9, 1);
            return first ? calendar.startOfDay(*first) : now;
        }
        case LeaderboardPeriod::allTime:
            break;
    }
    // All time begins at the start of 1970 UTC.
    return Date(0);
}

std::string LeaderboardEntry::displayName(std::string_view firstName, std::string_view lastName) {
    std::string name = text::trimmedSpacesAndTabs(firstName);
    std::string last = text::trimmedSpacesAndTabs(lastName);
    // Without a last name the first name stands alone, with no space or full stop. It also means
    // there is at least one byte to read below.
    if (last.empty()) return name;
    int32_t end = 0;
    UChar32 c;
    // Moves end past one whole UTF-8 character, so the "É" of "Étienne" is kept as its two bytes
    // and not cut in half. Only end is needed, not the code point.
    U8_NEXT(reinterpret_cast<const uint8_t*>(last.data()), end, int32_t(last.size()), c);
    (void)c;
    return name + " " + text::uppercased(std::string_view(last).substr(0, size_t(end))) + ".";
}

Json LeaderboardEntry::toJson() const {
    return {{"rank", rank}, {"studentID", studentID}, {"name", name},
            {"form", form}, {"books", books},         {"pages", pages}};
}

LeaderboardEntry LeaderboardEntry::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.rank = read<int64_t>(j, "rank"),
            .studentID = read<int64_t>(j, "studentID"),
            .name = read<std::string>(j, "name"),
            .form = read<std::string>(j, "form"),
            .books = read<int64_t>(j, "books"),
            .pages = read<int64_t>(j, "pages")};
}

Json LeaderboardSection::toJson() const {
    Json rowsJson = Json::array();
    for (const auto& row : rows) rowsJson.push_back(row.toJson());
    Json out{{"heading", heading}, {"measure", json::fromRawEnum(measure)}, {"rows", std::move(rowsJson)}};
    json::putOptional(out, "className", className);
    return out;
}

LeaderboardSection LeaderboardSection::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.heading = read<std::string>(j, "heading"),
            .className = readOptional<std::string>(j, "className"),
            .measure = readRawEnum<LeaderboardMeasure>(j, "measure"),
            .rows = readRecords<LeaderboardEntry>(j, "rows")};
}

}  // namespace vevuvez
