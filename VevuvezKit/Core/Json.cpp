/*
 * Encodes and decodes base64, parses JSON text and converts single values strictly, reporting bad
 * input as DecodingError. A typed read fetches its member through member(), which refuses absent
 * and null ones, then hands the value to the matching converter with the key as the path. Code
 * reading nested records adds the outer names through DecodingError::within, so a path grows from
 * the inside outwards. The functions share no mutable state.
 */
#include "VevuvezKit/Core/Json.hpp"

#include <cmath>

namespace vevuvez {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the six-bit value, or -1 outside the alphabet; '=' gives -1 too, so the decoder handles
// padding before calling this.
int decodeChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string joinPath(std::string_view outer, std::string_view inner) {
    if (outer.empty()) return std::string(inner);
    if (inner.empty()) return std::string(outer);
    // An index attaches without a dot: "books" and "[2].title" give "books[2].title".
    if (inner.front() == '[') return std::string(outer) + std::string(inner);
    return std::string(outer) + "." + std::string(inner);
}

const char* typeName(const Json& v) { return v.type_name(); }
}  // namespace

std::string base64Encode(std::string_view in) {
    std::string out;
    // Rounds up to whole groups of three: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        // The casts matter where char is signed: a byte from 0x80 up would otherwise widen to a
        // negative number and spoil its neighbours' bits.
        uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One byte left fills two characters, the second ending in four zero bits: "A" (0x41) gives
    // the values 16 and 16, so "QQ==".
    if (i + 1 == in.size()) {
        uint32_t n = uint8_t(in[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        // Two bytes left are 16 bits, so the third character ends in two zero bits and one '='
        // completes the group.
        uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64Encode(const Bytes& bytes) {
    return base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<Bytes> base64Decode(std::string_view text) {
    // Empty text passes and decodes to no bytes, which differs from the nullopt of malformed text.
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            unsigned char c = text[i + k];
            if (c == '=') {
                // Padding only at the very end, in the last one or two places.
                if (i + 4 != text.size() || k < 2) return std::nullopt;
                v[k] = 0;
                ++pad;
            } else {
                // Once a '=' has been seen nothing but '=' may follow, so "QQ=A" is refused.
                if (pad) return std::nullopt;
                v[k] = decodeChar(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        // Padding counts the bytes to leave out: "QQ==" makes n 0x410000 with pad 2, and just 0x41
        // is kept.
        out.push_back(uint8_t(n >> 16));
        if (pad < 2) out.push_back(uint8_t(n >> 8));
        if (pad < 1) out.push_back(uint8_t(n));
    }
    return out;
}

std::string DecodingError::description() const {
    if (path_.empty()) return "The data couldn't be read: " + problem_;
    return "The data couldn't be read at \"" + path_ + "\": " + problem_;
}

std::string DecodingError::caseName() const {
    switch (kind_) {
        case Kind::typeMismatch:
            return "typeMismatch";
        case Kind::keyNotFound:
            return "keyNotFound";
        case Kind::valueNotFound:
            return "valueNotFound";
        case Kind::dataCorrupted:
            break;
    }
    return "dataCorrupted";
}

// Returns a new error and leaves this one as it was; problem and kind carry over, so callers can
// still tell a missing key from a wrong type at the outermost level.
DecodingError DecodingError::within(std::string_view outer) const {
    return DecodingError(joinPath(outer, path_), problem_, kind_);
}

Json parseJson(std::string_view text) {
    // The parser stops at a NUL byte as at the end, so whatever follows one would pass unread.
    if (text.find('\0') != std::string_view::npos) throw DecodingError("", "not valid JSON (a NUL byte)");
    try {
        // The library's own exceptions are translated here, so callers need to catch DecodingError
        // alone for malformed text.
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw DecodingError("", std::string("not valid JSON (") + e.what() + ")");
    }
}

namespace json {

int64_t toInt64(const Json& v, std::string_view path) {
    if (v.is_number_integer()) {
        // Tested before the signed read, which would turn 9223372036854775808 into a negative
        // number.
        if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX))
            throw DecodingError(std::string(path), "number out of range for a 64-bit integer");
        return v.get<int64_t>();
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Whole floats count as integers: 3.0 gives 3, while 3.5 is refused. The upper bound is
        // exclusive because 2^63 itself doesn't fit in int64_t, whereas -2^63 does.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return int64_t(d);
        throw DecodingError(std::string(path), "number is not an integer in range");
    }
    throw DecodingError(std::string(path), std::string("expected an integer, found ") + typeName(v),
                        DecodingError::Kind::typeMismatch);
}

double toDouble(const Json& v, std::string_view path) {
    // Integers are accepted as well and converted, so large ones may lose their lowest digits.
    if (v.is_number()) return v.get<double>();
    throw DecodingError(std::string(path), std::string("expected a number, found ") + typeName(v),
                        DecodingError::Kind::typeMismatch);
}

bool toBool(const Json& v, std::string_view path) {
    if (v.is_boolean()) return v.get<bool>();
    throw DecodingError(std::string(path), std::string("expected a boolean, found ") + typeName(v),
                        DecodingError::Kind::typeMismatch);
}

std::string toString(const Json& v, std::string_view path) {
    if (v.is_string()) return v.get<std::string>();
    throw DecodingError(std::string(path), std::string("expected a string, found ") + typeName(v),
                        DecodingError::Kind::typeMismatch);
}

Bytes toBytes(const Json& v, std::string_view path) {
    auto decoded = base64Decode(toString(v, path));
    if (!decoded) throw DecodingError(std::string(path), "not valid base64");
    return *decoded;
}

// Counts from 2001, unlike the database's seconds: 0 here is 978307200 since 1970.
Date toDate(const Json& v, std::string_view path) { return Date::fromSince2001(toDouble(v, path)); }

const Json& requireObject(const Json& v, std::string_view path) {
    if (!v.is_object())
        throw DecodingError(std::string(path), std::string("expected an object, found ") + typeName(v),
                            DecodingError::Kind::typeMismatch);
    return v;
}

// The result refers into `obj`, which must outlive it.
const Json& member(const Json& obj, std::string_view key) {
    requireObject(obj);
    auto it = obj.find(key);
    if (it == obj.end())
        throw DecodingError(std::string(key), "required member missing", DecodingError::Kind::keyNotFound);
    // Null has its own kind, so a caller can tell it from an absent key.
    if (it->is_null())
        throw DecodingError(std::string(key), "required member is null", DecodingError::Kind::valueNotFound);
    return *it;
}

// A value that isn't an object still throws; nullptr stands just for an absent or null member. The
// pointer leads into `obj`.
const Json* optionalMember(const Json& obj, std::string_view key) {
    requireObject(obj);
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

// The returned view is the caller's own entry from `caseNames`, not text inside `obj`, so it lives
// as long as that entry's characters.
std::string_view singleCase(const Json& obj, std::span<const std::string_view> caseNames) {
    requireObject(obj);
    std::string_view found;
    size_t matches = 0;
    for (std::string_view name : caseNames)
        if (obj.contains(name)) {
            found = name;
            ++matches;
        }
    // Refuses both no match and several, so `found` is never returned empty for want of a match or
    // picked from rivals.
    if (matches != 1)
        throw DecodingError("", "Invalid number of keys found, expected one.", DecodingError::Kind::typeMismatch);
    return found;
}

template <>
int64_t read<int64_t>(const Json& o, std::string_view k) {
    return toInt64(member(o, k), k);
}
template <>
int read<int>(const Json& o, std::string_view k) {
    int64_t v = toInt64(member(o, k), k);
    // Checked before narrowing, so 3000000000 raises an error instead of wrapping to another
    // number.
    if (v < INT32_MIN || v > INT32_MAX) throw DecodingError(std::string(k), "number out of range");
    return int(v);
}
template <>
double read<double>(const Json& o, std::string_view k) {
    return toDouble(member(o, k), k);
}
template <>
bool read<bool>(const Json& o, std::string_view k) {
    return toBool(member(o, k), k);
}
template <>
std::string read<std::string>(const Json& o, std::string_view k) {
    return toString(member(o, k), k);
}
template <>
Bytes read<Bytes>(const Json& o, std::string_view k) {
    // Three refusals can come from here: an absent or null member, a value that isn't a string,
    // and text that isn't base64.
    return toBytes(member(o, k), k);
}
template <>
Date read<Date>(const Json& o, std::string_view k) {
    return toDate(member(o, k), k);
}

}  // namespace json
}  // namespace vevuvez
