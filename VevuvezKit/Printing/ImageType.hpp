#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// "image/png", "image/jpeg" or "image/webp" from the first 12 bytes; none for anything else.
std::optional<std::string> imageMIMEType(const Bytes& bytes);

// "data:" + type + ";base64," + the bytes, for embedding in a page; none when the type is not one
// of the three.
std::optional<std::string> imageDataURL(const Bytes& bytes);

// Variable text on a generated page: & < > and the double quote; the apostrophe stays.
std::string escapePageText(std::string_view text);

}  // namespace vevuvez
