#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// How staff passwords and the recovery code are kept: a PBKDF2-HMAC-SHA-256 key of the secret's
// UTF-8 bytes as typed. The secret itself is never kept.
struct PasswordHash {
    static constexpr int64_t standardIterations = 25000;
    static constexpr size_t saltLength = 16;
    static constexpr size_t keyLength = 32;

    Bytes salt;
    Bytes key;
    int64_t iterations = standardIterations;

    // A new random salt and the standard count.
    static PasswordHash make(std::string_view secret);
    // Derives with this salt and count and compares in constant time; an empty or short key
    // never matches.
    bool matches(std::string_view secret) const;
};

}  // namespace vevuvez
