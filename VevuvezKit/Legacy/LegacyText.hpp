#pragma once

// Small text tests the older library's reader shares between its tables and its preferences.

#include <string>
#include <string_view>

namespace vevuvez::legacy {

std::string asciiLowercased(std::string_view s);
inline bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }
// Something@something.something, none of the parts holding white space, "@", "<", ">", a double
// quote, a comma or a semicolon; the part after "@" may hold more points.
bool isEmailAddress(std::string_view s);

}  // namespace vevuvez::legacy
