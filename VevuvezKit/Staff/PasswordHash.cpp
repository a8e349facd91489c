/*
 * Derives a key from a secret and a random salt, and checks a later secret by repeating the
 * derivation.
 */
#include "VevuvezKit/Staff/PasswordHash.hpp"

#include "VevuvezKit/Security/Hashes.hpp"

namespace vevuvez {

namespace {

ByteView utf8(std::string_view secret) { return {reinterpret_cast<const uint8_t*>(secret.data()), secret.size()}; }

}  // namespace

PasswordHash PasswordHash::make(std::string_view secret) {
    PasswordHash hash;
    hash.salt = randomBytes(saltLength);
    hash.key = pbkdf2SHA256(utf8(secret), hash.salt, hash.iterations, keyLength);
    return hash;
}

bool PasswordHash::matches(std::string_view secret) const {
    // The stored count is used, so older hashes still match if standardIterations changes.
    Bytes derived = pbkdf2SHA256(utf8(secret), salt, iterations, keyLength);
    return constantTimeEqual(derived, key);
}

}  // namespace vevuvez
