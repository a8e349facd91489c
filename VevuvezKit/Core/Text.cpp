/*
 * Most helpers here turn UTF-8 into ICU's UTF-16, transform or measure it there and turn the
 * result back, so ill-formed bytes come out as U+FFFD. Where ICU gives no normaliser, break
 * iterator or collator, they fall back to a plainer answer instead of throwing. The number parsers
 * and the markup escaping work on the bytes alone. The one state kept between calls is the
 * collator each thread holds for comparing.
 */
#include "VevuvezKit/Core/Text.hpp"

#include "shared-readers/Characters.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vevuvez::text {

namespace {

// The length is narrowed to 32 bits, so a text must stay under 2 GiB.
icu::UnicodeString fromUTF8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
}

std::string toUTF8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

// The file readers own the trims, so that an imported cell and a typed one are trimmed alike.
std::string trimmed(std::string_view s) { return std::string(readers::characters::trimmingWhitespaceAndNewlines(s)); }
std::string trimmedSpacesAndTabs(std::string_view s) { return std::string(readers::characters::trimmingWhitespace(s)); }

std::string lowercased(std::string_view s) {
    auto u = fromUTF8(s);
    u.toLower(icu::Locale::getRoot());
    return toUTF8(u);
}

std::string uppercased(std::string_view s) {
    auto u = fromUTF8(s);
    u.toUpper(icu::Locale::getRoot());
    return toUTF8(u);
}

// Full folding can change the length: "Straße" and "STRASSE" both become "strasse". Use the result
// as a key, not as text to show.
std::string caseFolded(std::string_view s) {
    auto u = fromUTF8(s);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return toUTF8(u);
}

// Decomposing comes first, because a composed "É" is a single letter; as "E" and U+0301 it loses
// the mark and folds to "e". The result isn't composed again, so both the search and the text
// searched must pass through here.
std::string searchFolded(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString u = fromUTF8(s);
    if (U_SUCCESS(status)) u = nfd->normalize(u, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        // A code point beyond U+FFFF takes two UTF-16 units; stepping by one would land inside the
        // pair.
        i += U16_LENGTH(c);
    }
    bare.foldCase();
    return toUTF8(bare);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return fromUTF8(a).caseCompare(fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::string nfc(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    // Without a normaliser the text comes back unchanged, and canonicallyEqual then compares the
    // bytes.
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString out = n->normalize(fromUTF8(s), status);
    if (U_FAILURE(status)) return std::string(s);
    return toUTF8(out);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // ASCII is its own normal form, so two such texts that differ stay different.
    auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
    };
    if (ascii(a) && ascii(b)) return false;
    // "é" as one code point and as "e" with U+0301 differ in bytes but meet here.
    return nfc(a) == nfc(b);
}

size_t graphemeCount(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return 0;
    icu::UnicodeString u = fromUTF8(s);
    it->setText(u);
    size_t count = 0;
    // The iterator starts at 0 and each next() gives the end of one character, so an empty text
    // counts 0.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
}

std::string firstCharacters(std::string_view s, size_t count) {
    // Fewer bytes than the count, or as many ASCII ones, are that many characters at most: what the
    // break iterator would give back unchanged.
    if (s.size() < count ||
        (s.size() == count && std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; })))
        return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString u = fromUTF8(s);
    it->setText(u);
    int32_t end = 0;
    // Moves `end` one whole character at a time: for "e", U+0301, "a" and a count of 1 it stops at
    // 2, keeping the accent with its letter. A text that runs out first is returned as given.
    for (size_t taken = 0; taken < count; ++taken) {
        int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) return std::string(s);
        end = next;
    }
    return toUTF8(u.tempSubString(0, end));
}

std::string validUTF8(std::string_view s) { return toUTF8(fromUTF8(s)); }

std::string lettersAndNumbers(std::string_view s) {
    icu::UnicodeString u = fromUTF8(s), kept;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        // Combining marks are neither L nor N, so a decomposed "é" keeps only its "e" while a
        // composed one stays whole. "978-0 14" becomes "978014".
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) kept.append(c);
        i += U16_LENGTH(c);
    }
    return toUTF8(kept);
}

std::optional<int64_t> wholeNumber(std::string_view s) {
    std::string_view digits = s;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // Digits left over also mean that `s` isn't empty, which s.front() below needs. A lone sign
    // and "+-5" end here.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // from_chars takes a minus sign but not a plus, and reads the minimum only with its sign.
    std::string_view parsed = s.front() == '+' ? digits : s;
    int64_t value = 0;
    auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    // Digits alone can still overflow: 9223372036854775808 is one past the maximum and gives none.
    if (error != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
    return value;
}

std::optional<double> realNumber(std::string_view s) {
    // The plus goes only when no minus follows, or "+-5" would be read as -5; left in place, it
    // makes from_chars refuse the text.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars also reads "inf" and "nan", which the finite test turns away; "1e999" fails as
    // out of range, and "12 " because a character is left unread.
    if (s.empty() || error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string markupEscaped(std::string_view s, bool apostrophe) {
    std::string out;
    out.reserve(s.size());
    // One pass over the input, so the "&" of a reference just written isn't escaped again. The
    // bytes of multi-byte characters match no case and pass through.
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                if (apostrophe) {
                    out += "&#39;";
                    break;
                }
                [[fallthrough]];
            default:
                out += c;
        }
    }
    return out;
}

// 0 means equal in this order, not the same text: "Anna" and "anna" give 0.
int standardCompare(std::string_view a, std::string_view b) {
    // The root order, so a process under the POSIX locale doesn't put every capital first; one
    // collator per thread, as ICU collators aren't shared between threads.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        // A failure is kept for the thread's life, so its comparisons stay in byte order and don't
        // switch rules midway through a sort.
        if (U_FAILURE(status) || !c) return std::unique_ptr<icu::Collator>();
        c->setStrength(icu::Collator::SECONDARY);
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return c;
    }();
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    return int(collator->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                     icu::StringPiece(b.data(), int32_t(b.size())), status));
}

}  // namespace vevuvez::text
