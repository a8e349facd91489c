/*
 * Tests a date against fixed UTC bounds and turns a failure into a translated InvalidArgument.
 */
#include "VevuvezKit/Core/DateBounds.hpp"

#include <cmath>
#include <string>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::dateBounds {

namespace {

// The error text prints firstYear and lastYear, so both bounds must change together with them.
constexpr double firstMoment = -2208988800.0;  // 1900-01-01 00:00 UTC
constexpr double pastLast = 7289654400.0;      // 2201-01-01 00:00 UTC

}  // namespace

bool holds(Date date) {
    double at = date.secondsSince1970;
    // The upper bound is exclusive, keeping 2200's last fractions of a second.
    return std::isfinite(at) && at >= firstMoment && at < pastLast;
}

void checkDate(Date date, std::string_view label, std::string_view argument) {
    if (holds(date)) return;
    throw InvalidArgument(std::string(argument),
                          tr("%@ must be a date from %@ to %@.",
                             {tr(std::string(label)), std::to_string(firstYear), std::to_string(lastYear)}));
}

}  // namespace vevuvez::dateBounds
