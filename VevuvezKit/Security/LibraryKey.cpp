/*
 * Turns a library key into text a person can copy, and back again. For 32-byte keys recoveryText
 * and fromText undo each other, and fromEnvironment hands its value to the same parser, so typed
 * and configured keys follow the same rules.
 */
#include "VevuvezKit/Security/LibraryKey.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>

#include "VevuvezKit/Security/Hashes.hpp"

namespace vevuvez {

LibraryKey LibraryKey::random() { return LibraryKey{randomBytes(32)}; }

std::string LibraryKey::recoveryText() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Four bytes give eight digits, so a dash comes before bytes 4, 8 and so on up to 28:
        // seven dashes among 64 digits.
        if (i > 0 && i % 4 == 0) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

std::optional<LibraryKey> LibraryKey::fromText(std::string_view text) {
    std::string digits;
    size_t others = 0;
    int32_t i = 0, length = int32_t(text.size());
    // U8_NEXT works with int32_t positions; a length that changed in the cast is refused before
    // it's used.
    if (size_t(length) != text.size()) return std::nullopt;
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return std::nullopt;  // not UTF-8
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (hex) {
            digits += char(c);
        } else if (c != '-' && !u_isUWhiteSpace(c)) {
            ++others;
        }
    }
    if (digits.size() != 64 || others != 0) return std::nullopt;
    auto key = vevuvez::bytes(digits);
    if (!key) return std::nullopt;
    return LibraryKey{std::move(*key)};
}

std::optional<LibraryKey> LibraryKey::fromEnvironment() {
    const char* value = std::getenv("VEVUVEZ_DB_KEY");
    if (!value || !*value) return std::nullopt;
    return fromText(value);
}

}  // namespace vevuvez
