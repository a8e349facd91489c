/*
 * Implements SHA-256 and builds HMAC and PBKDF2 on it, beside hexadecimal conversion, random bytes
 * and a comparison. All hashing ends in compress(), which mixes one 64-byte block into an
 * eight-word state. Sha256 cuts a stream into such blocks and pads the end; KeyedHmac stores the
 * two states reached after the padded keys and resumes from them. PBKDF2 keys one KeyedHmac with
 * the password and reuses it for all its rounds.
 */
#include "VevuvezKit/Security/Hashes.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/Random/SecureRandom.hpp"

namespace vevuvez {

namespace {

// One constant per round, fixed by the standard; a single changed digit would alter the digests,
// and with them every key derived here.
constexpr uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<uint32_t, 8> initialHash = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

using State = std::array<uint32_t, 8>;

// n must lie between 1 and 31, as a shift by 32 is undefined; the calls here use 2 to 25.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t loadBE(const uint8_t* p) {
    // Each byte is widened before the shift, since a plain int could overflow at 24 bits. Building
    // the word by shifts gives the same result on any processor's byte order.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void storeBE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// One compression of a block given as 16 big-endian words.
void compress(State& h, const uint32_t block[16]) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = block[i];
    // Stretches the 16 words to 64, each from four earlier ones. The sums are meant to wrap at 32
    // bits.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on copies because the old state is added back at the end. k is the eighth
    // word, as h already names the state.
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + roundConstants[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The words move along from last to first, so each takes its neighbour's value from before
        // this round.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

void compressBytes(State& h, const uint8_t* block) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) words[i] = loadBE(block + 4 * i);
    compress(h, words);
}

// Streaming SHA-256 (FIPS 180-4).
class Sha256 {
public:
    // alreadyHashed is the byte count behind a resumed start state. It must be a multiple of 64,
    // because the buffer starts empty, and it matters because the final padding holds the total
    // length.
    explicit Sha256(const State& start = initialHash, uint64_t alreadyHashed = 0) : h_(start), length_(alreadyHashed) {}

    void update(ByteView data) {
        if (data.empty()) return;  // its pointer may be null
        const uint8_t* p = data.data();
        size_t n = data.size();
        length_ += n;
        // A partly filled block is completed first. With 60 bytes held and 10 arriving, 4 complete
        // the block and the other 6 wait in the buffer, so used_ stays below 64 between calls.
        if (used_ > 0) {
            size_t take = std::min(n, 64 - used_);
            std::memcpy(buffer_ + used_, p, take);
            used_ += take, p += take, n -= take;
            if (used_ < 64) return;
            compressBytes(h_, buffer_);
            used_ = 0;
        }
        // Whole blocks are read straight from the input without a copy.
        for (; n >= 64; p += 64, n -= 64) compressBytes(h_, p);
        std::memcpy(buffer_, p, n);
        used_ = n;
    }

    // Call it once, as the last step: the padding goes through update() and changes the state and
    // length.
    std::array<uint8_t, 32> finish() {
        // Taken before the padding is added, because update() would count those bytes as well.
        uint64_t bits = length_ * 8;
        uint8_t pad[72] = {0x80};
        // Fills up to 8 bytes short of a block's end, where the length goes. With 3 bytes held
        // that is 53, and 3 + 53 + 8 = 64. From 56 held the length no longer fits and a second
        // block is needed: 120 - 56 = 64, and 8 more make the 72 bytes of pad.
        size_t padLength = (used_ < 56 ? 56 : 120) - used_;
        for (int i = 0; i < 8; ++i) pad[padLength + i] = uint8_t(bits >> (56 - 8 * i));
        update(ByteView(pad, padLength + 8));
        std::array<uint8_t, 32> out;
        for (int i = 0; i < 8; ++i) storeBE(out.data() + 4 * i, h_[i]);
        return out;
    }

    const State& state() const { return h_; }

private:
    State h_;
    uint64_t length_;
    uint8_t buffer_[64] = {};
    size_t used_ = 0;
};

// HMAC keyed once: the states after the inner and the outer padded key, so that each further MAC of
// a 32-byte message costs exactly two compressions.
struct KeyedHmac {
    State inner, outer;

    explicit KeyedHmac(ByteView key) {
        uint8_t block[64] = {};
        // A key longer than a block is replaced by its digest; a shorter one keeps the zeros after
        // it.
        if (key.size() > 64) {
            Sha256 hash;
            hash.update(key);
            auto digest = hash.finish();
            std::memcpy(block, digest.data(), digest.size());
        } else if (!key.empty()) {
            std::memcpy(block, key.data(), key.size());
        }
        uint8_t padded[64];
        for (int i = 0; i < 64; ++i) padded[i] = block[i] ^ 0x36;
        inner = initialHash;
        compressBytes(inner, padded);
        for (int i = 0; i < 64; ++i) padded[i] = block[i] ^ 0x5c;
        outer = initialHash;
        compressBytes(outer, padded);
    }

