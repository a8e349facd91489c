/*
 * Turns days into moments at midnight in the time zone ICU takes from the computer. Both public
 * functions end in the same helper, one starting from a moment and the other from text. They
 * differ on failure: startOfLocalDay hands back the moment it was given, while localMidnight gives
 * none.
 */
#include "VevuvezKit/Reports/ReportDays.hpp"

#include <memory>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {

std::optional<Date> midnight(int32_t year, int32_t month, int32_t day) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
    if (U_FAILURE(status)) return std::nullopt;
    // A new calendar holds the present time, and set below leaves its milliseconds alone, so
    // without clear they would end up in the result.
    calendar.clear();
    // ICU counts months from 0: March arrives as 3 and is set as 2.
    calendar.set(year, month - 1, day, 0, 0, 0);
    UDate at = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date(at / 1000.0);
}

}  // namespace

Date startOfLocalDay(Date moment) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
    if (U_FAILURE(status)) return moment;
    calendar.setTime(moment.secondsSince1970 * 1000.0, status);
    auto at = midnight(calendar.get(UCAL_YEAR, status), calendar.get(UCAL_MONTH, status) + 1,
                       calendar.get(UCAL_DATE, status));
    return U_FAILURE(status) || !at ? moment : *at;
}

std::optional<Date> localMidnight(std::string_view isoDay) {
    if (isoDay.size() != 10 || isoDay[4] != '-' || isoDay[7] != '-') return std::nullopt;
    auto y = text::wholeNumber(isoDay.substr(0, 4)), m = text::wholeNumber(isoDay.substr(5, 2)),
         d = text::wholeNumber(isoDay.substr(8, 2));
    // The calendar is lenient and would roll 30 February on into March, so the day must be checked
    // before midnight sees it.
    if (!y || !m || !d || !Calendar::dayNumber(*y, *m, *d)) return std::nullopt;
    return midnight(int32_t(*y), int32_t(*m), int32_t(*d));
}

}  // namespace vevuvez
