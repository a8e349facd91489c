#pragma once

// Text as user-perceived characters (extended grapheme clusters) over UTF-8, as the readers
// see it: comparisons by canonical equivalence, and the trims and number tests they use.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END
struct UText;

namespace readers::characters {

// Walks a text character by character. ASCII is stepped without ICU; anything else goes through
// ICU's character break rules, which see the text through a window so that texts beyond ICU's
// 32-bit offsets still segment.
class Cursor {
public:
    explicit Cursor(std::string_view text);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // The end of the character that starts at `start`, which must be a character boundary
    // before the end of the text.
    size_t end(size_t start) {
        const auto c = static_cast<unsigned char>(text_[start]);
        if (c < 0x80) {
            if (start + 1 == text_.size()) return start + 1;
            const auto d = static_cast<unsigned char>(text_[start + 1]);
            if (d < 0x80) return (c == '\r' && d == '\n') ? start + 2 : start + 1;
        }
        return slowEnd(start);
    }

private:
    size_t slowEnd(size_t start);
    void reset(size_t base);

    std::string_view text_;
    std::unique_ptr<icu::BreakIterator> breaks_;
    UText* utext_ = nullptr;
    size_t base_ = 0;
    size_t limit_ = 0;
    int32_t current_ = -1;
};

// The start of the character that ends at `end` (0 < end <= text size, `end` a boundary).
size_t previousCharacterStart(std::string_view text, size_t end);

// The canonical (NFC) form of one character; `buffer` holds it when it differs from `ch`.
std::string_view canonical(std::string_view ch, std::string& buffer);
std::string nfc(std::string_view text);
// NFC of one code point as UTF-8.
std::string canonicalCodePoint(char32_t c);
// Canonical equivalence of two texts.
bool equivalent(std::string_view a, std::string_view b);

size_t count(std::string_view text);

// Trims white space and line breaks (Z*, U+0009 to U+000D, U+0085) at both ends.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);
// Trims white space only (Zs and tab); line breaks stay.
std::string_view trimmingWhitespace(std::string_view text);

// Whether a character is a number: its first code point has a numeric value in any script.
bool isNumber(std::string_view ch);

std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

void appendUTF8(std::string& out, char32_t c);

}  // namespace readers::characters
