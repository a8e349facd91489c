#pragma once

// The dates a library can have: what a person types or a caller sends for a record's own date (a
// news item's posting and expiry, a reading goal's span) is held to them before it is stored, so
// no page ever shows a year of seven digits.

#include <string_view>

#include "VevuvezKit/Core/Date.hpp"

namespace vevuvez::dateBounds {

inline constexpr int firstYear = 1900;
inline constexpr int lastYear = 2200;

// From the start of firstYear to the end of lastYear (UTC); never a non-finite time.
bool holds(Date date);

// Throws InvalidArgument(argument, "<label> must be a date from 1900 to 2200.") for a date
// outside them; `label` is the field's name as the forms show it (English; translated here).
void checkDate(Date date, std::string_view label, std::string_view argument);

}  // namespace vevuvez::dateBounds
