/*
 * Turns a marked-up book description into plain text of bounded length. The input is first made
 * valid UTF-8, then goes through rounds that decode character references and replace tags; after
 * that white space is tidied and the length is cut. Decoding comes before tag replacement in each
 * round, so a tag written with references is exposed and replaced in that same round. Cutting
 * comes last, so that markup and surplus white space do not use up the allowance.
 */
#include "VevuvezKit/Catalogue/Synopsis.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {

// Counted in user-perceived characters, not bytes or code points.
constexpr size_t longestSynopsis = 900;

// The named references that book descriptions use; others stay as written.
constexpr std::array<std::pair<std::string_view, char32_t>, 96> namedReferences{{
    {"amp", U'&'},      {"lt", U'<'},      {"gt", U'>'},       {"quot", U'"'},    {"apos", U'\''},   {"nbsp", 0xA0},
    {"ndash", 0x2013},  {"mdash", 0x2014}, {"hellip", 0x2026}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
    {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"bdquo", 0x201E},  {"laquo", 0xAB},   {"raquo", 0xBB},   {"lsaquo", 0x2039},
    {"rsaquo", 0x203A}, {"copy", 0xA9},    {"reg", 0xAE},      {"trade", 0x2122}, {"deg", 0xB0},     {"middot", 0xB7},
    {"bull", 0x2022},   {"shy", 0xAD},     {"thinsp", 0x2009}, {"ensp", 0x2002},  {"emsp", 0x2003},  {"zwj", 0x200D},
    {"zwnj", 0x200C},   {"pound", 0xA3},   {"euro", 0x20AC},   {"yen", 0xA5},     {"cent", 0xA2},    {"sect", 0xA7},
    {"para", 0xB6},     {"times", 0xD7},   {"divide", 0xF7},   {"frac12", 0xBD},  {"frac14", 0xBC},  {"frac34", 0xBE},
    {"iexcl", 0xA1},    {"iquest", 0xBF},  {"dagger", 0x2020}, {"prime", 0x2032}, {"aacute", 0xE1},  {"Aacute", 0xC1},
    {"agrave", 0xE0},   {"Agrave", 0xC0},  {"acirc", 0xE2},    {"Acirc", 0xC2},   {"auml", 0xE4},    {"Auml", 0xC4},
    {"atilde", 0xE3},   {"aring", 0xE5},   {"Aring", 0xC5},    {"aelig", 0xE6},   {"AElig", 0xC6},   {"ccedil", 0xE7},
    {"Ccedil", 0xC7},   {"eacute", 0xE9},  {"Eacute", 0xC9},   {"egrave", 0xE8},  {"Egrave", 0xC8},  {"ecirc", 0xEA},
    {"Ecirc", 0xCA},    {"euml", 0xEB},    {"iacute", 0xED},   {"Iacute", 0xCD},  {"igrave", 0xEC},  {"icirc", 0xEE},
    {"iuml", 0xEF},     {"ntilde", 0xF1},  {"Ntilde", 0xD1},   {"oacute", 0xF3},  {"Oacute", 0xD3},  {"ograve", 0xF2},
    {"ocirc", 0xF4},    {"ouml", 0xF6},    {"Ouml", 0xD6},     {"otilde", 0xF5},  {"oslash", 0xF8},  {"Oslash", 0xD8},
    {"uacute", 0xFA},   {"Uacute", 0xDA},  {"ugrave", 0xF9},   {"ucirc", 0xFB},   {"uuml", 0xFC},    {"Uuml", 0xDC},
    {"yacute", 0xFD},   {"yuml", 0xFF},    {"szlig", 0xDF},    {"oelig", 0x153},  {"OElig", 0x152},  {"scaron", 0x161},
}};

