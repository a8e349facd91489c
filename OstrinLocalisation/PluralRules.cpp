/*
 * Picks the plural form for a whole count by a switch over the language, and gives each form the
 * name the tables use; neither function keeps state.
 */
#include "OstrinLocalisation/PluralRules.hpp"

namespace ostrin {

PluralCategory pluralCategory(AppLanguage language, int64_t count) {
    using enum PluralCategory;
    // A count below zero is never one of anything: English has always written "-1 books".
    if (count < 0) return other;
    auto n = uint64_t(count);
    // Whole millions take the "many" form of French, Spanish, Italian and Portuguese
    // ("un million de livres").
    bool millions = n != 0 && n % 1000000 == 0;
    switch (language) {
        case AppLanguage::japanese:
        case AppLanguage::simplifiedChinese:
        case AppLanguage::korean:
            return other;
        case AppLanguage::french:
        case AppLanguage::brazilianPortuguese:
            // Zero is singular here, while Spanish and Italian below give it "other".
            if (n <= 1) return one;
            return millions ? many : other;
        case AppLanguage::spanish:
        case AppLanguage::italian:
            if (n == 1) return one;
            return millions ? many : other;
        case AppLanguage::russian: {
            uint64_t ten = n % 10, hundred = n % 100;
            // The teens are the exception: 21 leaves ten 1 and hundred 21, so it is "one", but 111
            // leaves hundred 11 and ends as "many". In the same way 22 is "few" and 12 is "many".
            if (ten == 1 && hundred != 11) return one;
            if (ten >= 2 && ten <= 4 && (hundred < 12 || hundred > 14)) return few;
            return many;
        }
        // The system choice is not resolved here; it shares the rule that 1 is "one" and the rest
        // "other".
        case AppLanguage::system:
        case AppLanguage::german:
        case AppLanguage::english:
        case AppLanguage::dutch:
            break;
    }
    return n == 1 ? one : other;
}

std::string_view pluralCategoryName(PluralCategory category) {
    switch (category) {
        case PluralCategory::zero:
            return "zero";
        case PluralCategory::one:
            return "one";
        case PluralCategory::two:
            return "two";
        case PluralCategory::few:
            return "few";
        case PluralCategory::many:
            return "many";
        case PluralCategory::other:
            break;
    }
    return "other";
}

}  // namespace ostrin
