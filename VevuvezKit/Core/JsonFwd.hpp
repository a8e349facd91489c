#pragma once

// The names of the JSON types, for headers that only pass JSON values along; code that reads or
// builds them includes VevuvezKit/Core/Json.hpp.

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vevuvez {

using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

}  // namespace vevuvez
