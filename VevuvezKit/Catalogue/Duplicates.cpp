/*
 * Reduces titles and names to forms that can be compared, judges whether two author texts may
 * agree, and converts duplicate groups to and from JSON. duplicateKey and duplicateWords begin
 * with the same decomposed, case-folded text and keep the same characters, so the words of a text
 * put together give its key. authorsMayMatch relies on both, the key first and the words after it.
 * keepingAlphanumerics stands apart: it folds nothing and keeps marks.
 */
#include "VevuvezKit/Catalogue/Duplicates.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vevuvez {

namespace {

std::string utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// NFD and case folding, so accents become marks that the letter tests leave out.
icu::UnicodeString folded(std::string_view text) {
    // Malformed UTF-8 becomes U+FFFD, which is neither letter nor digit, so it drops out of keys
    // and ends a word.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // If normalising fails, the text is still case-folded, but a precomposed é then stays one
    // letter and no longer matches a plain e.
    if (U_SUCCESS(status)) {
        icu::UnicodeString decomposed = nfd->normalize(u, status);
        if (U_SUCCESS(status)) u = decomposed;
    }
    // Full folding can lengthen the text: ß becomes ss, so "Straße" and "STRASSE" share the key
    // "strasse".
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return u;
}

bool letterOrDigit(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

}  // namespace

std::string keepingAlphanumerics(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))), kept;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        // Marks are kept because the text is not composed first; an accent stored as its own
        // character would otherwise be lost.
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) kept.append(c);
        // Characters beyond U+FFFF take two UTF-16 units, so the step depends on the character
        // just read.
        i += U16_LENGTH(c);
    }
    return utf8(kept);
}

std::string duplicateKey(std::string_view text) {
    icu::UnicodeString u = folded(text), kept;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        if (letterOrDigit(c)) kept.append(c);
        i += U16_LENGTH(c);
    }
    return utf8(kept);
}

std::vector<std::string> duplicateWords(std::string_view text) {
    icu::UnicodeString u = folded(text), word;
    std::vector<std::string> words;
    // The loop runs one step past the end, where the sentinel closes a word that reaches the end
    // of the text. "O'Brien" gives "o" and "brien", while its key is "obrien".
    for (int32_t i = 0; i <= u.length();) {
        UChar32 c = i < u.length() ? u.char32At(i) : U_SENTINEL;
        if (c != U_SENTINEL && letterOrDigit(c)) {
            word.append(c);
        } else if (c == U_SENTINEL || (U_GET_GC_MASK(c) & U_GC_M_MASK) == 0) {
            // A mark inside a word (an accent) neither joins nor ends it.
            if (!word.isEmpty()) words.push_back(utf8(word));
            word.remove();
        }
        if (c == U_SENTINEL) break;
        i += U16_LENGTH(c);
    }
    return words;
}

bool authorsMayMatch(std::string_view a, std::string_view b) {
    std::string keyA = duplicateKey(a), keyB = duplicateKey(b);
    // A missing author cannot rule a match out. Equal keys are tested before words because
    // "O'Brien" and "OBrien" have the same key but no word in common.
    if (keyA.empty() || keyB.empty() || keyA == keyB) return true;
    auto wordsA = duplicateWords(a), wordsB = duplicateWords(b);
    return std::any_of(wordsA.begin(), wordsA.end(), [&](const std::string& w) {
        return std::find(wordsB.begin(), wordsB.end(), w) != wordsB.end();
    });
}

std::string joinedDetail(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto part : parts) {
        if (part.empty()) continue;
        // The separator depends on what is already written, so an empty first or middle part
        // leaves no stray dot: "Ann", "", "B7" gives "Ann · B7".
        if (!out.empty()) out += " · ";
        out += part;
    }
    return out;
}

Json DuplicateMember::toJson() const {
    return {{"id", id},          {"title", title},       {"detail", detail},
            {"isbn", isbn},      {"loansOut", loansOut}, {"loanCount", loanCount},
            {"hasLeft", hasLeft}};
}

DuplicateMember DuplicateMember::fromJson(const Json& j) {
    using namespace json;
    return DuplicateMember{
        .id = read<int64_t>(j, "id"),
        .title = read<std::string>(j, "title"),
        .detail = read<std::string>(j, "detail"),
        .isbn = read<std::string>(j, "isbn"),
        .loansOut = read<int64_t>(j, "loansOut"),
        .loanCount = read<int64_t>(j, "loanCount"),
        .hasLeft = read<bool>(j, "hasLeft"),
    };
}

Json DuplicateGroup::toJson() const {
    Json list = Json::array();
    for (const auto& m : members) list.push_back(m.toJson());
    return {{"id", id}, {"target", json::fromRawEnum(target)}, {"reason", reason}, {"members", list}};
}

DuplicateGroup DuplicateGroup::fromJson(const Json& j) {
    using namespace json;
    return DuplicateGroup{
        .id = read<std::string>(j, "id"),
        .target = readRawEnum<BulkTarget>(j, "target"),
        .reason = read<std::string>(j, "reason"),
        .members = readRecords<DuplicateMember>(j, "members"),
    };
}

}  // namespace vevuvez
