#pragma once

#include <string>
#include <string_view>

namespace vevuvez {

// The key that makes copies of one title into one group: "isbn:<isbn>" when the ISBN trimmed of
// spaces and tabs is not empty, else "title:<title>|<authors>", each trimmed and lower-cased.
std::string titleKey(std::string_view isbn, std::string_view title, std::string_view authors);

}  // namespace vevuvez
