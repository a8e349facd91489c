/*
 * Turns bytes in UTF-8, UTF-16, Latin-1 or Windows-1252 into UTF-8 text. The UTF-8 side rests on
 * sequenceLength(), which both the validity check and the repairing copy walk along the input, so
 * the two agree on what is well formed. The single-byte decoders share one loop and differ only in
 * the function that maps a high byte to a code point. Nothing here keeps state between calls.
 */
#include "shared-readers/TextDecoding.hpp"

#include <cstdint>
#include <cstring>

#include "shared-readers/Characters.hpp"

namespace readers::decoding {

namespace {

// How many bytes of a well-formed sequence start at `p`, or 0 when none does; `prefix` gets the
// length of the longest well-formed prefix (at least 1), which is what one U+FFFD replaces.
size_t sequenceLength(const unsigned char* p, size_t left, size_t& prefix) {
    const unsigned char b = p[0];
    prefix = 1;
    if (b < 0x80) return 1;
    size_t need;
    // The allowed range of the second byte depends on the first. After E0 and F0 it starts higher,
    // which shuts out overlong forms; after ED it ends at 9F, which shuts out surrogates; after F4
    // it ends at 8F, which stops at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
    } else if (b == 0xE0) {
        need = 3, lo = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
        need = 3;
    } else if (b == 0xED) {
        need = 3, hi = 0x9F;
    } else if (b == 0xF0) {
        need = 4, lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        need = 4;
    } else if (b == 0xF4) {
        need = 4, hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k < need; ++k) {
        if (k >= left) return 0;
        const unsigned char c = p[k];
        if (c < lo || c > hi) return 0;
        // The narrowed range holds for the second byte only; later ones may be anything from 80 to
        // BF. For E2 82 41 the loop accepts 82, sets `prefix` to 2 and fails on 41, so E2 82
        // becomes one U+FFFD and the 41 is read afresh as "A".
        lo = 0x80, hi = 0xBF;
        prefix = k + 1;
    }
    return need;
}

// Entry k belongs to byte 0x80 + k, so the table covers 0x80 to 0x9F and must keep its 32 entries
// in order.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

template <class Map>
std::string singleByte(std::string_view bytes, Map map) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else {
            characters::appendUTF8(out, map(b));
        }
    }
    return out;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            // A byte outside ASCII has its top bit set, so one mask tests all eight, whatever the
            // machine's byte order. The jump cannot land inside a sequence, because `i` moves only
            // over whole ones.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        size_t prefix;
        const size_t len = sequenceLength(p + i, n - i, prefix);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string replacingInvalidUTF8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        size_t prefix;
        const size_t len = sequenceLength(p + i, n - i, prefix);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // `prefix` is at least 1, so the loop moves on even when the first byte is already
            // wrong.
            i += prefix;
        } else {
            out.append(bytes.data() + i, len);
            i += len;
        }
    }
    return out;
}

char32_t windows1252CodePoint(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? char32_t(kWindows1252High[b - 0x80]) : char32_t(b);
}

std::optional<std::string> windows1252(std::string_view bytes) { return singleByte(bytes, windows1252CodePoint); }

std::string utf16(std::string_view bytes, bool bigEndian) {
    const auto unit = [&](size_t at) {
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? char32_t(a << 8 | b) : char32_t(b << 8 | a);
    };
    std::string out;
    // A two-byte unit grows to at most three bytes of UTF-8, and a four-byte surrogate pair stays
    // at four.
    out.reserve(bytes.size() + bytes.size() / 2);
    const size_t units = bytes.size() / 2;
    for (size_t k = 0; k < units; ++k) {
        char32_t c = unit(2 * k);
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units) {
            const char32_t low = unit(2 * k + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half of a pair carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600, and the extra step of `k` skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++k;
            }
        }
        // A surrogate still here found no partner. The unit after it was not consumed and is
        // decoded in its own right.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        characters::appendUTF8(out, c);
    }
    if (bytes.size() % 2 != 0) characters::appendUTF8(out, 0xFFFD);
    return out;
}

std::optional<std::string> latin1(std::string_view bytes) {
    return singleByte(bytes, [](unsigned char b) { return char32_t(b); });
}

std::string utf8OrLatin1(std::string_view bytes) {
    std::string out;
    utf8OrLatin1(bytes, out);
    return out;
}

void utf8OrLatin1(std::string_view bytes, std::string& out) {
    // `bytes` must not point into `out`, which is emptied before the input is read.
    out.clear();
    // The choice is made for the whole text, not byte by byte: C3 A9 alone is "é", but C3 A9 FF is
    // invalid as UTF-8 and so becomes the three characters "Ã©ÿ".
    if (isValidUTF8(bytes)) {
        out.append(bytes);
        return;
    }
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else {
            characters::appendUTF8(out, b);
        }
    }
}

}  // namespace readers::decoding
