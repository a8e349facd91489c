#pragma once

namespace vevuvez::test_clock {

// Moves what `Date::now()` answers by `seconds` for the whole process; time goes on running from
// there, so deadlines and waits still work. Only tests call it, through their support library's
// `TestClock`, to make "today" a day they chose.
void shift(double seconds);

}  // namespace vevuvez::test_clock
