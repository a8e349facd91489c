/*
 * Strips a text down to the characters an ISBN can hold and tests its check digit. isValid
 * normalises its own input, so hyphens and spaces may stay in, and the length that remains selects
 * the rule.
 */
#include "VevuvezKit/Catalogue/ISBN.hpp"

namespace vevuvez::ISBN {

std::string normalised(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    // Bytes of multi-byte UTF-8 sequences are all 0x80 and above, so testing single bytes is safe.
    for (char c : text) {
        if (c >= '0' && c <= '9')
            kept.push_back(c);
        else if (c == 'x' || c == 'X')
            kept.push_back('X');
    }
    return kept;
}

bool isValid(std::string_view text) {
    std::string isbn = normalised(text);
    int sum = 0;
    if (isbn.size() == 10) {
        for (size_t i = 0; i < 10; ++i) {
            // An X before the last place gives -1 and is refused. For 080442957X the sum is 209,
            // which is 11 times 19.
            int digit = isbn[i] == 'X' ? (i == 9 ? 10 : -1) : isbn[i] - '0';
            if (digit < 0) return false;
            sum += digit * int(10 - i);
        }
        return sum % 11 == 0;
    }
    if (isbn.size() == 13) {
        for (size_t i = 0; i < 13; ++i) {
            if (isbn[i] == 'X') return false;
            sum += (isbn[i] - '0') * (i % 2 ? 3 : 1);
        }
        return sum % 10 == 0;
    }
    return false;
}

}  // namespace vevuvez::ISBN
