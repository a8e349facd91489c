#pragma once

// "Today" chosen by the test: for one scope, `Date::now()` (and so every page, store call and
// worker that asks it) starts at the given time and runs on from there. Tests whose expectation
// depends on the day, week, month, term or year take one, so they hold on any day they run.

#include <chrono>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/TestClock.hpp"

namespace vevuvez::testing {

// A moment given in UTC.
inline Date utc(int year, unsigned month, unsigned day, int hour = 12, int minute = 0, int second = 0) {
    using namespace std::chrono;
    auto days = sys_days(year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)));
    return Date(double(days.time_since_epoch().count()) * 86400.0 + hour * 3600.0 + minute * 60.0 + second);
}

struct TestClock {
    explicit TestClock(Date at) {
        test_clock::shift(0);
        test_clock::shift(at.secondsSince(Date::now()));
    }
    ~TestClock() { test_clock::shift(0); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
};

// The days the tests mean when they say "this week": a Wednesday, far from either end of the
// reading week, and a Monday, for the tests whose point is the week's first day.
inline Date aWednesday() { return utc(2026, 12, 16, 12); }
inline Date aMonday() { return utc(2026, 12, 14, 12); }

}  // namespace vevuvez::testing
