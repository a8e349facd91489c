/*
 * Converts between moments and day numbers, which count from 1970-01-01 on one zone's wall clock,
 * so that stepping by days is integer arithmetic. Going from a moment takes just the zone's offset
 * at that moment. Going back sets civil fields on an ICU calendar, since the offset then depends
 * on the local time being looked for. The civil conversions in between use no zone.
 */
#include "VevuvezKit/Core/Calendar.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <optional>

namespace vevuvez {

namespace {

constexpr double msPerDay = 86'400'000.0;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years run from March, so a leap day comes last: 1970-01-01 counts in 1969, as day 306 of
    // that year.
    y -= m <= 2;
    // Division truncates toward zero; taking 399 off a negative year first makes it round down,
    // which keeps `yoe` within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year, month, day;
};

// The inverse of daysFromCivil: 0 becomes 719468, which is era 4, year 369, day 306, and so
// 1970-01-01.
Civil civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp + (mp < 10 ? 3 : -9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::unique_ptr<icu::GregorianCalendar> calendarIn(const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);
    // Pure Gregorian for every date, so day numbers agree with daysFromCivil.
    calendar->setGregorianChange(-INFINITY, status);
    return calendar;
}

// The wall clock's milliseconds since 1970 in the zone at `moment`: the zone's offset then, raw and
// daylight parts together, added to it.
double wallClock(const icu::TimeZone& zone, Date moment) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    double ms = std::floor(moment.secondsSince1970 * 1000.0);
    zone.getOffset(ms, false, raw, dst, status);
    // Without an offset the moment is read as UTC.
    if (U_FAILURE(status)) raw = dst = 0;
    return ms + raw + dst;
}

}  // namespace

Calendar Calendar::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    // Making a zone from its name loads its rules afresh; the zone is never changed once made, so
    // the thread's last one serves while the default zone keeps its name.
    thread_local std::optional<Calendar> last;
    if (!last || last->zoneID_ != text) last.emplace(text);
    return *last;
}

// ICU answers an unknown name with a zone that behaves as GMT, not with null.
Calendar::Calendar(const std::string& timeZoneID)
    : zone_(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID))), zoneID_(timeZoneID) {}

// Rounding down puts a millisecond before local midnight of 1970-01-01 in day -1; truncation would
// give day 0.
int64_t Calendar::day(Date moment) const { return int64_t(std::floor(wallClock(*zone_, moment) / msPerDay)); }

int Calendar::hour(Date moment) const {
    const double local = wallClock(*zone_, moment);
    return int((local - std::floor(local / msPerDay) * msPerDay) / 3'600'000.0);
}

// Keeps the clock time, not the elapsed time, so a move across a daylight saving change isn't a
// multiple of 24 hours.
Date Calendar::sameTime(Date moment, int64_t targetDay) const {
    double ms = std::floor(moment.secondsSince1970 * 1000.0);
    // ICU counts whole milliseconds; the rest is put back at the end.
    double fraction = moment.secondsSince1970 - ms / 1000.0;
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = calendarIn(*zone_);
    calendar->setTime(ms, status);
    int32_t hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    int32_t minute = calendar->get(UCAL_MINUTE, status);
    int32_t second = calendar->get(UCAL_SECOND, status);
    int32_t milli = calendar->get(UCAL_MILLISECOND, status);
    Civil c = civilFromDays(targetDay);
    calendar->clear();
    calendar->set(int32_t(c.year), int32_t(c.month - 1), int32_t(c.day), hour, minute, second);
    calendar->set(UCAL_MILLISECOND, milli);
    double result = calendar->getTime(status);
    if (U_FAILURE(status)) {
        // Far outside ICU's range: the same offset from midnight UTC.
        double intoDay = ms - std::floor(ms / msPerDay) * msPerDay;
        result = double(targetDay) * msPerDay + intoDay;
    }
    return Date(result / 1000.0 + fraction);
}

std::optional<int64_t> Calendar::dayNumber(int64_t year, int64_t month, int64_t day) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes `lengths`.
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    int64_t length = month == 2 && isLeap(year) ? 29 : lengths[month - 1];
    if (day > length) return std::nullopt;
    return daysFromCivil(year, month, day);
}

Calendar::CivilDate Calendar::civilDate(int64_t day) {
    Civil c = civilFromDays(day);
    return {c.year, c.month, c.day};
}

// Where the clocks skip midnight, ICU's lenient calendar gives a later time, so the result needn't
// read 00:00.
Date Calendar::startOfDay(int64_t targetDay) const {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = calendarIn(*zone_);
    Civil c = civilFromDays(targetDay);
    calendar->clear();
    calendar->set(int32_t(c.year), int32_t(c.month - 1), int32_t(c.day), 0, 0, 0);
    double result = calendar->getTime(status);
    if (U_FAILURE(status)) result = double(targetDay) * msPerDay;
    return Date(result / 1000.0);
}

int Calendar::weekday(int64_t day) {
    // 1970-01-01 was a Thursday.
    int64_t w = (day + 4) % 7;
    // The remainder keeps the dividend's sign: day -5 gives -1, which becomes 6, Saturday, with
    // Sunday as 0.
    return int(w < 0 ? w + 7 : w);
}

}  // namespace vevuvez
