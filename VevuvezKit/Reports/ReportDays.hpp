#pragma once

// Days in the computer's own time zone, as reports and custom reports count them.

#include <optional>
#include <string_view>

#include "VevuvezKit/Core/Date.hpp"

namespace vevuvez {

// Local midnight at the start of the day `moment` falls on.
Date startOfLocalDay(Date moment);
// Local midnight of a "yyyy-MM-dd" day; none for any other text or a day that doesn't exist.
std::optional<Date> localMidnight(std::string_view isoDay);

}  // namespace vevuvez
