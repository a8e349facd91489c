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

std::optional<std::string> imageDataURL(const Bytes& bytes) {
    auto type = imageMIMEType(bytes);
    if (!type) return std::nullopt;
    return "data:" + *type + ";base64," + base64Encode(bytes);
}

std::string escapePageText(std::string_view text) { return text::markupEscaped(text, false); }

}  // namespace vevuvez
