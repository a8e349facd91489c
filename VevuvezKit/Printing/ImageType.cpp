#include "VevuvezKit/Printing/ImageType.hpp"

#include <cstring>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

std::optional<std::string> imageMIMEType(const Bytes& b) {
    if (b.size() >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) return "image/png";
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return "image/jpeg";
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
        return "image/webp";
    return std::nullopt;
}

namespace {

int64_t bigEndian(const Bytes& b, size_t at, size_t count) {
    int64_t v = 0;
    for (size_t i = 0; i < count; ++i) v = (v << 8) | b[at + i];
    return v;
}

int64_t littleEndian(const Bytes& b, size_t at, size_t count) {
    int64_t v = 0;
    for (size_t i = count; i-- > 0;) v = (v << 8) | b[at + i];
    return v;
}

std::optional<PixelSize> jpegSize(const Bytes& b) {
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return std::nullopt;
        uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        size_t length = size_t(bigEndian(b, at + 2, 2));
        if (length < 2) return std::nullopt;
        // Start of frame: every SOFn but the huffman, arithmetic-conditioning and JPG markers.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (at + 9 > b.size()) return std::nullopt;
            return PixelSize{bigEndian(b, at + 7, 2), bigEndian(b, at + 5, 2)};
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<PixelSize> webpSize(const Bytes& b) {
    if (b.size() < 30) return std::nullopt;
    std::string_view chunk(reinterpret_cast<const char*>(b.data()) + 12, 4);
    if (chunk == "VP8X") return PixelSize{littleEndian(b, 24, 3) + 1, littleEndian(b, 27, 3) + 1};
    if (chunk == "VP8L") {
        if (b[20] != 0x2F) return std::nullopt;
        int64_t bits = littleEndian(b, 21, 4);
        return PixelSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (chunk == "VP8 ") {
        if (b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A) return std::nullopt;
        return PixelSize{littleEndian(b, 26, 2) & 0x3FFF, littleEndian(b, 28, 2) & 0x3FFF};
    }
    return std::nullopt;
}

}  // namespace

std::optional<PixelSize> picturePixelSize(const Bytes& b) {
    auto type = imageMIMEType(b);
    if (!type) return std::nullopt;
    std::optional<PixelSize> size;
    if (*type == "image/png") {
        if (b.size() >= 24 && std::memcmp(b.data() + 12, "IHDR", 4) == 0)
            size = PixelSize{bigEndian(b, 16, 4), bigEndian(b, 20, 4)};
    } else if (*type == "image/jpeg") {
        size = jpegSize(b);
    } else {
        size = webpSize(b);
    }
    if (size && (size->width <= 0 || size->height <= 0)) return std::nullopt;
    return size;
}

bool isWithinPixelLimits(const Bytes& bytes) {
    auto size = picturePixelSize(bytes);
    return size && size->width <= largestPictureSide && size->height <= largestPictureSide &&
           size->width * size->height <= largestPicturePixels;
}

std::optional<std::string> imageDataURL(const Bytes& bytes) {
    auto type = imageMIMEType(bytes);
    if (!type) return std::nullopt;
    return "data:" + *type + ";base64," + base64Encode(bytes);
}

std::string escapePageText(std::string_view text) { return text::markupEscaped(text, false); }

}  // namespace vevuvez
