#pragma once

// A pupil's reading journey: what they have finished, how steadily they read, and what it earned.
// Worked out from the loans on every call; nothing of it is stored.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Reading/ReadingGenre.hpp"
#include "VevuvezKit/Reading/ReadingLevel.hpp"
#include "VevuvezKit/Reading/ReadingSticker.hpp"

namespace vevuvez {

class Calendar;

struct ReadingJourney {
    int64_t booksRead = 0;  // different titles (by title key) among returned loans
    int64_t pagesRead = 0;  // one copy per title
    int64_t booksOut = 0;
    int64_t streakWeeks = 0;
    int64_t bestStreakWeeks = 0;
    ReadingLevel level = ReadingLevel::forBooks(0);
    std::vector<ReadingGenre> genresTried;  // genre order
    std::vector<ReadingSticker> stickers;   // all 22 once computed; empty in the default value
    std::vector<std::string> lovedTitles;   // finished titles rated loved, by code point

    std::vector<ReadingSticker> earnedStickers() const;

    Json toJson() const;
    static ReadingJourney fromJson(const Json& json);
    friend bool operator==(const ReadingJourney&, const ReadingJourney&) = default;
};

// Weeks run Monday 00:00 UTC to Monday 00:00 UTC; week 0 starts on Monday 5 January 1970. Floored,
// so moments before that fall in negative weeks.
int64_t readingWeek(int64_t secondsSince1970);

struct ReadingStreaks {
    int64_t current = 0;
    int64_t best = 0;
    friend bool operator==(const ReadingStreaks&, const ReadingStreaks&) = default;
};
// The run of active weeks up to `currentWeek`: a holiday week neither adds nor breaks it, and the
// current week can't break it before it is over. Active weeks after `currentWeek` count nothing.
ReadingStreaks readingStreaks(const std::set<int64_t>& activeWeeks, int64_t currentWeek,
                              const std::function<bool(int64_t week)>& isHolidayWeek);

// Whether Monday to Friday of the week all fall inside the holidays (HolidayPeriod::days of each),
// each weekday taken as the day in `calendar` that holds noon UTC of it.
bool isHolidayWeek(int64_t week, const std::vector<HolidayPeriod::Days>& holidays, const Calendar& calendar);

}  // namespace vevuvez
