#pragma once

// The signed, expiring text at the end of a family link: the pupil's id in decimal, "-", the
// expiry in seconds since 1970 in lower-case base 36, "-", the first 16 bytes of an HMAC-SHA256
// over both numbers as 32 lower-case hexadecimal digits. The server keeps no state per token.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Security/Hashes.hpp"

namespace vevuvez::FamilyToken {

// Keys shorter than this are not used.
inline constexpr size_t shortestSecret = 16;

std::string signature(ByteView secret, int64_t studentID, int64_t expiry);
std::string make(ByteView secret, int64_t studentID, int64_t expiry);

struct Pieces {
    int64_t studentID = 0;
    int64_t expiry = 0;
    std::string signature;
};
// Empty pieces dropped (so stray hyphens don't count); exactly three, the first a signed decimal
// and the second a signed base-36 number of either case, each within 64 bits. Nothing is checked.
std::optional<Pieces> split(std::string_view token);

// The signature matches, compared without an early exit.
bool signedBy(ByteView secret, const Pieces& pieces);

// Lower-case base 36, "-" before a negative number.
std::string base36(int64_t value);
std::optional<int64_t> fromBase36(std::string_view text);

}  // namespace vevuvez::FamilyToken
