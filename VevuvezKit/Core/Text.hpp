#pragma once

// Unicode-aware text helpers over ICU. Every trim, case change and case-insensitive comparison of
// the system goes through these, never through byte-wise ctype calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vevuvez::text {

// Trims Unicode white space and line breaks (U+000A–U+000D, U+0085, U+2028, U+2029, …) at both ends.
std::string trimmed(std::string_view s);
// & < > and " as character references for HTML text and attribute values, and the apostrophe too
// unless `apostrophe` is false (the printed pages keep it as typed).
std::string markupEscaped(std::string_view s, bool apostrophe = true);
// Trims Unicode space separators and tabs only; line breaks stay.
std::string trimmedSpacesAndTabs(std::string_view s);
// Unicode default, locale-independent case mapping.
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);
// Unicode default case folding, for case-insensitive keys and comparisons.
std::string caseFolded(std::string_view s);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Case folded with the diacritical marks taken off, for searches that contain a text.
std::string searchFolded(std::string_view s);
// Canonical equivalence (NFC of both sides equal).
bool canonicallyEqual(std::string_view a, std::string_view b);
std::string nfc(std::string_view s);
// User-perceived characters (extended grapheme clusters).
size_t graphemeCount(std::string_view s);
// The first `count` user-perceived characters; a shorter text whole.
std::string firstCharacters(std::string_view s, size_t count);
// Replaces ill-formed UTF-8 with U+FFFD.
std::string validUTF8(std::string_view s);
// Only the code points that are letters or numbers (general categories L and N).
std::string lettersAndNumbers(std::string_view s);

// The order people expect of names (the root collation): letter case, accents' absence and width
// aside, runs of digits by their value ("Year 2" before "Year 10"). Negative, 0 or positive.
int standardCompare(std::string_view a, std::string_view b);

// An optional sign and one or more ASCII digits, within 64 signed bits; none for anything else.
std::optional<int64_t> wholeNumber(std::string_view s);
// A finite decimal number with an optional sign, fraction and exponent; none for anything else.
std::optional<double> realNumber(std::string_view s);

}  // namespace vevuvez::text
