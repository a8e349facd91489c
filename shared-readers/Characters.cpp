/*
 * Finds where user-perceived characters begin and end in UTF-8 and builds normalization, trimming,
 * number tests and case mapping on the same byte views. A forward walk asks for one end after
 * another: plain ASCII is settled in the header, simple code point pairs in slowEnd, and the rest
 * by an ICU iterator that is set up on first need and then reused. The backward search keeps no
 * state and sets up its own iterator when it needs one. Several results are views into the
 * caller's text or buffer, so those must outlive them.
 */
#include "shared-readers/Characters.hpp"

#include <algorithm>
#include <climits>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace readers::characters {

namespace {

// ICU offsets are 32-bit: the break iterator sees at most this much of the text at once, and
// moves its window on before a character could straddle the window's end.
constexpr size_t kWindow = size_t(1) << 30;
// With a window starting at 0 in a longer text, the limit is 1073741824, so a character starting
// at 1072693248 or later moves the window.
constexpr size_t kMargin = size_t(1) << 20;

// ICU owns this instance, so it must not be deleted.
const icu::Normalizer2& nfcInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) std::abort();
    return *n;
}

// Making a character break iterator looks its rules up anew each time; a copy of one made once
// (and never used itself, so never changed) costs far less.
std::unique_ptr<icu::BreakIterator> characterBreaks() {
    // The static is initialized once, even when threads race to it. Each caller owns its clone and
    // so has its own position and text.
    static const std::unique_ptr<const icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<const icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) std::abort();
        return made;
    }();
    std::unique_ptr<icu::BreakIterator> copy(prototype->clone());
    if (!copy) std::abort();
    return copy;
}

// Tab, the line breaks up to U+000D and U+0085 have the general category of control characters, so
// the category test alone would miss them.
bool isWhiteOrNewline(UChar32 c) {
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c == 0x85) return true;
    const int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isWhite(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

// Narrows from both ends and returns a view into `s`. With isWhite, " a\t" gives start 1 and end
// 2, so "a". An ill-formed sequence decodes to a negative value and stops the trim there. When
// everything is dropped, start reaches len, the second loop doesn't run and the view is empty.
template <class Pred>
std::string_view trimWith(std::string_view s, Pred drop) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto len = int32_t(std::min<size_t>(s.size(), INT32_MAX));
    int32_t start = 0;
    while (start < len) {
        int32_t i = start;
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c < 0 || !drop(c)) break;
        start = i;
    }
    int32_t end = len;
    while (end > start) {
        int32_t i = end;
        UChar32 c;
        U8_PREV(p, start, i, c);
        if (c < 0 || !drop(c)) break;
        end = i;
    }
    return s.substr(size_t(start), size_t(end - start));
}

// The root locale keeps the mapping independent of the machine's settings, so "i" becomes "I" even
// on a Turkish system. The result can differ in length: "ß" in upper case is "SS".
std::string caseMapped(std::string_view text, bool upper) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    if (upper) {
        u.toUpper(icu::Locale::getRoot());
    } else {
        u.toLower(icu::Locale::getRoot());
    }
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

Cursor::Cursor(std::string_view text) : text_(text) {}

// The iterator reads through the UText, so it has to go before the UText is closed.
Cursor::~Cursor() {
    breaks_.reset();
    if (utext_ != nullptr) utext_close(utext_);
}

// Starts a new window at `base`, which must be a character boundary, since the rules see nothing
// before it; flags, for one, pair up from there.
void Cursor::reset(size_t base) {
    UErrorCode status = U_ZERO_ERROR;
    if (!breaks_) breaks_ = characterBreaks();
    base_ = base;
    limit_ = std::min(text_.size(), base + kWindow);
    // Passing the old UText lets ICU reuse it; null on the first call makes a new one. A failure
    // here makes setText do nothing and stays in `status`, so one check covers both.
    utext_ = utext_openUTF8(utext_, text_.data() + base_, int64_t(limit_ - base_), &status);
    breaks_->setText(utext_, status);
    if (U_FAILURE(status)) std::abort();
    current_ = 0;
}

