#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// "image/png", "image/jpeg" or "image/webp" from the first 12 bytes; none for anything else.
std::optional<std::string> imageMIMEType(const Bytes& bytes);

// Width and height as a decoder reads them from the picture's header (PNG IHDR, JPEG SOF, WebP
// VP8, VP8L or VP8X); none when the header doesn't say or a decoder would refuse it.
std::optional<std::pair<uint32_t, uint32_t>> picturePixels(const Bytes& bytes);

// A decoded picture takes 4 bytes a pixel wherever it is shown or printed, and its header alone
// can declare any size.
inline constexpr uint32_t largestPictureSide = 8000;
inline constexpr uint64_t largestPicturePixels = 40'000'000;
// Throws LibraryError invalidPhoto naming the limits when the declared size is over them or can't
// be read.
void requirePictureWithinPixelLimits(const Bytes& bytes);
bool pictureWithinPixelLimits(const Bytes& bytes);

// "data:" + type + ";base64," + the bytes, for embedding in a page; none when the type is not one
// of the three.
std::optional<std::string> imageDataURL(const Bytes& bytes);

// Variable text on a generated page: & < > and the double quote; the apostrophe stays.
std::string escapePageText(std::string_view text);

}  // namespace vevuvez
