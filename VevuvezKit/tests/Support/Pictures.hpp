#pragma once

// Small pictures for the stores of pictures, which read each one's size before they take it.

#include <cstdint>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez::testing {

// The header of a 16 by 16 picture ("png", "jpeg" or "webp") as its decoder reads the size, then
// zero bytes up to `size` when that is more: enough for a store, not a picture to draw.
inline Bytes pictureHeader(std::string_view kind, size_t size = 0) {
    Bytes b;
    if (kind == "png") {
        b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
             0,    0,   16,  0,   0,    0,    16,   8,    2, 0, 0, 0,  0,   0,   0,   0};
    } else if (kind == "jpeg") {
        b = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0};
    } else {
        b = {'R', 'I', 'F', 'F', 22, 0, 0, 0,    'W', 'E',  'B', 'P', 'V',
             'P', '8', 'L', 10,  0,  0, 0, 0x2F, 15,  0xC0, 3,   0};
        b.resize(30, 0);
    }
    if (b.size() < size) b.resize(size, 0);
    return b;
}

}  // namespace vevuvez::testing
