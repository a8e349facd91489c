#include "VevuvezKit/Printing/ImageType.hpp"

#include <algorithm>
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

// As the decoders read the markers: bytes between segments that are not a marker are skipped,
// fill bytes (0xFF) before a marker too, and the frame's size is the one frame header before the
// scan. Anything a decoder gives up on (a scan or the end before a frame, a second start or frame,
// a length that doesn't fit its segment, an empty frame) has no size.
std::optional<std::pair<uint32_t, uint32_t>> jpegPixels(const Bytes& b) {
    std::optional<std::pair<uint32_t, uint32_t>> frame;
    size_t at = 2;
    while (at < b.size()) {
        if (b[at] != 0xFF) {  // a stray byte
            ++at;
            continue;
        }
        while (at < b.size() && b[at] == 0xFF) ++at;  // fill bytes
        if (at >= b.size()) break;
        const uint8_t marker = b[at++];
        if (marker == 0x00) continue;                                        // a stuffed zero: no marker
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length follows
        if (marker == 0xD8 || marker == 0xD9) return std::nullopt;           // a second start, or the end
        if (at + 2 > b.size()) return std::nullopt;
        const uint32_t length = bigEndian16(b, at);
        if (length < 2 || at + length > b.size()) return std::nullopt;
        if (marker == 0xDA) return frame;  // the scan: what the decoder allocates for is known
        const bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            if (frame || length < 8) return std::nullopt;
            const uint32_t height = bigEndian16(b, at + 3), width = bigEndian16(b, at + 5);
            if (width == 0 || height == 0) return std::nullopt;
            frame = std::pair{width, height};
        }
        at += length;
    }
    return std::nullopt;
}

uint32_t littleEndian32(const Bytes& b, size_t at) { return littleEndian16(b, at) | littleEndian16(b, at + 2) << 16; }

