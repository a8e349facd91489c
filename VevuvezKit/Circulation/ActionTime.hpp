#pragma once

// The times callers send with their lends and returns (an offline desk's queued actions, the
// `at` of a single lend or return, a batch's `now`), held to the library's own clock.

#include <string>

#include "VevuvezKit/Core/Date.hpp"

namespace vevuvez {

// Offline actions are taken while the server can't be reached, so none is older than this.
inline constexpr double offlineActionsOldestDays = 30;
// How far a desk's clock may be off the library's while its times still tell the order of things:
// a return dated up to this long before the copy's current loan began is that loan's return.
inline constexpr double callersClockAllowanceSeconds = 300;

// `at` as the library records it: never after `now`, so a time ahead of the library's clock (a
// fast desk clock, however fast) is recorded at `now`. Throws InvalidArgument(argument, …) for a
// time that is not finite or is more than offlineActionsOldestDays before `now`.
Date callersActionTime(Date at, Date now, const std::string& argument = "at");

}  // namespace vevuvez
