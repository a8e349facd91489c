/*
 * Checks the hashing, hex, comparison and random functions of Hashes.hpp. The main test runs a
 * table of cases through ours() and compares the hex with up to three sources: a value written in
 * the table, LibTomCrypt called in this process, and the openssl program started for the case. A
 * source that can't handle a case is left out for it. The remaining tests cover edge inputs, such
 * as lengths below one, odd hex text and arrays of different sizes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Security/Hashes.hpp"

// Last: its macro "byte" would break the JSON headers.
#include <tomcrypt.h>
#undef byte

using namespace vevuvez;
using vevuvez::testing::runProgram;

namespace {

// Copies as many bytes as the view holds, zero bytes included. A view made from a plain literal
// ends at its first zero byte, so the case with zero bytes inside passes the lengths 9 and 5
// itself.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes repeated(uint8_t byte, size_t n) { return Bytes(n, byte); }
// Values wrap after 255: counting(3, 254) gives 254, 255, 0. A plain counting(256) therefore holds
// each byte value once.
Bytes counting(size_t n, uint8_t from = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(from + i);
    return b;
}

// LibTomCrypt finds a hash by its index in a table, which must be filled before the lookup. The
// static initialiser does both steps once, on first use, and later calls reuse the index.
int ltcHash() {
    static int index = [] {
        register_hash(&sha256_desc);
        return find_hash("sha256");
    }();
    return index;
}

enum class Kind { sha256, hmac, pbkdf2 };

// One computation: `a` is the message (SHA-256), the key (HMAC) or the password (PBKDF2); `b` the
// message or the salt.
struct Case {
    const char* name;
    Kind kind;
    Bytes a, b;
    int64_t iterations = 0, length = 0;
    const char* published = "";  // hex from the standard or RFC, where one gives it
    bool openssl = true;         // whether the openssl tool accepts these inputs
};

// Iterations and length mean nothing for a digest and stay 0, which is why libtomcrypt() can't
// size its buffer from the length alone.
Case sha(const char* name, Bytes data, const char* published = "") {
    return {name, Kind::sha256, std::move(data), {}, 0, 0, published, true};
}
// The last argument is false for the empty key alone, which also gets no answer from
// libtomcrypt(). That case rests on its published value.
Case mac(const char* name, Bytes key, Bytes message, const char* published = "", bool openssl = true) {
    return {name, Kind::hmac, std::move(key), std::move(message), 0, 0, published, openssl};
}
Case kdf(const char* name, Bytes password, Bytes salt, int64_t iterations, int64_t length, const char* published = "") {
    return {name, Kind::pbkdf2, std::move(password), std::move(salt), iterations, length, published, true};
}

Bytes ours(const Case& c) {
    switch (c.kind) {
        case Kind::sha256:
            return sha256(c.a);
        case Kind::hmac:
            return hmacSHA256(c.a, c.b);
        case Kind::pbkdf2:
            return pbkdf2SHA256(c.a, c.b, c.iterations, c.length);
    }
    // Each Kind returns inside the switch. This line only gives the function a result on the path
    // after it.
    return {};
}

// The library refuses a null pointer even for no bytes.
const uint8_t* ptr(const Bytes& b) {
    // Static, so that the address is still valid after the function returns.
    static const uint8_t none = 0;
    return b.empty() ? &none : b.data();
}

std::optional<Bytes> libtomcrypt(const Case& c) {
    // Digest and HMAC cases have length 0 but produce 32 bytes, hence the minimum. A 40-byte
    // derivation gets 40 bytes of room.
    Bytes out(std::max<int64_t>(c.length, 32));
    // Goes in as the room available and comes back as the number of bytes written, which the
    // resize at the end relies on.
    unsigned long outLength = out.size();
    int rc = CRYPT_ERROR;
    switch (c.kind) {
        case Kind::sha256:
            rc = hash_memory(ltcHash(), ptr(c.a), c.a.size(), out.data(), &outLength);
            break;
        case Kind::hmac:
            if (c.a.empty()) return std::nullopt;  // the library refuses an empty key
            rc = hmac_memory(ltcHash(), ptr(c.a), c.a.size(), ptr(c.b), c.b.size(), out.data(), &outLength);
            break;
        case Kind::pbkdf2:
            // Here the value is the key length wanted, not the room. Without this line the 16-byte
            // case would derive 32 bytes and not match.
            outLength = c.length;
            rc = pkcs_5_alg2(ptr(c.a), c.a.size(), ptr(c.b), c.b.size(), int(c.iterations), ltcHash(), out.data(),
                             &outLength);
            break;
    }
    // An empty result tells the caller to skip this comparison for the case.
    if (rc != CRYPT_OK) return std::nullopt;
    out.resize(outLength);
    return out;
}

// The openssl kdf command prints upper-case pairs with colons between them, while hexString gives
// plain lower case. "12:AB" becomes "12ab".
std::string hexOnly(const std::string& s) {
    std::string out;
    for (char ch : s) {
        // The casts matter because these functions are undefined for negative values, which a
        // plain char can hold.
        if (std::isxdigit(static_cast<unsigned char>(ch))) out += char(std::tolower(static_cast<unsigned char>(ch)));
    }
    return out;
}

std::string openssl(const Case& c) {
    // What the tool reads from standard input: the data for a digest, the message for an HMAC.
    // PBKDF2 takes its inputs as arguments and doesn't use it.
    std::string input(c.kind == Kind::sha256 ? c.a.begin() : c.b.begin(),
                      c.kind == Kind::sha256 ? c.a.end() : c.b.end());
    vevuvez::testing::ProgramResult r;
    switch (c.kind) {
        case Kind::sha256:
            r = runProgram({"openssl", "dgst", "-sha256", "-r"}, input);
            break;
        case Kind::hmac:
            // Keys, passwords and salts travel as hex, because a program argument can't contain a
            // zero byte.
            r = runProgram({"openssl", "dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + hexString(c.a), "-r"},
                           input);
            break;
        case Kind::pbkdf2:
            r = runProgram({"openssl", "kdf", "-keylen", std::to_string(c.length), "-kdfopt", "digest:SHA256",
                            "-kdfopt", "hexpass:" + hexString(c.a), "-kdfopt", "hexsalt:" + hexString(c.b), "-kdfopt",
                            "iter:" + std::to_string(c.iterations), "PBKDF2"});
            break;
    }
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    // With -r the tool prints the digest, a space and then a name for the input. The cut has to
    // come before hexOnly, which would otherwise keep the "d" of "stdin" as a digit.
    std::string out = r.out.substr(0, r.out.find_first_of(" \n"));
    return hexOnly(out);
}

}  // namespace

// Every case against its published value, the openssl tool and LibTomCrypt.
TEST(Hashes, MatchPublishedVectorsOpensslAndLibTomCrypt) {
    // The SHA-256 sizes sit around the padding limit: 55 bytes plus one marker byte and the 8-byte
    // length fill a 64-byte block exactly, and 56 need a second one. 119 and 120 repeat this one
    // block later. For PBKDF2, 40 bytes take one whole 32-byte block and 8 bytes of the next.
    const std::vector<Case> cases = {
        sha("sha256 empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
        sha("sha256 abc", text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
        sha("sha256 two blocks", text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"),
        sha("sha256 million a", repeated('a', 1000000),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"),
        sha("sha256 55 bytes", counting(55)),
        sha("sha256 56 bytes", counting(56)),
        sha("sha256 63 bytes", counting(63)),
        sha("sha256 64 bytes", counting(64)),
        sha("sha256 65 bytes", counting(65)),
        sha("sha256 119 bytes", counting(119)),
        sha("sha256 120 bytes", counting(120)),
        mac("hmac rfc4231 1", repeated(0x0b, 20), text("Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"),
        mac("hmac rfc4231 2", text("Jefe"), text("what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"),
        mac("hmac rfc4231 3", repeated(0xaa, 20), repeated(0xdd, 50),
            "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"),
        mac("hmac rfc4231 4", counting(25, 1), repeated(0xcd, 50),
            "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"),
        mac("hmac rfc4231 6 long key", repeated(0xaa, 131),
            text("Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"),
        mac("hmac rfc4231 7 long key and data", repeated(0xaa, 131),
            text("This is a test using a larger than block-size key and a larger than block-size data. The key "
                 "needs to be hashed before being used by the HMAC algorithm."),
            "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"),
        mac("hmac empty key", {}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad", false),
        mac("hmac 64-byte key used as it is", counting(64, 7), text("message")),
        mac("hmac 65-byte key hashed first", counting(65, 7), text("message")),
        kdf("pbkdf2 c=1", text("password"), text("salt"), 1, 32,
            "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"),
        kdf("pbkdf2 c=2", text("password"), text("salt"), 2, 32,
            "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"),
        kdf("pbkdf2 c=4096", text("password"), text("salt"), 4096, 32,
            "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"),
        kdf("pbkdf2 two blocks, length 40", text("passwordPASSWORDpassword"),
            text("saltSALTsaltSALTsaltSALTsaltSALTsalt"), 4096, 40,
            "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"),
        kdf("pbkdf2 zero bytes inside", text(std::string_view("pass\0word", 9)), text(std::string_view("sa\0lt", 5)),
            4096, 16, "89b69d0516f829893c696226650a8687"),
        kdf("pbkdf2 rfc7914", text("passwd"), text("salt"), 1, 64,
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"),
        kdf("pbkdf2 as staff passwords are kept", text("correct horse"), counting(16, 0x40), 25000, 32),
        kdf("pbkdf2 long password", repeated('p', 100), text("salt"), 3, 32),
    };
    for (const auto& c : cases) {
        std::string mine = hexString(ours(c));
        // Cases without a published value are checked only against the two other implementations.
        if (*c.published) {
            EXPECT_EQ(mine, c.published) << c.name;
        }
        if (auto reference = libtomcrypt(c)) {
            EXPECT_EQ(mine, hexString(*reference)) << c.name << " (LibTomCrypt)";
        }
        if (c.openssl) {
            EXPECT_EQ(mine, openssl(c)) << c.name << " (openssl)";
        }
    }
}

TEST(Hashes, PBKDF2LengthAndIterationEdges) {
    Bytes password = text("password"), salt = text("salt");
    EXPECT_TRUE(pbkdf2SHA256(password, salt, 1, 0).empty());
    EXPECT_TRUE(pbkdf2SHA256(password, salt, 1, -5).empty());
    Bytes one = pbkdf2SHA256(password, salt, 1, 32);
    // Iteration counts below 1 act as 1 and don't fail.
    EXPECT_EQ(pbkdf2SHA256(password, salt, 0, 32), one);
    EXPECT_EQ(pbkdf2SHA256(password, salt, -3, 32), one);
    // A shorter result is the start of a longer one.
    Bytes forty = pbkdf2SHA256(password, salt, 2, 40);
    // An assertion that ends the test, because the next line reads the first 7 bytes through
    // iterators.
    ASSERT_EQ(forty.size(), 40u);
    EXPECT_EQ(Bytes(forty.begin(), forty.begin() + 7), pbkdf2SHA256(password, salt, 2, 7));
}

TEST(Hex, BothWays) {
    EXPECT_EQ(hexString(Bytes{0, 171, 255}), "00abff");
    EXPECT_EQ(hexString(Bytes{}), "");
    struct Case {
        const char* text;
        // No value means the text was refused, which differs from an empty array: "" is valid and
        // gives no bytes.
        std::optional<Bytes> bytes;
    };
    // Digits must come in pairs, in either case. The prefix, space and sign at the end are forms
    // that number parsers such as strtol let through, and here they must be refused.
    for (const auto& c :
         {Case{"", Bytes{}}, Case{"FF00", Bytes{255, 0}}, Case{"aB0c", Bytes{0xab, 0x0c}}, Case{"abc", std::nullopt},
          Case{"1g", std::nullopt}, Case{"0x", std::nullopt}, Case{" 1", std::nullopt}, Case{"+1", std::nullopt}}) {
        EXPECT_EQ(bytes(c.text), c.bytes) << c.text;
    }
    Bytes all = counting(256);
    EXPECT_EQ(bytes(hexString(all)), all);
}

TEST(ConstantTimeEqual, ComparesWholeArrays) {
    struct Case {
        Bytes a, b;
        bool equal;
    };
    // The differences lie in the last byte, in the first byte and in the length alone. An array
    // that is only the start of the other is not equal to it, nor is an empty one equal to a
    // single zero.
    for (const auto& c : {Case{{}, {}, true}, Case{{1, 2, 3}, {1, 2, 3}, true}, Case{{1, 2, 3}, {1, 2, 4}, false},
                          Case{{9, 2, 3}, {1, 2, 3}, false}, Case{{1, 2}, {1, 2, 3}, false}, Case{{}, {0}, false}}) {
        EXPECT_EQ(constantTimeEqual(c.a, c.b), c.equal);
    }
}

TEST(RandomBytes, GivesTheCountAskedFor) {
    EXPECT_TRUE(randomBytes(0).empty());
    Bytes a = randomBytes(32), b = randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two draws of 32 bytes can be equal by chance, but only once in 2^256.
    EXPECT_NE(a, b);
    // A large request must come back whole too, even if the system source has to be asked in
    // several pieces.
    EXPECT_EQ(randomBytes(100000).size(), 100000u);
}
