/*
 * Checks when a loan falls due and what a late return costs, with school holidays taken into
 * account. The tables give times as London wall-clock values, which london() turns into moments
 * before they go to LibrarySettings with a London calendar. Holidays reach the settings as JSON
 * text, and that text decides whether days are counted as fixed seconds or as calendar days. The
 * Calendar test covers the day numbers and weekdays on their own.
 */
#include <gtest/gtest.h>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "VevuvezKit/Circulation/Fine.hpp"
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

using namespace vevuvez;

namespace {

// Months run from 1 to 12 here, as people write them; london() shifts them for ICU.
struct Local {
    int year, month, day, hour, minute;
};

// A wall-clock time in London as a moment.
Date london(Local t) {
    // ICU reports failure through this status, which it expects to be set to success before the
    // first call.
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone("Europe/London"), status);
    // A new calendar holds the current time. Clearing it zeroes the seconds and milliseconds,
    // which set() below leaves alone, so equal inputs give equal moments.
    calendar.clear();
    // ICU counts months from 0, so January is 0.
    calendar.set(t.year, t.month - 1, t.day, t.hour, t.minute);
    // ICU gives milliseconds since 1970, and Date is built from seconds.
    return Date(calendar.getTime(status) / 1000.0);
}

// Monday to Friday, both days included, so it takes 5 days out of a loan.
const char* halfTerm = R"([{"name": "Half term", "start": "2025-02-17", "end": "2025-02-21"}])";
const char* christmas = R"([{"name": "Christmas", "start": "2025-12-22", "end": "2026-01-02"}])";

}  // namespace

TEST(DueDates, AroundSchoolHolidays) {
    struct Case {
        const char* what;
        int64_t loanDays;
        const char* holidays;
        Local from, due;
    };
    // A loan that starts in a holiday counts from the day after it, and a holiday that the loan
    // reaches adds its length. A due day that was moved and lands on a weekend goes on to Monday.
    // From 10 February, 14 days reach 24 February; half term adds 5, giving Saturday 1 March, so
    // the loan is due on Monday 3 March. In the chained case that 1 March falls in the second
    // holiday, whose 6 days lead to Friday 7 March.
    const Case cases[] = {
        {"no holidays: 14 × 86,400 s, so a clock change moves the hour",
         14,
         "[]",
         {2025, 3, 20, 10, 0},
         {2025, 4, 3, 11, 0}},
        {"empty holiday text counts as none", 14, "", {2025, 3, 20, 10, 0}, {2025, 4, 3, 11, 0}},
        {"no holidays: negative loan days go back", -2, "[]", {2025, 1, 8, 10, 0}, {2025, 1, 6, 10, 0}},
        {"holidays elsewhere: a clock change inside the loan keeps the time of day",
         14,
         christmas,
         {2025, 3, 20, 10, 0},
         {2025, 4, 3, 10, 0}},
        {"holidays elsewhere: no weekend push when nothing moved",
         14,
         christmas,
         {2025, 1, 4, 9, 15},
         {2025, 1, 18, 9, 15}},
        {"holidays: negative loan days count as none", -3, christmas, {2025, 1, 6, 10, 0}, {2025, 1, 6, 10, 0}},
        {"start inside a holiday counts from the day after it, Saturday pushed to Monday",
         14,
         halfTerm,
         {2025, 2, 18, 13, 40},
         {2025, 3, 10, 13, 40}},
        {"start on the holiday's last day", 14, halfTerm, {2025, 2, 21, 8, 0}, {2025, 3, 10, 8, 0}},
        {"a holiday inside the loan lengthens it, Saturday pushed to Monday",
         14,
         halfTerm,
         {2025, 2, 10, 10, 0},
         {2025, 3, 3, 10, 0}},
        {"a holiday starting on the due day still lengthens it",
         7,
         halfTerm,
         {2025, 2, 10, 10, 0},
         {2025, 2, 24, 10, 0}},
        {"a holiday after the due day does nothing", 6, halfTerm, {2025, 2, 10, 10, 0}, {2025, 2, 16, 10, 0}},
        {"Sunday pushed to Monday after a move", 15, halfTerm, {2025, 2, 20, 10, 0}, {2025, 3, 10, 10, 0}},
        {"chained holidays: the second reached only after lengthening, in any list order",
         14,
         R"([{"name": "Inset", "start": "2025-02-27", "end": "2025-03-04"},
             {"name": "Half term", "start": "2025-02-17", "end": "2025-02-21"}])",
         {2025, 2, 10, 10, 0},
         {2025, 3, 7, 10, 0}},
        {"a period that isn't valid is skipped",
         14,
         R"([{"name": "Typo", "start": "2025-02-21", "end": "2025-02-17"}])",
         {2025, 2, 18, 10, 0},
         {2025, 3, 4, 10, 0}},
        {"unreadable holiday text: calendar days, nothing moved",
         14,
         "not json",
         {2025, 3, 20, 10, 0},
         {2025, 4, 3, 10, 0}},
    };
    Calendar calendar("Europe/London");
    for (const auto& c : cases) {
        // Fresh settings for each case keep one row's values from leaking into the next.
        LibrarySettings settings;
        settings.loanDays = c.loanDays;
        settings.holidaysJSON = c.holidays;
        EXPECT_EQ(settings.dueDate(london(c.from), calendar), london(c.due)) << c.what;
    }
}

