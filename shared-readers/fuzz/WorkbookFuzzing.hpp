#pragma once

// Inputs for the workbook fuzz targets: an input that starts like a zip archive is one;
// any other is split at NUL bytes into the XML members named, stored in a fresh archive,
// so that the fuzzer reaches the readers without having to learn deflate.

#include "shared-readers/ZipArchive.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace readers::fuzzing {

inline void put(std::string& s, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        s += static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

inline ZipArchive archiveFor(const std::uint8_t* data, std::size_t size, const std::vector<std::string>& names) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.rfind("PK", 0) == 0) {
        return ZipArchive(input);
    }
    std::string zip;
    std::string central;
    std::size_t from = 0;
    std::size_t count = 0;
    for (const auto& name : names) {
        if (from > input.size()) {
            break;  // fewer parts than names: the rest are absent
        }
        const std::size_t to = std::min(input.find('\0', from), input.size());
        const std::string body = input.substr(from, to - from);
        from = to + 1;
        ++count;
        const auto offset = static_cast<std::uint32_t>(zip.size());
        const auto length = static_cast<std::uint32_t>(body.size());
        put(zip, 0x04034B50, 4), put(zip, 20, 2), put(zip, 0, 2), put(zip, 0, 2), put(zip, 0, 4), put(zip, 0, 4);
        put(zip, length, 4), put(zip, length, 4), put(zip, static_cast<std::uint32_t>(name.size()), 2), put(zip, 0, 2);
        zip += name + body;
        put(central, 0x02014B50, 4), put(central, 20, 2), put(central, 20, 2), put(central, 0, 2), put(central, 0, 2);
        put(central, 0, 4), put(central, 0, 4), put(central, length, 4), put(central, length, 4);
        put(central, static_cast<std::uint32_t>(name.size()), 2), put(central, 0, 2), put(central, 0, 2);
        put(central, 0, 2), put(central, 0, 2), put(central, 0, 4), put(central, offset, 4);
        central += name;
    }
    const auto centralOffset = static_cast<std::uint32_t>(zip.size());
    zip += central;
    put(zip, 0x06054B50, 4), put(zip, 0, 2), put(zip, 0, 2);
    put(zip, static_cast<std::uint32_t>(count), 2), put(zip, static_cast<std::uint32_t>(count), 2);
    put(zip, static_cast<std::uint32_t>(central.size()), 4), put(zip, centralOffset, 4), put(zip, 0, 2);
    return ZipArchive(zip);
}

}  // namespace readers::fuzzing
