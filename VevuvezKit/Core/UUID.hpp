#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vevuvez {

// A random (version 4) UUID from the operating system's secure random source.
struct UUID {
    std::array<uint8_t, 16> bytes{};

    static UUID random();
    // 36 characters: upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by "-".
    std::string uuidString() const;

    friend bool operator==(const UUID&, const UUID&) = default;
};

}  // namespace vevuvez
