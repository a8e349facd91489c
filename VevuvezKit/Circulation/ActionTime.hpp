#pragma once

// The times callers send with their lends and returns (an offline desk's queued actions, the
// `at` of a single lend or return, a batch's `now`), held to the library's own clock.

#include <string>

#include "VevuvezKit/Core/Date.hpp"

namespace vevuvez {

// Offline actions are taken while the server can't be reached, so none is older than this.
inline constexpr double offlineActionsOldestDays = 30;
// How far a caller's clock may run ahead of the library's: a time up to this far after `now` is
// recorded at `now`; a later one was never taken by a clock that is right.
inline constexpr double callersClockAheadSeconds = 300;

// `at` as the library records it: never after `now`. Throws InvalidArgument(argument, …) for a
// time that is not finite, is more than offlineActionsOldestDays before `now`, or is more than
// callersClockAheadSeconds after it.
Date callersActionTime(Date at, Date now, const std::string& argument = "at");

}  // namespace vevuvez