    std::array<uint8_t, 32> mac(ByteView message) const {
        // The 64 accounts for the padded key block already inside the stored state.
        Sha256 in(inner, 64);
        in.update(message);
        auto innerDigest = in.finish();
        Sha256 out(outer, 64);
        out.update(innerDigest);
        return out.finish();
    }

    // MAC of a 32-byte message held as eight words, written back as eight words.
    void macWords(const uint32_t message[8], uint32_t result[8]) const {
        uint32_t block[16] = {};
        for (int i = 0; i < 8; ++i) block[i] = message[i];
        // The padding written by hand: the end marker follows the 32 message bytes, and the last
        // word holds the length in bits, 96 * 8 = 768, counting the key block.
        block[8] = 0x80000000;
        block[15] = (64 + 32) * 8;
        State h = inner;
        compress(h, block);
        // The inner digest is 32 bytes after one key block as well, so the padding in words 8 to
        // 15 serves again.
        for (int i = 0; i < 8; ++i) block[i] = h[i];
        h = outer;
        compress(h, block);
        for (int i = 0; i < 8; ++i) result[i] = h[i];
    }
};

constexpr char hexDigits[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Bytes sha256(ByteView data) {
    Sha256 hash;
    hash.update(data);
    auto digest = hash.finish();
    return Bytes(digest.begin(), digest.end());
}

Bytes hmacSHA256(ByteView key, ByteView message) {
    auto mac = KeyedHmac(key).mac(message);
    return Bytes(mac.begin(), mac.end());
}

Bytes pbkdf2SHA256(ByteView password, ByteView salt, int64_t iterations, int64_t length) {
    if (length < 1) return {};
    KeyedHmac prf(password);
    Bytes out;
    // Room for whole 32-byte blocks, so the key isn't moved while it grows. A length of 40 makes
    // two blocks, 64 bytes, cut to 40 at the end.
    out.reserve(size_t(length) + 32);
    Bytes first(salt.begin(), salt.end());
    first.resize(salt.size() + 4);
    for (uint32_t block = 1; out.size() < size_t(length); ++block) {
        // The block number, counted from 1, follows the salt in four big-endian bytes and makes
        // each block differ.
        storeBE(first.data() + salt.size(), block);
        auto u1 = prf.mac(first);
        uint32_t u[8], t[8];
        for (int i = 0; i < 8; ++i) t[i] = u[i] = loadBE(u1.data() + 4 * i);
        // Starts at 2 because the first MAC is already in t.
        for (int64_t j = 2; j <= iterations; ++j) {
            // The same array may be input and output, as macWords copies the message before it
            // writes the result.
            prf.macWords(u, u);
            for (int i = 0; i < 8; ++i) t[i] ^= u[i];
        }
        uint8_t bytes[32];
        for (int i = 0; i < 8; ++i) storeBE(bytes + 4 * i, t[i]);
        out.insert(out.end(), bytes, bytes + 32);
    }
    out.resize(size_t(length));
    return out;
}

std::string hexString(ByteView data) {
    std::string text(data.size() * 2, '0');
    for (size_t i = 0; i < data.size(); ++i) {
        text[2 * i] = hexDigits[data[i] >> 4];
        text[2 * i + 1] = hexDigits[data[i] & 0x0f];
    }
    return text;
}

std::optional<Bytes> bytes(std::string_view fromHex) {
    if (fromHex.size() % 2 != 0) return std::nullopt;
    Bytes out(fromHex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int high = hexValue(fromHex[2 * i]), low = hexValue(fromHex[2 * i + 1]);
        // One bad digit discards the whole result, so no partly converted bytes get out.
        if (high < 0 || low < 0) return std::nullopt;
        out[i] = uint8_t(high << 4 | low);
    }
    return out;
}

Bytes randomBytes(size_t count) {
    Bytes out(count);
    platform::fillSecureRandom(out);
    return out;
}

bool constantTimeEqual(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    // volatile keeps the compiler from ending the loop at the first difference.
    volatile uint8_t difference = 0;
    // A differing bit, once set, stays set: 0x41 against 0x43 leaves 0x02 whatever follows.
    for (size_t i = 0; i < a.size(); ++i) difference = difference | uint8_t(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace vevuvez
