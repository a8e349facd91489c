#include "VevuvezKit/Core/Text.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vevuvez::text {

namespace {

icu::UnicodeString fromUTF8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
}

std::string toUTF8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool isWhiteOrLineBreak(UChar32 c) {
    return u_isUWhiteSpace(c) || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85;
}

bool isSpaceOrTab(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

template <class Pred>
std::string trimWith(std::string_view s, Pred keepOut) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t len = int32_t(s.size());
    int32_t start = 0;
    while (start < len) {
        int32_t i = start;
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c < 0 || !keepOut(c)) break;
        start = i;
    }
    int32_t end = len;
    while (end > start) {
        int32_t i = end;
        UChar32 c;
        U8_PREV(p, start, i, c);
        if (c < 0 || !keepOut(c)) break;
        end = i;
    }
    return std::string(s.substr(size_t(start), size_t(end - start)));
}

}  // namespace

std::string trimmed(std::string_view s) { return trimWith(s, isWhiteOrLineBreak); }
std::string trimmedSpacesAndTabs(std::string_view s) { return trimWith(s, isSpaceOrTab); }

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

std::string caseFolded(std::string_view s) {
    auto u = fromUTF8(s);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return toUTF8(u);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return fromUTF8(a).caseCompare(fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::string nfc(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString out = n->normalize(fromUTF8(s), status);
    if (U_FAILURE(status)) return std::string(s);
    return toUTF8(out);
}

bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || nfc(a) == nfc(b); }

size_t graphemeCount(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return 0;
    icu::UnicodeString u = fromUTF8(s);
    it->setText(u);
    size_t count = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
}

std::string validUTF8(std::string_view s) { return toUTF8(fromUTF8(s)); }

}  // namespace vevuvez::text