void appendUTF8(std::string& out, char32_t c) {
    // U8_APPEND_UNSAFE checks nothing, so zero, surrogates and values above 0x10FFFF become U+FFFD
    // here. Without this, a reference such as "&#xD800;" would put invalid UTF-8 into the text.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    uint8_t buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, UChar32(c));
    out.append(reinterpret_cast<const char*>(buf), size_t(n));
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The reference starting at s[at] == '&': its code point and length, or length 0.
std::pair<char32_t, size_t> reference(std::string_view s, size_t at) {
    size_t semi = s.find(';', at);
    // A semicolon more than 12 bytes on belongs to the sentence, not to this "&". The limit leaves
    // 11 bytes for the body, more than the longest name in the table needs.
    if (semi == std::string_view::npos || semi - at > 12) return {0, 0};
    std::string_view body = s.substr(at + 1, semi - at - 1);
    if (body.size() >= 2 && body[0] == '#') {
        bool hex = body[1] == 'x' || body[1] == 'X';
        // Skips "#x" or "#". A body of just "#x" leaves no digits and is refused below, since
        // all_of is true for an empty range.
        std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), hex ? isHex : isDigit)) return {0, 0};
        uint64_t v = 0;
        for (char c : digits) {
            // Setting bit 0x20 folds hex letters to lower case, so both cases work. For "&#x2F;"
            // this gives 2, then 2 * 16 + 15 = 47, a slash.
            v = v * (hex ? 16 : 10) + uint64_t(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
            if (v > 0x10FFFF) v = 0x110000;  // stays out of range, never overflows
        }
        // The length takes in both "&" and ";": in "&#65;" the semicolon is 4 bytes on, so 5 bytes
        // are consumed. A value held at 0x110000 goes out as it is and becomes U+FFFD in
        // appendUTF8.
        return {char32_t(v), semi - at + 1};
    }
    // The match is case-sensitive because case carries meaning here: "eacute" and "Eacute" are
    // different letters.
    for (const auto& [name, c] : namedReferences)
        if (name == body) return {c, semi - at + 1};
    return {0, 0};
}

