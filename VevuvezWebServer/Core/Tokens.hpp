#pragma once

// The secrets the server makes and compares: session ids, form tokens, API tokens, upload keys.

#include <cstddef>
#include <string>
#include <string_view>

namespace vevuvez::web {

// n bytes from the system's secure random source as 2n lower-case hexadecimal digits.
std::string randomHex(size_t bytes);

// Equal texts, compared in time that does not depend on where they differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace vevuvez::web
