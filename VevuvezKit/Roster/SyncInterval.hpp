#pragma once

// The title of an automatic-sync interval, as the desktop and the web settings show it.

#include <cstdint>
#include <string>

namespace vevuvez {

// "6 hours", "12 hours", "Day", "3 days", else "%@ hours"; translated.
std::string syncIntervalTitle(int64_t hours);

}  // namespace vevuvez
