#pragma once

#include <string>
#include <string_view>

namespace vevuvez::ISBN {

// The ASCII digits and the letter X of a text, X upper-cased; every other character is dropped
// (other scripts' digits too, as no check digit could ever take them). Never fails.
std::string normalised(std::string_view text);

// Whether the normalised text is an ISBN-10 (weights 10 to 1, a sum divisible by 11, X standing
// for 10 in the last place only) or an ISBN-13 (weights 1, 3, 1, …, a sum divisible by 10, no X).
// Any prefix is accepted for an ISBN-13.
bool isValid(std::string_view text);

}  // namespace vevuvez::ISBN
