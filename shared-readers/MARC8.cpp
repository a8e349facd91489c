#include "shared-readers/MARC8.hpp"

#include <yaz/yaz-iconv.h>

#include <array>
#include <new>

#include "shared-readers/Characters.hpp"

namespace readers::marc8 {

namespace {

constexpr char kEscape = '\x1B';
// The field terminator: the converter holds back a character at the end of its input or after
// some escape sequences, so the input is followed by two of them, which come out again (or are
// swallowed in place of a character) and are cut off.
constexpr std::string_view kPadding = "\x1E\x1E";

// The bytes of the extended Latin set (ANSEL) that mean something.
constexpr std::array<bool, 128> latinHigh = [] {
    std::array<bool, 128> defined{};
    const auto mark = [&](int from, int to) {
        for (int b = from; b <= to; ++b) defined[size_t(b - 0x80)] = true;
    };
    mark(0x88, 0x89);
    mark(0x8D, 0x8E);
    mark(0xA1, 0xAE);
    mark(0xB0, 0xBA);
    mark(0xBC, 0xBD);
    mark(0xC0, 0xC8);
    mark(0xE0, 0xFB);
    mark(0xFE, 0xFE);
    return defined;
}();

yaz_iconv_t handle(void* p) { return static_cast<yaz_iconv_t>(p); }

}  // namespace

Decoder::Decoder() : converter_(yaz_iconv_open("UTF-8", "MARC8")) {
    if (converter_ == nullptr) throw std::bad_alloc();
}

Decoder::~Decoder() { yaz_iconv_close(handle(converter_)); }

bool Decoder::decode(std::string_view bytes, std::string& out) {
    bool plain = true;
    for (const char c : bytes) {
        if (c == kEscape || static_cast<unsigned char>(c) >= 0x80) {
            plain = false;
            break;
        }
    }
    // ASCII is ASCII in MARC-8 until an escape says otherwise.
    if (plain) {
        out.assign(bytes);
        return true;
    }
    if (!isWellFormed(bytes)) return false;
    buffer_.assign(bytes);
    buffer_ += kPadding;
    // No MARC-8 character takes more than three bytes or gives more than a few UTF-8 bytes.
    if (converted_.size() < buffer_.size() * 4 + 16) converted_.resize(buffer_.size() * 4 + 16);
    const auto cd = handle(converter_);
    yaz_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = buffer_.data();
    size_t inLeft = buffer_.size();
    char* outAt = converted_.data();
    size_t outLeft = converted_.size();
    if (yaz_iconv(cd, &in, &inLeft, &outAt, &outLeft) == size_t(-1) ||
        yaz_iconv(cd, nullptr, nullptr, &outAt, &outLeft) == size_t(-1)) {
        return false;
    }
    std::string_view converted(converted_.data(), converted_.size() - outLeft);
    while (!converted.empty() && converted.back() == '\x1E') converted.remove_suffix(1);
    std::string composed;
    out.assign(characters::canonical(converted, composed));
    return true;
}

bool isWellFormed(std::string_view bytes) {
    // The final byte of the set in G1; "E" is the extended Latin set.
    char g1 = 'E';
    // A combining mark stands before its letter, so none ends the text.
    bool markPending = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (bytes[i] == kEscape) {
            const std::string_view rest = bytes.substr(i + 1);
            if (rest.empty()) return false;
            const char c = rest[0];
            if (c == 'g' || c == 'b' || c == 'p' || c == 's') {
                i += 1;
            } else if (c == '(' || c == ',' || c == ')' || c == '-') {
                if (rest.size() < 2) return false;
                if (c == ')' || c == '-') g1 = rest[1];
                i += 2;
            } else if (c == '$') {
                if (rest.size() < 2) return false;
                const char d = rest[1];
                if (d == ',' || d == ')' || d == '-') {
                    if (rest.size() < 3) return false;
                    if (d != ',') g1 = rest[2];
                    i += 3;
                } else {
                    i += 2;
                }
            } else {
                return false;
            }
            continue;
        }
        markPending = false;
        if (b < 0x80) continue;
        if (b == 0xFF) return false;
        if (g1 == 'E') {
            if (!latinHigh[b - 0x80]) return false;
            markPending = b >= 0xE0;
        } else if (b < 0xA0 && !latinHigh[b - 0x80]) {
            return false;
        }
    }
    return !markPending;
}

}  // namespace readers::marc8