// The size a lossless or lossy bitstream says, its chunk header at `at`; sizes and signatures a
// decoder refuses have none.
std::optional<std::pair<uint32_t, uint32_t>> bitstreamPixels(const Bytes& b, size_t at) {
    if (at > b.size() || b.size() - at < 18) return std::nullopt;
    auto chunk = [&](const char* name) { return std::memcmp(b.data() + at, name, 4) == 0; };
    const size_t data = at + 8;
    if (chunk("VP8L") && b[data] == 0x2F) {
        uint32_t bits = littleEndian32(b, data + 1);
        if (bits >> 29 != 0) return std::nullopt;  // a version no decoder knows
        return std::pair{(bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1};
    }
    // A key frame (its tag's lowest bit clear) of a known profile, shown, with the start code.
    if (chunk("VP8 ") && (b[data] & 0x01) == 0 && (b[data] >> 1 & 0x07) <= 3 && (b[data] & 0x10) != 0 &&
        b[data + 3] == 0x9D && b[data + 4] == 0x01 && b[data + 5] == 0x2A) {
        uint32_t width = littleEndian16(b, data + 6) & 0x3FFF, height = littleEndian16(b, data + 8) & 0x3FFF;
        if (width == 0 || height == 0) return std::nullopt;
        return std::pair{width, height};
    }
    return std::nullopt;
}

// The chunks from `at` to `end`, each its name and where its header starts; stops at one that
// runs past the end.
template <class Visit>
void eachChunk(const Bytes& b, size_t at, size_t end, Visit&& visit) {
    while (at + 8 <= end) {
        const uint64_t length = littleEndian32(b, at + 4);
        if (at + 8 + length > end) return;
        if (!visit(std::string_view(reinterpret_cast<const char*>(b.data() + at), 4), at)) return;
        at += 8 + length + (length & 1);  // chunks are padded to an even length
    }
}

// An extended file's canvas, which the decoder allocates, must be what its picture's bitstream
// says (else the decoder reads past what was checked): the one bitstream of a still picture, or
// every frame of an animation, each within the canvas and of the size its frame header says.
std::optional<std::pair<uint32_t, uint32_t>> extendedWebpPixels(const Bytes& b) {
    if (littleEndian32(b, 16) != 10) return std::nullopt;  // the only length a decoder takes
    const uint32_t width = littleEndian24(b, 24) + 1, height = littleEndian24(b, 27) + 1;
    const bool animated = (b[20] & 0x02) != 0;
    const size_t end = std::min<size_t>(b.size(), size_t(littleEndian32(b, 4)) + 8);
    bool found = false, fits = true;
    eachChunk(b, 30, end, [&](std::string_view name, size_t at) {
        if (!animated && (name == "VP8 " || name == "VP8L")) {
            found = true;
            fits = bitstreamPixels(b, at) == std::pair{width, height};
            return false;
        }
        if (animated && name == "ANMF") {
            const size_t frame = at + 8, frameEnd = frame + littleEndian32(b, at + 4);
            if (frameEnd - frame < 16) return fits = false;
            const uint32_t x = littleEndian24(b, frame) * 2, y = littleEndian24(b, frame + 3) * 2;
            const uint32_t w = littleEndian24(b, frame + 6) + 1, h = littleEndian24(b, frame + 9) + 1;
            if (uint64_t(x) + w > width || uint64_t(y) + h > height) return fits = false;
            bool framed = false;
            eachChunk(b, frame + 16, frameEnd, [&](std::string_view inner, size_t innerAt) {
                if (inner != "VP8 " && inner != "VP8L") return true;
                framed = bitstreamPixels(b, innerAt) == std::pair{w, h};
                return false;
            });
            found = true;
            return fits = framed;
        }
        return true;
    });
    if (!found || !fits) return std::nullopt;
    return std::pair{width, height};
}

std::optional<std::pair<uint32_t, uint32_t>> webpPixels(const Bytes& b) {
    if (b.size() < 30) return std::nullopt;
    if (std::memcmp(b.data() + 12, "VP8X", 4) == 0) return extendedWebpPixels(b);
    return bitstreamPixels(b, 12);
}

// The signature whole, then IHDR as the first chunk, its size within what a decoder takes.
std::optional<std::pair<uint32_t, uint32_t>> pngPixels(const Bytes& b) {
    static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 24 || std::memcmp(b.data(), signature, sizeof signature) != 0 || bigEndian32(b, 8) != 13 ||
        std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    uint32_t width = bigEndian32(b, 16), height = bigEndian32(b, 20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
    return std::pair{width, height};
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> picturePixels(const Bytes& b) {
    auto type = imageMIMEType(b);
    if (!type) return std::nullopt;
    if (*type == "image/png") return pngPixels(b);
    if (*type == "image/jpeg") return jpegPixels(b);
    return webpPixels(b);
}

bool pictureWithinPixelLimits(const Bytes& bytes) {
    // A size that can't be read is no smaller than one too large: the decoder reads it its own way.
    auto pixels = picturePixels(bytes);
    if (!pixels) return false;
    auto [width, height] = *pixels;
    return width <= largestPictureSide && height <= largestPictureSide &&
           uint64_t(width) * height <= largestPicturePixels;
}

void requirePictureWithinPixelLimits(const Bytes& bytes) {
    if (pictureWithinPixelLimits(bytes)) return;
    throw LibraryError::invalidPhoto(
        tr("Choose a PNG, JPEG or WebP picture of at most %@ a side and %@.",
           {VevuvezLocalisation::plural(int64_t(largestPictureSide), "%@ pixel", "%@ pixels"),
            VevuvezLocalisation::plural(int64_t(largestPicturePixels / 1'000'000), "%@ megapixel", "%@ megapixels")}));
}

std::optional<std::string> imageDataURL(const Bytes& bytes) {
    auto type = imageMIMEType(bytes);
    if (!type) return std::nullopt;
    return "data:" + *type + ";base64," + base64Encode(bytes);
}

std::string escapePageText(std::string_view text) { return text::markupEscaped(text, false); }

}  // namespace vevuvez
