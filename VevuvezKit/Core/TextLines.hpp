#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vevuvez::text {

// The lines of a typed or pasted list, split at every line terminator (LF, VT, FF, CR, CR LF,
// NEL, LS, PS), each line as typed, empty ones dropped.
std::vector<std::string> nonEmptyLines(std::string_view s);

}  // namespace vevuvez::text
