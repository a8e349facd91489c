/*
 * Turns secure random bytes into hexadecimal text, and compares texts without stopping at the
 * first difference.
 */
#include "VevuvezWebServer/Core/Tokens.hpp"

#include <cstdint>
#include <vector>

#include "platform/Random/SecureRandom.hpp"

namespace vevuvez::web {

std::string randomHex(size_t bytes) {
    std::vector<uint8_t> raw(bytes);
    platform::fillSecureRandom(raw);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : raw) {
        // High half first: the byte 0x3f becomes "3f".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // The loop indexes both texts by a's length, so unequal lengths must leave here.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace vevuvez::web
