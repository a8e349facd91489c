#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// "image/png", "image/jpeg" or "image/webp" from the first 12 bytes; none for anything else.
std::optional<std::string> imageMIMEType(const Bytes& bytes);

struct PixelSize {
    int64_t width = 0;
    int64_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The picture's size in pixels from its header (PNG, JPEG or WebP); none when the header can't be
// read. Nothing is decoded.
std::optional<PixelSize> picturePixelSize(const Bytes& bytes);

// The largest picture kept anywhere: 8,000 pixels a side, 40 megapixels in all.
constexpr int64_t largestPictureSide = 8'000;
constexpr int64_t largestPicturePixels = 40'000'000;
// Whether the picture's header reads and its size is within those limits.
bool isWithinPixelLimits(const Bytes& bytes);

// "data:" + type + ";base64," + the bytes, for embedding in a page; none when the type is not one
// of the three.
std::optional<std::string> imageDataURL(const Bytes& bytes);

// Variable text on a generated page: & < > and the double quote; the apostrophe stays.
std::string escapePageText(std::string_view text);

}  // namespace vevuvez
