/*
 * Sorts the given texts in place with an ICU collator made for each call, and in plain byte order
 * when none can be made.
 */
#include "VevuvezKit/Core/NaturalOrder.hpp"

#include <algorithm>
#include <memory>

#include <unicode/coll.h>

namespace vevuvez {

void sortNaturally(std::vector<std::string>& texts) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(texts.begin(), texts.end());
        return;
    }
    // Secondary strength ties "Zoe" with "zoe" but still tells "Zoë" apart.
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    std::stable_sort(texts.begin(), texts.end(), [&](const std::string& a, const std::string& b) {
        UErrorCode s = U_ZERO_ERROR;
        return collator->compareUTF8(a, b, s) == UCOL_LESS;
    });
}

}  // namespace vevuvez
