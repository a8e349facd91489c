#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "VevuvezKit/Legacy/LegacyCipher.hpp"
#include "VevuvezKit/Security/Hashes.hpp"

// Last: its macro "byte" would break the JSON headers.
#include <tomcrypt.h>
#undef byte

using namespace vevuvez;
namespace cipher = vevuvez::LegacyCipher;

namespace {

int ltcAES() {
    static int index = [] {
        register_cipher(&aes_desc);
        return find_cipher("aes");
    }();
    return index;
}

Bytes randomContent(size_t n, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes b(n);
    for (auto& byte : b) byte = uint8_t(generator());
    return b;
}

// A plain "database" of `pages` pages: the header text, the page-size field and the reserved
// count where the cipher reads them, everything else random.
Bytes plainFile(size_t pageSize, size_t pages, uint8_t reserved, uint32_t seed = 7) {
    Bytes b = randomContent(pageSize * pages, seed);
    const char header[] = "SQLite format 3";
    std::copy(header, header + 16, b.begin());
    uint16_t field = pageSize == 65536 ? 1 : uint16_t(pageSize);
    b[16] = uint8_t(field >> 8);
    b[17] = uint8_t(field);
    b[20] = reserved;
    return b;
}

// The same file encrypted by LibTomCrypt's own AES-128-OFB, page by page, as the older product wrote
// it: IV = page number (little-endian) and the first 12 reserved bytes; page 1's bytes 16-23 kept.
Bytes sealed(const Bytes& plain, size_t pageSize, std::string_view password) {
    const size_t reserved = plain[20];
    const size_t content = pageSize - reserved;
    auto key = cipher::key(password);
    Bytes out = plain;
    for (size_t n = 1; n * pageSize <= plain.size(); ++n) {
        size_t start = (n - 1) * pageSize;
        uint8_t iv[16] = {};
        for (int i = 0; i < 4; ++i) iv[i] = uint8_t(n >> (8 * i));
        std::copy_n(plain.begin() + ptrdiff_t(start + content), std::min<size_t>(reserved, 12), iv + 4);
        symmetric_OFB ofb;
        EXPECT_EQ(ofb_start(ltcAES(), iv, key.data(), 16, 0, &ofb), CRYPT_OK);
        EXPECT_EQ(ofb_encrypt(plain.data() + start, out.data() + start, content, &ofb), CRYPT_OK);
        ofb_done(&ofb);
    }
    std::copy_n(plain.begin() + 16, 8, out.begin() + 16);
    return out;
}

std::string hex(std::span<const uint8_t> b) { return hexString(b); }

}  // namespace

TEST(LegacyCipher, KeysComeFromThePasswordAlone) {
    struct Case {
        const char* password;
        const char* key;  // hex
    };
    const Case cases[] = {
        // 20 characters: only the first 16 count.
        {"Qm7pLw2xTc9vNf4hRk6e", "516d37704c773278546339764e663468"},
        // 10 characters: itself, then its own first 6.
        {"abcdefghij", "6162636465666768696a616263646566"},
        {"", "00000000000000000000000000000000"},
        // UTF-8 bytes, not characters: "é" is two bytes repeated.
        {"\xC3\xA9", "c3a9c3a9c3a9c3a9c3a9c3a9c3a9c3a9"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(cipher::key(c.password)), c.key) << c.password;
}

TEST(LegacyCipher, PageSizeField) {
    struct Case {
        uint8_t high, low;
        std::optional<size_t> size;
    };
    const Case cases[] = {
        {0x00, 0x01, 65536}, {0x02, 0x00, 512}, {0x10, 0x00, 4096}, {0x80, 0x00, 32768}, {0x01, 0x00, {}},
        {0x03, 0x00, {}},    {0x00, 0x00, {}},  {0x00, 0x80, {}},   {0xFF, 0xFF, {}},    {0x06, 0x00, {}},
    };
    for (const auto& c : cases) {
        Bytes file(24, 0);
        file[16] = c.high;
        file[17] = c.low;
        EXPECT_EQ(cipher::pageSize(file), c.size) << int(c.high) << "/" << int(c.low);
    }
    Bytes shortFile(23, 0);
    shortFile[16] = 0x10;
    EXPECT_EQ(cipher::pageSize(shortFile), std::nullopt);
}

TEST(LegacyCipher, BlockCipherIsAES128) {
    // The standard's own example, then its key-expansion example's last round key.
    Bytes key = *bytes("000102030405060708090a0b0c0d0e0f");
    Bytes plain = *bytes("00112233445566778899aabbccddeeff");
    cipher::Key k;
    cipher::Block p;
    std::copy(key.begin(), key.end(), k.begin());
    std::copy(plain.begin(), plain.end(), p.begin());
    EXPECT_EQ(hex(cipher::encryptBlock(p, cipher::expandKey(k))), "69c4e0d86a7b0430d8cdb78070b4c55a");

    Bytes example = *bytes("2b7e151628aed2a6abf7158809cf4f3c");
    std::copy(example.begin(), example.end(), k.begin());
    auto roundKeys = cipher::expandKey(k);
    EXPECT_EQ(hex(std::span(roundKeys).subspan(160)), "d014f9a8c9ee2589e13f0cc8b6630ca6");

    // And LibTomCrypt's AES on many keys and blocks.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        Bytes r = randomContent(32, seed);
        std::copy_n(r.begin(), 16, k.begin());
        std::copy_n(r.begin() + 16, 16, p.begin());
        symmetric_key schedule;
        ASSERT_EQ(aes_setup(k.data(), 16, 0, &schedule), CRYPT_OK);
        uint8_t theirs[16];
        ASSERT_EQ(aes_ecb_encrypt(p.data(), theirs, &schedule), CRYPT_OK);
        EXPECT_EQ(hex(cipher::encryptBlock(p, cipher::expandKey(k))), hex(theirs)) << seed;
    }
}

