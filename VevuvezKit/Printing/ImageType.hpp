#pragma once

#include <optional>
#include <string>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// "image/png", "image/jpeg" or "image/webp" from the first 12 bytes; none for anything else.
std::optional<std::string> imageMIMEType(const Bytes& bytes);

}  // namespace vevuvez
