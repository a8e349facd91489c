/*
 * Decrypts a whole database file in memory and returns the plain bytes. decrypt reads the page
 * layout from the clear header bytes, turns the password into round keys through key and
 * expandKey, then XORs each page with its own keystream, made by running the block cipher over and
 * over on the page's IV. The S-box and the round tables are computed on first use and shared
 * read-only afterwards. encryptBlock gives the same cipher for a single block.
 */
#include "VevuvezKit/Legacy/LegacyCipher.hpp"

#include <string.h>

#include <algorithm>
#include <cstring>

namespace vevuvez::LegacyCipher {

namespace {

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t xtime(uint8_t b) { return uint8_t((b << 1) ^ ((b & 0x80) ? 0x1B : 0)); }

// Adds (XORs) a shifted copy of `a` for each bit set in `b`. For 3 times 3 the product is first 3,
// `a` becomes 6, and 3 ^ 6 gives 5.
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
            // The 255th power of every non-zero element is 1, so the 254th times `a` is 1: the
            // inverse.
            for (int i = 0; i < 254; ++i) inverse = multiply(inverse, uint8_t(a));
            if (a == 0) inverse = 0;
            // For a = 1 the inverse is 1, its rotations add up to 0x1F, and 0x1F ^ 0x63 gives
            // 0x7C.
            s[a] = uint8_t(inverse ^ rotateLeft(inverse, 1) ^ rotateLeft(inverse, 2) ^ rotateLeft(inverse, 3) ^
                           rotateLeft(inverse, 4) ^ 0x63);
        }
        return s;
    }();
    return box;
}

// A plain memset of memory that is not read again may be optimised away; explicit_bzero is not.
void wipe(void* bytes, size_t count) { explicit_bzero(bytes, count); }

constexpr uint8_t header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};

}  // namespace

Key key(std::string_view password) {
    Key k{};
    // Keeps the remainder below from dividing by zero.
    if (password.empty()) return k;
    for (size_t i = 0; i < k.size(); ++i) k[i] = uint8_t(password[i % password.size()]);
    return k;
}

std::optional<size_t> pageSize(std::span<const uint8_t> file) {
    // decrypt relies on this check when it reads byte 20 and copies back bytes 16 to 23.
    if (file.size() < 24) return std::nullopt;
    size_t v = size_t(file[16]) * 256 + file[17];
    if (v == 1) return 65536;
    // A high byte below 2 means less than 512. Has to follow the test for 1, whose high byte is 0.
    if (file[16] < 2) return std::nullopt;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
    // 992.
    if ((v & (v - 1)) != 0) return std::nullopt;
    return v;
}

