#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vevuvez {

// 64-bit FNV-1a: a stable hash for fingerprints and derived values that must come out the same
// on every computer and in every version.
struct FNV1a64 {
    static constexpr uint64_t offsetBasis = 0xcbf29ce484222325ull;
    static constexpr uint64_t prime = 0x100000001b3ull;

    static void add(uint64_t& h, const void* data, size_t size) {
        auto bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            h ^= bytes[i];
            h *= prime;
        }
    }
    static uint64_t of(std::string_view text) {
        uint64_t h = offsetBasis;
        add(h, text.data(), text.size());
        return h;
    }
};

}  // namespace vevuvez