// Makes a single pass and does not look again at what it has written: "&amp;lt;" becomes "&lt;",
// which is left for the next round in plainSynopsis. An "&" that starts no known reference is
// copied as text.
std::string decodeReferences(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '&') {
            auto [c, length] = reference(s, i);
            if (length > 0) {
                appendUTF8(out, c);
                i += length;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// The views returned point at string literals, so they stay valid after the tag's text is gone.
// Block tags give their line ends on closing only; an opening one gives nothing, except "li",
// which gives the bullet.
std::string_view replacementForTag(std::string_view tag) {
    // tag is the text between '<' and '>'
    bool closing = !tag.empty() && tag[0] == '/';
    // The name ends at the first character that is neither letter nor digit, so attributes and a
    // final slash are ignored: "br/" and "br class=x" both read as "br".
    size_t start = closing ? 1 : 0, end = start;
    while (end < tag.size() && (isLetter(tag[end]) || isDigit(tag[end]))) ++end;
    std::string name;
    // Bit 0x20 lowers letters and is already set in ASCII digits, so "H2" becomes "h2" with its
    // digit intact.
    for (char c : tag.substr(start, end - start)) name += char(c | 0x20);
    // Tested before the closing case, so "</br>" breaks the line too.
    if (name == "br") return "\n";
    if (closing) {
        if (name == "li") return "\n";
        if (name == "p" || name == "div" || name == "ul" || name == "ol" || name == "blockquote" ||
            (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'))
            return "\n\n";
        return "";
    }
    if (name == "li") return "• ";
    return "";
}

std::string replaceTags(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '<' && i + 1 < s.size()) {
            // Comments are looked for first because they may contain ">", where the general tag
            // search would stop too early. One that is never closed falls through and is treated
            // as a tag.
            if (s.substr(i, 4) == "<!--") {
                size_t end = s.find("-->", i + 4);
                if (end != std::string_view::npos) {
                    i = end + 3;
                    continue;
                }
            }
            char next = s[i + 1];
            // Only a letter, "!" or "/" with a letter after it opens a tag, so the "<" in "3 < 5"
            // stays in the text.
            bool tagStart = isLetter(next) || next == '!' || (next == '/' && i + 2 < s.size() && isLetter(s[i + 2]));
            size_t close = tagStart ? s.find('>', i + 1) : std::string_view::npos;
            // Without a closing ">" the "<" is copied as text, and the rest of the description is
            // kept.
            if (close != std::string_view::npos) {
                out += replacementForTag(s.substr(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

bool isRunSpace(UChar32 c) { return c == ' ' || c == '\t' || c == 0xA0 || c == 0x202F; }

// Walks the text by code point and holds spaces back until the next visible character shows
// whether one is wanted.
std::string tidyWhiteSpace(std::string_view s) {
    // Line ends to "\n", runs of spaces to one space, no space beside a line end, at most two
    // line ends in a row.
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t len = int32_t(s.size()), i = 0;
    bool pendingSpace = false;
    int newlines = 0;
    while (i < len) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c == '\r' || c == '\n' || c == 0x2028 || c == 0x2029) {
            // A carriage return and line feed together count as one line end; otherwise each such
            // break would look like an empty line.
            if (c == '\r' && i < len && p[i] == '\n') ++i;
            pendingSpace = false;
            // The counter goes on past two while the output stops there, so "a", four line ends
            // and "b" keep two line ends. Spaces do not reset it, so lines holding nothing but
            // spaces collapse as well.
            if (newlines < 2) out += '\n';
            ++newlines;
            continue;
        }
        if (isRunSpace(c)) {
            pendingSpace = true;
            continue;
        }
        // A held space is written only between visible characters on one line. At the start of the
        // text or after a line end it is dropped.
        if (pendingSpace && newlines == 0 && !out.empty()) out += ' ';
        pendingSpace = false;
        newlines = 0;
        out.append(s.substr(size_t(start), size_t(i - start)));
    }
    return text::trimmed(out);
}

// The byte length of the first `count` user-perceived characters, or npos when there are fewer.
size_t prefixOfCharacters(const std::string& s, size_t count) {
    UErrorCode status = U_ZERO_ERROR;
    // Opened over UTF-8, so the boundaries come back as byte offsets that can be used on s
    // directly.
    std::unique_ptr<UText, decltype(&utext_close)> ut(utext_openUTF8(nullptr, s.data(), int64_t(s.size()), &status),
                                                      utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status),
                                                              ubrk_close);
    // ICU calls do nothing when handed a failed status, so this one test covers both opens.
    // Failure gives npos, and the caller then leaves the text uncut.
    if (U_FAILURE(status)) return std::string::npos;
    ubrk_setUText(it.get(), ut.get(), &status);
    if (U_FAILURE(status)) return std::string::npos;
    int32_t at = ubrk_first(it.get());
    for (size_t n = 0; n < count; ++n) {
        at = ubrk_next(it.get());
        if (at == UBRK_DONE) return std::string::npos;
    }
    // One more step tells whether anything follows. A text of exactly `count` characters also
    // gives npos, so it is not cut.
    return ubrk_next(it.get()) == UBRK_DONE ? std::string::npos : size_t(at);
}

}  // namespace

std::string plainSynopsis(std::string_view synopsis) {
    std::string s = text::validUTF8(synopsis);
    // Each round peels off one level of escaping. "&amp;lt;b&amp;gt;" becomes "&lt;b&gt;" in the
    // first round and disappears as a tag in the second; the third changes nothing and ends the
    // loop.
    for (int round = 0; round < 3; ++round) {
        std::string next = replaceTags(decodeReferences(s));
        if (next == s) break;
        s = std::move(next);
    }
    s = tidyWhiteSpace(s);
    size_t cut = prefixOfCharacters(s, longestSynopsis);
    if (cut == std::string::npos) return s;
    // The search starts at the last byte kept, so a sentence ending exactly at the limit survives
    // whole. Searching by byte is sound because ASCII marks do not occur inside a multi-byte UTF-8
    // character.
    size_t end = s.find_last_of(".!?", cut - 1);
    if (end != std::string::npos) return s.substr(0, end + 1);
    return s.substr(0, cut) + "…";
}

}  // namespace vevuvez
