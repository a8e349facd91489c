#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <unicode/uversion.h>

#include "VevuvezKit/Core/Date.hpp"

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace vevuvez {

// The Gregorian calendar in one time zone: which day a moment falls on there, and the same
// wall-clock time on another day. Days are numbered as days since 1970-01-01 (that day is 0),
// so day arithmetic is plain integer arithmetic.
class Calendar {
public:
    // The process's default time zone (TZ, else the system's).
    static Calendar current();
    // An IANA zone name; one ICU doesn't know behaves as UTC.
    explicit Calendar(const std::string& timeZoneID);

    // The day that `moment` falls on in this zone.
    int64_t day(Date moment) const;
    // The hour of the clock there at `moment`, 0 to 23.
    int hour(Date moment) const;
    // `moment`'s wall-clock time of day on `day`; a time that a clock change skips comes out later
    // by the skipped span. Fractions of a second are kept.
    Date sameTime(Date moment, int64_t day) const;

    // The day of a real Gregorian date; none for month 13, 30 February and the like.
    static std::optional<int64_t> dayNumber(int64_t year, int64_t month, int64_t day);
    // 0 for Sunday through 6 for Saturday.
    static int weekday(int64_t day);

    // A day's year, month (1 to 12) and day of the month.
    struct CivilDate {
        int64_t year, month, day;
        friend bool operator==(const CivilDate&, const CivilDate&) = default;
    };
    static CivilDate civilDate(int64_t day);
    // The first instant of `day` in this zone: midnight, or the first moment after a clock change
    // that skips it.
    Date startOfDay(int64_t day) const;

    const std::string& timeZoneID() const { return zoneID_; }

private:
    std::shared_ptr<const icu::TimeZone> zone_;
    std::string zoneID_;
};

}  // namespace vevuvez