size_t Cursor::slowEnd(size_t start) {
    // Between two code points that no rule joins there is always a boundary (GB999); only
    // prefixes, extenders, Hangul, emoji sequences and flags need ICU's rules.
    {
        const auto* p = reinterpret_cast<const uint8_t*>(text_.data()) + start;
        // Eight bytes hold two code points of up to four bytes each.
        const auto len = int32_t(std::min<size_t>(text_.size() - start, 8));
        int32_t i = 0;
        UChar32 x;
        U8_NEXT(p, i, len, x);
        const size_t after = start + size_t(i);
        if (x >= 0) {
            if (after == text_.size()) return after;
            UChar32 y;
            U8_NEXT(p, i, len, y);
            if (y >= 0) {
                const auto gx = u_getIntPropertyValue(x, UCHAR_GRAPHEME_CLUSTER_BREAK);
                const auto gy = u_getIntPropertyValue(y, UCHAR_GRAPHEME_CLUSTER_BREAK);
                // CR before LF is left out, since those two form one character.
                if (gx == U_GCB_CONTROL || gx == U_GCB_LF || (gx == U_GCB_CR && y != '\n')) return after;
                // For "é" followed by "a" both classes are Other, so the end is two bytes on. A
                // combining accent as the second code point is Extend and goes on to ICU.
                if (gx == U_GCB_OTHER && gy != U_GCB_EXTEND && gy != U_GCB_ZWJ && gy != U_GCB_SPACING_MARK) {
                    return after;
                }
            }
        }
    }
    if (!breaks_ || start < base_ || start >= limit_ || (limit_ < text_.size() && start + kMargin >= limit_)) {
        reset(start);
    }
    const auto local = int32_t(start - base_);
    // The shortcuts above don't move the iterator, so it may lag behind `start`. Only when it
    // already stands there is the cheaper next() right; following() seeks first.
    const int32_t next = (current_ == local) ? breaks_->next() : breaks_->following(local);
    if (next == icu::BreakIterator::DONE || next <= local) {
        // No local offset is negative, so -1 forces a seek next time. Stepping one byte keeps
        // callers' loops moving.
        current_ = -1;
        return start + 1;
    }
    current_ = next;
    return base_ + size_t(next);
}

// For "a\r\n" and end 3 the answer is 1. An ASCII byte after a non-ASCII one still needs ICU,
// because some code points join to what follows them.
size_t previousCharacterStart(std::string_view text, size_t end) {
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
        if (end == 1) return 0;
        const auto before = static_cast<unsigned char>(text[end - 2]);
        if (before < 0x80) return (last == '\n' && before == '\r') ? end - 2 : end - 1;
    }
    // ICU looks back only as far as the character needs; the window keeps offsets in 32 bits.
    const size_t base = end > kWindow ? end - kWindow : 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks = characterBreaks();
    UText* ut = utext_openUTF8(nullptr, text.data() + base, int64_t(end - base), &status);
    if (U_FAILURE(status)) std::abort();
    breaks->setText(ut, status);
    const int32_t start = breaks->preceding(int32_t(end - base));
    breaks.reset();
    utext_close(ut);
    if (start == icu::BreakIterator::DONE || start < 0) return end - 1;
    return base + size_t(start);
}

// The result views either `ch` or `buffer`, so the next call that fills the same buffer
// invalidates it; comparing two results takes two buffers. "e" plus U+0301 (65 CC 81) comes back
// as C3 A9 in `buffer`. If ICU fails, `ch` is returned as it is.
std::string_view canonical(std::string_view ch, std::string& buffer) {
    if (ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x80) return ch;
    const auto& n = nfcInstance();
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(ch.data(), int32_t(ch.size()));
    if (n.isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return ch;
    // The sink appends, so leftovers from an earlier character must go first.
    buffer.clear();
    status = U_ZERO_ERROR;
    icu::StringByteSink<std::string> sink(&buffer);
    n.normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return ch;
    return buffer;
}

std::string nfc(std::string_view text) {
    std::string buffer;
    // Copied because the view may point into the local buffer.
    return std::string(canonical(text, buffer));
}

std::string canonicalCodePoint(char32_t c) {
    std::string s;
    appendUTF8(s, c);
    return nfc(s);
}

bool equivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    std::string ba, bb;
    return canonical(a, ba) == canonical(b, bb);
}

size_t count(std::string_view text) {
    Cursor cursor(text);
    size_t n = 0;
    // end() advances by at least one byte, so the loop finishes; "a\r\nb" counts 3 and an empty
    // text 0.
    for (size_t i = 0; i < text.size(); i = cursor.end(i)) ++n;
    return n;
}

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) { return trimWith(text, isWhiteOrNewline); }
std::string_view trimmingWhitespace(std::string_view text) { return trimWith(text, isWhite); }

// Only the first code point decides, so a digit with a combining mark is still a number, and so is
// "½". Empty or ill-formed input is not.
bool isNumber(std::string_view ch) {
    if (ch.empty()) return false;
    const auto c0 = static_cast<unsigned char>(ch[0]);
    if (c0 < 0x80) return c0 >= '0' && c0 <= '9';
    const auto* p = reinterpret_cast<const uint8_t*>(ch.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(p, i, int32_t(std::min<size_t>(ch.size(), 4)), c);
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string uppercased(std::string_view text) { return caseMapped(text, true); }
std::string lowercased(std::string_view text) { return caseMapped(text, false); }

// Appends after what `out` already holds. U+00E9 takes the two-byte form: 0xC0 | 0x03 is C3, then
// 0x80 | 0x29 is A9.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

}  // namespace readers::characters