RoundKeys expandKey(const Key& key) {
    const auto& s = sBox();
    RoundKeys w{};
    std::copy(key.begin(), key.end(), w.begin());
    uint8_t roundConstant = 1;
    // 44 words make eleven round keys of four words each; the first is the key itself.
    for (size_t word = 4; word < 44; ++word) {
        uint8_t t[4];
        std::memcpy(t, &w[4 * (word - 1)], 4);
        if (word % 4 == 0) {
            // t[0] is overwritten next, but its old value is still needed for t[3].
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

namespace {

// SubBytes, ShiftRows and MixColumns of one state byte as one word per row position, made once
// from the S-box: the usual table form of the cipher, several times the speed of byte steps.
struct Tables {
    // t[r] serves row r and holds the words of t[0] rotated right by r bytes.
    std::array<uint32_t, 256> t[4];
};

const Tables& tables() {
    static const Tables made = [] {
        const auto& s = sBox();
        Tables t;
        for (int x = 0; x < 256; ++x) {
            // From the top byte down: twice, once, once and three times the S-box value. For x = 0
            // that value is 0x63 and the word 0xC66363A5.
            uint32_t word = uint32_t(xtime(s[x])) << 24 | uint32_t(s[x]) << 16 | uint32_t(s[x]) << 8 |
                            uint32_t(uint8_t(xtime(s[x]) ^ s[x]));
            // r = 0 is kept apart because shifting a 32-bit word by 32 is undefined.
            for (int r = 0; r < 4; ++r) t.t[r][x] = r == 0 ? word : (word >> (8 * r)) | (word << (32 - 8 * r));
        }
        return t;
    }();
    return made;
}

using Words = std::array<uint32_t, 44>;

Words words(const RoundKeys& roundKeys) {
    Words w;
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = uint32_t(roundKeys[4 * i]) << 24 | uint32_t(roundKeys[4 * i + 1]) << 16 |
               uint32_t(roundKeys[4 * i + 2]) << 8 | roundKeys[4 * i + 3];
    return w;
}

// The state as four columns, each a big-endian word of its four rows.
void encrypt(uint8_t block[16], const Words& w) {
    const auto& [t0, t1, t2, t3] = tables().t;
    const auto& s = sBox();
    auto column = [&](size_t i) {
        return uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               block[4 * i + 3];
    };
    uint32_t c0 = column(0) ^ w[0], c1 = column(1) ^ w[1], c2 = column(2) ^ w[2], c3 = column(3) ^ w[3];
    // Column i takes row r from column i + r: ShiftRows.
    auto mixed = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return t0[a >> 24] ^ t1[(b >> 16) & 0xFF] ^ t2[(c >> 8) & 0xFF] ^ t3[d & 0xFF] ^ k;
    };
    for (size_t round = 1; round < 10; ++round) {
        const uint32_t* k = &w[4 * round];
        // All four new columns are computed before any is replaced, since each reads every old
        // one.
        uint32_t n0 = mixed(c0, c1, c2, c3, k[0]), n1 = mixed(c1, c2, c3, c0, k[1]);
        uint32_t n2 = mixed(c2, c3, c0, c1, k[2]), n3 = mixed(c3, c0, c1, c2, k[3]);
        c0 = n0, c1 = n1, c2 = n2, c3 = n3;
    }
    // The last round has no MixColumns, so it uses the S-box directly instead of the tables.
    auto last = [&](size_t i, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        uint32_t v = (uint32_t(s[a >> 24]) << 24 | uint32_t(s[(b >> 16) & 0xFF]) << 16 |
                      uint32_t(s[(c >> 8) & 0xFF]) << 8 | s[d & 0xFF]) ^
                     w[40 + i];
        for (size_t j = 0; j < 4; ++j) block[4 * i + j] = uint8_t(v >> (24 - 8 * j));
    };
    last(0, c0, c1, c2, c3);
    last(1, c1, c2, c3, c0);
    last(2, c2, c3, c0, c1);
    last(3, c3, c0, c1, c2);
}

}  // namespace

Block encryptBlock(const Block& block, const RoundKeys& roundKeys) {
    Block out = block;
    Words w = words(roundKeys);
    encrypt(out.data(), w);
    wipe(w.data(), sizeof w);
    return out;
}

bool isSQLiteDatabase(std::span<const uint8_t> data) {
    return data.size() >= sizeof header && std::memcmp(data.data(), header, sizeof header) == 0;
}

std::optional<Bytes> decrypt(std::span<const uint8_t> file, std::string_view password) {
    auto page = pageSize(file);
    // The page size is at least 512 and the file not empty, so from here on there is at least one
    // page.
    if (!page || file.size() % *page != 0) return std::nullopt;
    const size_t pages = file.size() / *page;
    // The page number must fit the four bytes it has in the IV.
    if (pages > 0xFFFF'FFFFu) return std::nullopt;
    const size_t reserved = file[20];
    if (reserved > 32) return std::nullopt;

    Key k = key(password);
    RoundKeys roundKeys = expandKey(k);
    Words w = words(roundKeys);
    wipe(k.data(), k.size());
    wipe(roundKeys.data(), roundKeys.size());
    // At least 480, with 512-byte pages and 32 reserved bytes, so the subtraction cannot wrap.
    const size_t content = *page - reserved;
    // The IV has 12 bytes left after the page number; with 8 reserved bytes the last four stay
    // zero.
    const size_t nonceLength = std::min<size_t>(reserved, 12);

    // Starts as a full copy, so the reserved bytes at each page's end, which the loop leaves
    // alone, come out unchanged.
    Bytes out(file.begin(), file.end());
    Block stream{};
    for (size_t n = 1; n <= pages; ++n) {
        const size_t start = (n - 1) * *page;
        Block iv{};
        const uint32_t number = uint32_t(n);
        for (size_t i = 0; i < 4; ++i) iv[i] = uint8_t(number >> (8 * i));
        std::copy_n(file.begin() + ptrdiff_t(start + content), nonceLength, iv.begin() + 4);
        stream = iv;
        uint8_t* bytes = out.data() + start;
        for (size_t h = 0; h < content; h += 16) {
            // Each keystream block is the encryption of the one before, beginning with the IV, and
            // does not depend on the data. The blocks of a page must therefore be made in order,
            // while each page starts anew.
            encrypt(stream.data(), w);
            // The last block may be cut short: 1024-byte pages with 12 reserved bytes have 1012
            // bytes of content, 63 full blocks and 4 bytes.
            const size_t length = std::min<size_t>(16, content - h);
            for (size_t i = 0; i < length; ++i) bytes[h + i] ^= stream[i];
        }
    }
    // Page size and reserved count stay readable; they still used up their keystream bytes above.
    std::copy_n(file.begin() + 16, 8, out.begin() + 16);
    wipe(stream.data(), stream.size());
    wipe(w.data(), sizeof w);
    return out;
}

}  // namespace vevuvez::LegacyCipher
