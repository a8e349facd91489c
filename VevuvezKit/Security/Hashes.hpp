#pragma once

// Byte helpers shared by the security features: SHA-256, HMAC-SHA256 and PBKDF2 (our own code),
// hexadecimal text, secure random bytes and a comparison whose time does not depend on where two
// byte strings differ. All are pure and safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

using ByteView = std::span<const uint8_t>;

Bytes sha256(ByteView data);
Bytes hmacSHA256(ByteView key, ByteView message);
// An iteration count below 2 computes the first HMAC only; a length below 1 gives no bytes.
Bytes pbkdf2SHA256(ByteView password, ByteView salt, int64_t iterations, int64_t length);

// Lower-case, two digits per byte, no separators.
std::string hexString(ByteView data);
// Pairs of hexadecimal digits of either case; none for an odd length or any other character.
std::optional<Bytes> bytes(std::string_view fromHex);

Bytes randomBytes(size_t count);

// Different lengths answer at once (a length is no secret); otherwise every byte is visited.
bool constantTimeEqual(ByteView a, ByteView b);

}  // namespace vevuvez
