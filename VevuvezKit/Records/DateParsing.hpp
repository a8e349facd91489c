#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vevuvez::DateParsing {

// A typed date in one of the forms of the current region (AppFormat::region), read whole and
// strictly, as "yyyy-MM-dd"; none when no form reads the whole text as a real day.
std::optional<std::string> isoDate(std::string_view text);

}  // namespace vevuvez::DateParsing