TEST(LegacyCipher, DecryptsEveryLayoutAndRefusesWhatIsNoSuchFile) {
    struct Case {
        const char* name;
        size_t pageSize, pages;
        int reserved;
        const char* password;
        int lengthChange = 0;
        bool decrypts = true;
    };
    const Case cases[] = {
        {"no reserved bytes", 512, 3, 0, "Qm7pLw2xTc9vNf4hRk6e"},
        {"8 nonce bytes", 1024, 3, 8, "abcdefghij"},
        // 1012 content bytes: the last keystream block lends only its first 4.
        {"12 nonce bytes", 1024, 2, 12, ""},
        {"32 reserved bytes", 4096, 2, 32, "Qm7pLw2xTc9vNf4hRk6e"},
        {"page size 65536", 65536, 2, 12, "Qm7pLw2xTc9vNf4hRk6e"},
        {"33 reserved bytes", 1024, 2, 33, "x", 0, false},
        {"a length one byte over", 1024, 2, 8, "x", 1, false},
        {"a length one byte short", 1024, 2, 8, "x", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes plain = plainFile(c.pageSize, c.pages, uint8_t(c.reserved));
        Bytes file = c.reserved <= 32 ? sealed(plain, c.pageSize, c.password) : plain;
        if (c.lengthChange > 0) file.push_back(0);
        if (c.lengthChange < 0) file.pop_back();
        auto out = cipher::decrypt(file, c.password);
        if (!c.decrypts) {
            EXPECT_EQ(out, std::nullopt);
            continue;
        }
        ASSERT_TRUE(out);
        EXPECT_TRUE(*out == plain);
        EXPECT_TRUE(cipher::isSQLiteDatabase(*out));
        // Page 1's header fields went through as they were; the same offsets of page 2 did not.
        EXPECT_TRUE(std::equal(file.begin() + 16, file.begin() + 24, out->begin() + 16));
        EXPECT_FALSE(std::equal(file.begin() + ptrdiff_t(c.pageSize) + 16, file.begin() + ptrdiff_t(c.pageSize) + 24,
                                out->begin() + ptrdiff_t(c.pageSize) + 16));
        auto wrong = cipher::decrypt(file, "not the password");
        ASSERT_TRUE(wrong);
        EXPECT_FALSE(cipher::isSQLiteDatabase(*wrong));
    }
    EXPECT_EQ(cipher::decrypt(Bytes(23, 0), ""), std::nullopt);
}

TEST(LegacyCipher, NonceIsTheFirstTwelveReservedBytesOnly) {
    const size_t pageSize = 1024;
    Bytes plain = plainFile(pageSize, 2, 32);
    Bytes file = sealed(plain, pageSize, "abc");
    // Reserved bytes 12 to 31 play no part: changed, they come out changed and nothing else moves.
    Bytes changed = file;
    for (size_t i = pageSize - 32 + 12; i < pageSize; ++i) changed[pageSize + i] ^= 0x5A;
    auto a = cipher::decrypt(file, "abc");
    auto b = cipher::decrypt(changed, "abc");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::equal(a->begin(), a->end() - 20, b->begin()));
    EXPECT_TRUE(std::equal(b->end() - 20, b->end(), changed.end() - 20));
    // A nonce byte does: the whole page's content decrypts differently.
    Bytes nonceChanged = file;
    nonceChanged[2 * pageSize - 32] ^= 1;
    auto c = cipher::decrypt(nonceChanged, "abc");
    ASSERT_TRUE(c);
    EXPECT_TRUE(std::equal(a->begin(), a->begin() + ptrdiff_t(pageSize), c->begin()));
    EXPECT_NE(a->at(pageSize), c->at(pageSize));
}
