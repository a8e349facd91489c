#include "VevuvezKit/Legacy/LegacyCipher.hpp"

#include <string.h>

#include <algorithm>
#include <cstring>

namespace vevuvez::LegacyCipher {

namespace {

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t xtime(uint8_t b) { return uint8_t((b << 1) ^ ((b & 0x80) ? 0x1B : 0)); }

constexpr uint8_t multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (; b; b >>= 1, a = xtime(a))
        if (b & 1) product ^= a;
    return product;
}

constexpr uint8_t rotateLeft(uint8_t b, int n) { return uint8_t((b << n) | (b >> (8 - n))); }

const std::array<uint8_t, 256>& sBox() {
    static const std::array<uint8_t, 256> box = [] {
        std::array<uint8_t, 256> s{};
        for (int a = 0; a < 256; ++a) {
            // a^254 is a's inverse (0 stays 0).
            uint8_t inverse = 1;
            for (int i = 0; i < 254; ++i) inverse = multiply(inverse, uint8_t(a));
            if (a == 0) inverse = 0;
            s[a] = uint8_t(inverse ^ rotateLeft(inverse, 1) ^ rotateLeft(inverse, 2) ^ rotateLeft(inverse, 3) ^
                           rotateLeft(inverse, 4) ^ 0x63);
        }
        return s;
    }();
    return box;
}

void wipe(void* bytes, size_t count) { explicit_bzero(bytes, count); }

constexpr uint8_t header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};

}  // namespace

Key key(std::string_view password) {
    Key k{};
    if (password.empty()) return k;
    for (size_t i = 0; i < k.size(); ++i) k[i] = uint8_t(password[i % password.size()]);
    return k;
}

std::optional<size_t> pageSize(std::span<const uint8_t> file) {
    if (file.size() < 24) return std::nullopt;
    size_t v = size_t(file[16]) * 256 + file[17];
    if (v == 1) return 65536;
    if (file[16] < 2) return std::nullopt;
    if ((v & (v - 1)) != 0) return std::nullopt;
    return v;
}

RoundKeys expandKey(const Key& key) {
    const auto& s = sBox();
    RoundKeys w{};
    std::copy(key.begin(), key.end(), w.begin());
    uint8_t roundConstant = 1;
    for (size_t word = 4; word < 44; ++word) {
        uint8_t t[4];
        std::memcpy(t, &w[4 * (word - 1)], 4);
        if (word % 4 == 0) {
            uint8_t first = t[0];
            t[0] = uint8_t(s[t[1]] ^ roundConstant);
            t[1] = s[t[2]];
            t[2] = s[t[3]];
            t[3] = s[first];
            roundConstant = xtime(roundConstant);
        }
        for (size_t j = 0; j < 4; ++j) w[4 * word + j] = uint8_t(w[4 * (word - 4) + j] ^ t[j]);
    }
    return w;
}

Block encryptBlock(const Block& block, const RoundKeys& roundKeys) {
    const auto& s = sBox();
    // Column-major, as the standard lays the state out: row r of column c is byte r + 4c.
    Block state = block;
    auto addRoundKey = [&](size_t round) {
        for (size_t i = 0; i < 16; ++i) state[i] ^= roundKeys[16 * round + i];
    };
    auto subBytesAndShiftRows = [&] {
        Block shifted;
        for (size_t r = 0; r < 4; ++r)
            for (size_t c = 0; c < 4; ++c) shifted[r + 4 * c] = s[state[r + 4 * ((c + r) % 4)]];
        state = shifted;
    };
    auto mixColumns = [&] {
        for (size_t c = 0; c < 4; ++c) {
            uint8_t* a = &state[4 * c];
            uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
            a[0] = uint8_t(xtime(a0) ^ xtime(a1) ^ a1 ^ a2 ^ a3);
            a[1] = uint8_t(a0 ^ xtime(a1) ^ xtime(a2) ^ a2 ^ a3);
            a[2] = uint8_t(a0 ^ a1 ^ xtime(a2) ^ xtime(a3) ^ a3);
            a[3] = uint8_t(xtime(a0) ^ a0 ^ a1 ^ a2 ^ xtime(a3));
        }
    };
    addRoundKey(0);
    for (size_t round = 1; round < 10; ++round) {
        subBytesAndShiftRows();
        mixColumns();
        addRoundKey(round);
    }
    subBytesAndShiftRows();
    addRoundKey(10);
    return state;
}

bool isSQLiteDatabase(std::span<const uint8_t> data) {
    return data.size() >= sizeof header && std::memcmp(data.data(), header, sizeof header) == 0;
}

std::optional<Bytes> decrypt(std::span<const uint8_t> file, std::string_view password) {
    auto page = pageSize(file);
    if (!page || file.size() % *page != 0) return std::nullopt;
    const size_t pages = file.size() / *page;
    if (pages > 0xFFFF'FFFFu) return std::nullopt;
    const size_t reserved = file[20];
    if (reserved > 32) return std::nullopt;

    Key k = key(password);
    RoundKeys roundKeys = expandKey(k);
    wipe(k.data(), k.size());
    const size_t content = *page - reserved;
    const size_t nonceLength = std::min<size_t>(reserved, 12);

    Bytes out(file.begin(), file.end());
    Block stream{};
    for (size_t n = 1; n <= pages; ++n) {
        const size_t start = (n - 1) * *page;
        Block iv{};
        const uint32_t number = uint32_t(n);
        for (size_t i = 0; i < 4; ++i) iv[i] = uint8_t(number >> (8 * i));
        std::copy_n(file.begin() + ptrdiff_t(start + content), nonceLength, iv.begin() + 4);
        stream = encryptBlock(iv, roundKeys);
        for (size_t h = 0; h < content; ++h) {
            if (h > 0 && h % 16 == 0) stream = encryptBlock(stream, roundKeys);
            // Page size and reserved count stay readable; they still use up their keystream bytes.
            if (n == 1 && h >= 16 && h <= 23) continue;
            out[start + h] = uint8_t(file[start + h] ^ stream[h % 16]);
        }
    }
    wipe(stream.data(), stream.size());
    wipe(roundKeys.data(), roundKeys.size());
    return out;
}

}  // namespace vevuvez::LegacyCipher
