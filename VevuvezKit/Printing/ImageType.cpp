#include "VevuvezKit/Printing/ImageType.hpp"

#include <cstring>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"

namespace vevuvez {

std::optional<std::string> imageMIMEType(const Bytes& b) {
    if (b.size() >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) return "image/png";
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return "image/jpeg";
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
        return "image/webp";
    return std::nullopt;
}

namespace {

uint32_t bigEndian16(const Bytes& b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }
uint32_t bigEndian32(const Bytes& b, size_t at) { return bigEndian16(b, at) << 16 | bigEndian16(b, at + 2); }
uint32_t littleEndian16(const Bytes& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t littleEndian24(const Bytes& b, size_t at) { return littleEndian16(b, at) | uint32_t(b[at + 2]) << 16; }

std::optional<std::pair<uint32_t, uint32_t>> jpegPixels(const Bytes& b) {
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return std::nullopt;
        uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before any frame
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size()) return std::nullopt;
            return std::pair{bigEndian16(b, at + 7), bigEndian16(b, at + 5)};
        }
        at += 2 + bigEndian16(b, at + 2);
    }
    return std::nullopt;
}

std::optional<std::pair<uint32_t, uint32_t>> webpPixels(const Bytes& b) {
    if (b.size() < 30) return std::nullopt;
    auto chunk = [&](const char* name) { return std::memcmp(b.data() + 12, name, 4) == 0; };
    if (chunk("VP8X")) return std::pair{littleEndian24(b, 24) + 1, littleEndian24(b, 27) + 1};
    if (chunk("VP8L") && b[20] == 0x2F) {
        uint32_t bits = uint32_t(b[21]) | uint32_t(b[22]) << 8 | uint32_t(b[23]) << 16 | uint32_t(b[24]) << 24;
        return std::pair{(bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1};
    }
    if (chunk("VP8 ") && b[23] == 0x9D && b[24] == 0x01 && b[25] == 0x2A)
        return std::pair{littleEndian16(b, 26) & 0x3FFF, littleEndian16(b, 28) & 0x3FFF};
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> picturePixels(const Bytes& b) {
    auto type = imageMIMEType(b);
    if (!type) return std::nullopt;
    if (*type == "image/png") {
        if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return std::nullopt;
        return std::pair{bigEndian32(b, 16), bigEndian32(b, 20)};
    }
    if (*type == "image/jpeg") return jpegPixels(b);
    return webpPixels(b);
}

bool pictureWithinPixelLimits(const Bytes& bytes) {
    auto pixels = picturePixels(bytes);
    if (!pixels) return true;
    auto [width, height] = *pixels;
    return width <= largestPictureSide && height <= largestPictureSide &&
           uint64_t(width) * height <= largestPicturePixels;
}

void requirePictureWithinPixelLimits(const Bytes& bytes) {
    if (pictureWithinPixelLimits(bytes)) return;
    throw LibraryError::invalidPhoto(
        tr("Choose a PNG, JPEG or WebP picture of at most %@ pixels a side and %@ megapixels.",
           {int64_t(largestPictureSide), int64_t(largestPicturePixels / 1'000'000)}));
}

std::optional<std::string> imageDataURL(const Bytes& bytes) {
    auto type = imageMIMEType(bytes);
    if (!type) return std::nullopt;
    return "data:" + *type + ";base64," + base64Encode(bytes);
}

std::string escapePageText(std::string_view text) { return text::markupEscaped(text, false); }

}  // namespace vevuvez
