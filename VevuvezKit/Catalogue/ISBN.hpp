#pragma once

#include <string>
#include <string_view>

namespace vevuvez::ISBN {

// The ASCII digits and the letter X of a text, X upper-cased; every other character is dropped
// (other scripts' digits too, as no check digit could ever take them). Never fails.
std::string normalised(std::string_view text);

}  // namespace vevuvez::ISBN
