/*
 * Checks a time sent by a caller against the library's clock and returns the time to record, or
 * throws.
 */
#include "VevuvezKit/Circulation/ActionTime.hpp"

#include <cmath>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

Date callersActionTime(Date at, Date now, const std::string& argument) {
    const double seconds = at.secondsSince1970, clock = now.secondsSince1970;
    // Has to come first: NaN makes both comparisons below false and would be recorded as `now`.
    if (!std::isfinite(seconds))
        throw InvalidArgument(argument, tr("The time sent with this isn't a date and time, so it was not recorded."));
    // Exactly 30 days, 2,592,000 seconds, is still accepted.
    if (seconds < clock - offlineActionsOldestDays * 86'400)
        throw InvalidArgument(argument, tr("The time sent with this is more than 30 days before the library's clock, "
                                           "so it was not recorded. Check the date and time of the computer that "
                                           "sent it."));
    return seconds < clock ? at : now;
}

}  // namespace vevuvez