TEST(DueDates, KeepsFractionsOfSeconds) {
    LibrarySettings settings;
    // A holiday far from the loan is enough to switch to calendar days, the path that rebuilds the
    // time of day and could lose the fraction.
    settings.holidaysJSON = christmas;
    Date from = london({2025, 3, 20, 10, 0}).adding(12.345);
    Date due = settings.dueDate(from, Calendar("Europe/London"));
    // The sum is inexact in doubles at this size, hence the tolerance.
    EXPECT_NEAR(due.secondsSince1970, london({2025, 4, 3, 10, 0}).secondsSince1970 + 12.345, 1e-6);
}

TEST(Calendar, DaysAndWeekdays) {
    EXPECT_EQ(Calendar::dayNumber(1970, 1, 1), 0);
    // Days count from 1 January 1970 as 0. The year 2000 had a 29 February, which this date comes
    // just after.
    EXPECT_EQ(Calendar::dayNumber(2000, 3, 1), 11017);
    // A day that doesn't exist gives nullopt and does not roll over to 1 March.
    EXPECT_EQ(Calendar::dayNumber(2023, 2, 29), std::nullopt);
    EXPECT_EQ(Calendar::weekday(0), 4);  // Thursday
    // Day −4, a Sunday: weekdays run from Sunday as 0, and days before 1970 must not give a
    // negative one.
    EXPECT_EQ(Calendar::weekday(*Calendar::dayNumber(1969, 12, 28)), 0);
    // Just after midnight in London in summer is still the previous day in UTC.
    Date early = london({2025, 7, 1, 0, 30});
    // 00:30 in British Summer Time is 23:30 UTC the day before, so the day depends on the
    // calendar's zone.
    EXPECT_EQ(Calendar("Europe/London").day(early), Calendar::dayNumber(2025, 7, 1));
    EXPECT_EQ(Calendar("UTC").day(early), Calendar::dayNumber(2025, 6, 30));
}

TEST(LateFines, GraceCapsAndHolidays) {
    struct Case {
        const char* what;
        Local due, returned;
        int64_t grace, cap;
        const char* holidays;
        LateFine fine;
    };
    // The fine holds the days late and the amount, at the default 10 a day. Grace lowers only the
    // amount: 3 days with 2 of grace still read 3 but cost 10. Holidays lower the days themselves:
    // 14 to 24 February is 10 days, less 5 for half term, so 5 days and 50. When the due day is
    // itself in the holiday, only the days after it come off: 7 − 4 = 3.
    const Case cases[] = {
        {"returned before the due time", {2025, 1, 6, 15, 0}, {2025, 1, 6, 14, 0}, 0, 500, "[]", {0, 0}},
        {"returned at the due time", {2025, 1, 6, 15, 0}, {2025, 1, 6, 15, 0}, 0, 500, "[]", {0, 0}},
        {"less than a whole day late", {2025, 1, 6, 15, 0}, {2025, 1, 7, 14, 59}, 0, 500, "[]", {0, 0}},
        {"three days late", {2025, 1, 6, 15, 0}, {2025, 1, 9, 16, 0}, 0, 500, "[]", {3, 30}},
        {"grace days come off the charge", {2025, 1, 6, 15, 0}, {2025, 1, 9, 16, 0}, 2, 500, "[]", {3, 10}},
        {"grace covering every day charges nothing", {2025, 1, 6, 15, 0}, {2025, 1, 9, 16, 0}, 3, 500, "[]", {3, 0}},
        {"negative grace counts as none", {2025, 1, 6, 15, 0}, {2025, 1, 9, 16, 0}, -4, 500, "[]", {3, 30}},
        {"capped per loan", {2025, 1, 6, 15, 0}, {2025, 4, 16, 16, 0}, 0, 500, "[]", {100, 500}},
        {"no cap below 1", {2025, 1, 6, 15, 0}, {2025, 4, 16, 16, 0}, 0, 0, "[]", {100, 1000}},
        {"holiday days inside the lateness are not counted",
         {2025, 2, 14, 15, 0},
         {2025, 2, 24, 15, 0},
         0,
         500,
         halfTerm,
         {5, 50}},
        {"returned during the holiday", {2025, 2, 14, 15, 0}, {2025, 2, 19, 15, 0}, 0, 500, halfTerm, {2, 20}},
        {"holiday days count from the day after the due day",
         {2025, 2, 17, 9, 0},
         {2025, 2, 24, 9, 0},
         0,
         500,
         halfTerm,
         {3, 30}},
        {"late only over the holiday", {2025, 2, 17, 9, 0}, {2025, 2, 21, 18, 0}, 0, 500, halfTerm, {0, 0}},
    };
    Calendar calendar("Europe/London");
    for (const auto& c : cases) {
        LibrarySettings settings;
        settings.finesEnabled = true;
        settings.fineGraceDays = c.grace;
        settings.fineMaxPerLoan = c.cap;
        settings.holidaysJSON = c.holidays;
        EXPECT_EQ(settings.lateFine(london(c.due), london(c.returned), calendar), c.fine) << c.what;
    }
}

TEST(LateFines, NothingUnlessFinesAreOnAndCostSomething) {
    LibrarySettings settings;
    Date due = london({2025, 1, 6, 15, 0});
    Date returned = due.adding(10 * 86'400);
    // Ten days late, yet the days are 0 too, because fines are off by default.
    EXPECT_EQ(settings.lateFine(due, returned), LateFine{});
    settings.finesEnabled = true;
    settings.finePerDay = 0;
    EXPECT_EQ(settings.lateFine(due, returned), LateFine{});
    // Ten days at the largest rate would overflow, so the amount stops at INT64_MAX. The cap of 0
    // means no cap, which would otherwise hide this.
    settings.finePerDay = INT64_MAX;
    settings.fineMaxPerLoan = 0;
    EXPECT_EQ(settings.lateFine(due, returned), (LateFine{10, INT64_MAX}));
}
