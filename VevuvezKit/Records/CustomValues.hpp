#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// A record's values of the school's custom fields, keyed by custom-field id.
using CustomValues = std::map<int64_t, std::string>;

namespace json {
// An array alternating id and value: [3, "Red", 7, "yes"].
Json fromCustomValues(const CustomValues& values);
CustomValues toCustomValues(const Json& v, std::string_view path);
}  // namespace json

// Same ids, values canonically equivalent.
bool sameCustomValues(const CustomValues& a, const CustomValues& b);

}  // namespace vevuvez
