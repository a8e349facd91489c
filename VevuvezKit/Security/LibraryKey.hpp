#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// The key of one library file. Keys made here are 32 random bytes; the type holds any length.
struct LibraryKey {
    Bytes bytes;

    static LibraryKey random();
    // "0123ABCD-4567EF89-…": upper-case hexadecimal in groups of eight joined by "-" (71 characters
    // for 32 bytes). The text shown as the recovery key and kept, protected, in the key file.
    std::string recoveryText() const;
    // Exactly 64 hexadecimal digits of either case, with white space and "-" anywhere (also inside a
    // byte); any other character makes the whole text invalid.
    static std::optional<LibraryKey> fromText(std::string_view text);
    // VEVUVEZ_DB_KEY read with fromText; none when absent, empty or invalid.
    static std::optional<LibraryKey> fromEnvironment();

    friend bool operator==(const LibraryKey&, const LibraryKey&) = default;
};

}  // namespace vevuvez
