#pragma once

// Pieces of the settings and administration pages' markup.

#include <string>
#include <string_view>

namespace vevuvez::web {

// A label (translated text, escaped here) for the control with the id "f-<name>", then the input
// itself; `extra` holds further attributes written as they are.
std::string labelledInput(std::string_view name, std::string_view label, std::string_view type, std::string_view value,
                          std::string_view extra = "");

}  // namespace vevuvez::web
