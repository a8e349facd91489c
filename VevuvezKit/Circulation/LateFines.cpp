/*
 * Works out how many days late a return is and what it costs, leaving out holidays and applying
 * the grace days and the cap.
 */
#include <algorithm>
#include <climits>
#include <cstdint>

#include "VevuvezKit/Circulation/Fine.hpp"
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

namespace vevuvez {

LateFine LibrarySettings::lateFine(Date dueAt, Date returnedAt) const {
    return lateFine(dueAt, returnedAt, Calendar::current());
}

LateFine LibrarySettings::lateFine(Date dueAt, Date returnedAt, const Calendar& calendar) const {
    if (!finesEnabled || finePerDay < 1 || !(returnedAt > dueAt)) return {};
    double span = returnedAt.secondsSince(dueAt) / 86'400;
    // Part days are dropped, so 2.9 days count as 2. The bound keeps the conversion within
    // int64_t, as a larger double would be undefined.
    int64_t wholeDays = span < 9.2e18 ? int64_t(span) : INT64_MAX;

    int64_t holidayDays = 0;
    int64_t afterDue = calendar.day(dueAt) + 1;
    int64_t returnDay = calendar.day(returnedAt);
    for (const auto& holiday : holidays()) {
        auto period = holiday.days();
        if (!period) continue;
        // Clips the holiday to the days after the due day, up to the return day. Due on day 100
        // and back on day 110, a holiday from 98 to 103 takes off 3 days.
        int64_t from = std::max(afterDue, period->first);
        int64_t to = std::min(returnDay, period->last);
        if (from <= to) holidayDays += to - from + 1;
    }

    LateFine fine;
    fine.daysLate = std::max<int64_t>(wholeDays - holidayDays, 0);
    // Grace days lower the charge but not the days reported: 7 days late with 2 of grace charges
    // 5.
    int64_t charged = std::max<int64_t>(fine.daysLate - std::max<int64_t>(fineGraceDays, 0), 0);
    // An overflowing product is held at the maximum, so the cap below still applies.
    if (__builtin_mul_overflow(finePerDay, charged, &fine.amount)) fine.amount = INT64_MAX;
    if (fineMaxPerLoan >= 1) fine.amount = std::min(fine.amount, fineMaxPerLoan);
    return fine;
}

}  // namespace vevuvez
