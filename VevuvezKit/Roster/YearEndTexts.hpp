#pragma once

// What the year end tells people, in the interface language, for the web pages and the desktop
// alike: each count through the plural call.

#include <cstdint>
#include <string>

#include "VevuvezKit/Roster/YearEnd.hpp"

namespace vevuvez {

// "3 students move up · 1 leaves the school".
std::string rolloverCounts(int64_t movingUp, int64_t leaving);
std::string leaversOwingText(int64_t owing);
// The question before the rollover is applied.
std::string rolloverQuestion(int64_t movingUp, int64_t leaving);
// The first sentence of the rollover's outcome.
std::string rolloverMovedText(int64_t moved, int64_t left);
// The books returned, then the fines and the reservations, each only from 1 up.
std::string returnAllOutcome(const ReturnAllResult& result);

}  // namespace vevuvez
