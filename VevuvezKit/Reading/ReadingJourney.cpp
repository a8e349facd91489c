/*
 * Turns moments into numbered weeks, counts runs of active weeks over them, and converts a
 * finished journey to and from JSON. readingWeek and isHolidayWeek share the same week numbering
 * through firstMonday and weekSeconds, and readingStreaks relies on its active weeks, its current
 * week and its holiday test all using that numbering.
 */
#include "VevuvezKit/Reading/ReadingJourney.hpp"

#include <algorithm>

#include "VevuvezKit/Core/Calendar.hpp"

namespace vevuvez {

namespace {

constexpr int64_t weekSeconds = 604800;
constexpr int64_t daySeconds = 86400;
// Monday 5 January 1970 00:00 UTC.
constexpr int64_t firstMonday = 345600;

// Integer division in C++ drops the fraction towards zero, which would put the last moments before
// firstMonday into week 0. The correction takes one off when there is a remainder and the signs
// differ: -1 / 604800 is 0 with a remainder, so the result is -1. The divisor must not be 0.
int64_t floorDivide(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

int64_t readingWeek(int64_t t) { return floorDivide(t - firstMonday, weekSeconds); }

// With active weeks 10, 11 and 13 and current week 14, the run reaches 2, breaks at the idle week
// 12 and starts again at 1, giving current 1 and best 2. If week 12 is a holiday, both are 3.
ReadingStreaks readingStreaks(const std::set<int64_t>& activeWeeks, int64_t currentWeek,
                              const std::function<bool(int64_t)>& isHoliday) {
    // Also keeps begin() from being dereferenced on an empty set.
    if (activeWeeks.empty() || currentWeek < *activeWeeks.begin()) return {};
    // Whether every week of [from, to) is a holiday week. It stops at the first that isn't, so a
    // long gap costs one test unless holidays fill it.
    auto bridged = [&](int64_t from, int64_t to) {
        for (int64_t w = from; w < to; ++w)
            if (!isHoliday(w)) return false;
        return true;
    };
    ReadingStreaks streaks;
    int64_t previous = *activeWeeks.begin();
    for (int64_t week : activeWeeks) {
        // A set is walked in ascending order, so the remaining weeks are later still.
        if (week > currentWeek) break;
        // For neighbouring weeks the range handed to bridged is empty, which counts as bridged,
        // and the run goes on.
        if (week != previous && !bridged(previous + 1, week)) streaks.current = 0;
        streaks.current += 1;
        streaks.best = std::max(streaks.best, streaks.current);
        previous = week;
    }
    // The current week itself is not over, so only the weeks before it can break the run.
    if (previous < currentWeek && !bridged(previous + 1, currentWeek)) streaks.current = 0;
    return streaks;
}

// The weekdays may be covered by different periods, say Monday to Wednesday by one and the rest by
// another. Saturday and Sunday aren't looked at.
bool isHolidayWeek(int64_t week, const std::vector<HolidayPeriod::Days>& holidays, const Calendar& calendar) {
    if (holidays.empty()) return false;
    for (int64_t weekday = 0; weekday < 5; ++weekday) {
        // Noon lies twelve hours from either midnight, so a calendar less than twelve hours away
        // from UTC still puts it on the intended date.
        Date noon = Date::fromDatabase(week * weekSeconds + firstMonday + daySeconds / 2 + weekday * daySeconds);
        int64_t day = calendar.day(noon);
        bool inside = std::any_of(holidays.begin(), holidays.end(),
                                  [&](const HolidayPeriod::Days& d) { return d.first <= day && day <= d.last; });
        if (!inside) return false;
    }
    return true;
}

std::vector<ReadingSticker> ReadingJourney::earnedStickers() const {
    std::vector<ReadingSticker> earned;
    std::copy_if(stickers.begin(), stickers.end(), std::back_inserter(earned),
                 [](const ReadingSticker& s) { return s.earned; });
    return earned;
}

Json ReadingJourney::toJson() const {
    Json genres = Json::array();
    for (ReadingGenre g : genresTried) genres.push_back(json::fromRawEnum(g));
    Json stickerList = Json::array();
    for (const auto& s : stickers) stickerList.push_back(s.toJson());
    return {{"booksRead", booksRead},
            {"pagesRead", pagesRead},
            {"booksOut", booksOut},
            {"streakWeeks", streakWeeks},
            {"bestStreakWeeks", bestStreakWeeks},
            {"level", level.toJson()},
            {"genresTried", genres},
            {"stickers", stickerList},
            {"lovedTitles", lovedTitles}};
}

ReadingJourney ReadingJourney::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return ReadingJourney{
        .booksRead = read<int64_t>(j, "booksRead"),
        .pagesRead = read<int64_t>(j, "pagesRead"),
        .booksOut = read<int64_t>(j, "booksOut"),
        .streakWeeks = read<int64_t>(j, "streakWeeks"),
        .bestStreakWeeks = read<int64_t>(j, "bestStreakWeeks"),
        .level = readRecord<ReadingLevel>(j, "level"),
        .genresTried = readArray(j, "genresTried",
                                 [](const Json& v, std::string_view path) { return toRawEnum<ReadingGenre>(v, path); }),
        .stickers = readRecords<ReadingSticker>(j, "stickers"),
        .lovedTitles = readStrings(j, "lovedTitles"),
    };
}

}  // namespace vevuvez
