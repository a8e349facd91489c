#include "VevuvezKit/Core/Localisation.hpp"

#include "OstrinLocalisation/PluralRules.hpp"

namespace vevuvez::VevuvezLocalisation {

const std::filesystem::path& bundle() {
    static const std::filesystem::path folder = ostrin::resourceBundle("VevuvezKit_VevuvezKit");
    return folder;
}

ostrin::Translator::Source source() { return {bundle(), std::string(subdirectory)}; }

std::string translate(std::string_view text, const FormatArgs& args) {
    return ostrin::Translator::translate(text, args);
}

std::string languageCode() {
    ostrin::AppLanguage language = ostrin::AppLanguages::resolved(ostrin::Translator::language());
    // American English is told apart, as its wording and spelling are its own.
    if (language == ostrin::AppLanguage::english && ostrin::Translator::region() == "US") return "en-US";
    return ostrin::AppLanguages::rawValue(language);
}

std::string plural(int64_t count, std::string_view one, std::string_view other) {
    return plural(count, one, other, {});
}

// The table holds the language's other forms in sections "plural.<category>" keyed by the English
// text for other counts; a text the table doesn't translate keeps the English choice.
std::string plural(int64_t count, std::string_view one, std::string_view other, const FormatArgs& more) {
    FormatArgs args{FormatArg(std::to_string(count))};
    args.insert(args.end(), more.begin(), more.end());
    using ostrin::PluralCategory;
    if (!ostrin::Translator::contains(other)) return ostrin::Translator::translate(count == 1 ? one : other, args);
    PluralCategory category = ostrin::pluralCategory(ostrin::Translator::language(), count);
    if (category != PluralCategory::other) {
        std::string section = "plural." + std::string(ostrin::pluralCategoryName(category));
        if (auto form = ostrin::Translator::lookup(section, other)) return ostrin::format(*form, args);
    }
    // The one text of English serves the language's "one" when it carries the count or the count
    // is 1 ("1 child loved this" can't say 21).
    bool oneText = category == PluralCategory::one && (count == 1 || one.find("%@") != std::string_view::npos);
    return ostrin::Translator::translate(oneText ? one : other, args);
}

}  // namespace vevuvez::VevuvezLocalisation
