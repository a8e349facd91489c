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

std::string sentenceGap(std::string_view before) {
    for (std::string_view stop : {"。", "！", "？"})
        if (before.ends_with(stop)) return "";
    return " ";
}

std::string plural(int64_t count, std::string_view one, std::string_view other) {
    return plural(count, one, other, {});
}

// The table holds the language's other forms in sections "plural.<category>" keyed by the English
// text for other counts; a text the table doesn't translate keeps the English choice.
namespace {

size_t placeholderCount(std::string_view text) {
    size_t n = 0;
    for (size_t at = text.find("%@"); at != std::string_view::npos; at = text.find("%@", at + 2)) ++n;
    return n;
}

}  // namespace

std::string plural(int64_t count, std::string_view one, std::string_view other, const FormatArgs& more) {
    FormatArgs args{FormatArg(std::to_string(count))};
    args.insert(args.end(), more.begin(), more.end());
    return pluralOf(count, one, other, args);
}

std::string pluralOf(int64_t count, std::string_view one, std::string_view other, const FormatArgs& args) {
    using ostrin::PluralCategory;
    if (!ostrin::Translator::contains(other)) return ostrin::Translator::translate(count == 1 ? one : other, args);
    PluralCategory category = ostrin::pluralCategory(ostrin::Translator::language(), count);
    if (category != PluralCategory::other) {
        std::string section = "plural." + std::string(ostrin::pluralCategoryName(category));
        if (auto form = ostrin::Translator::lookup(section, other)) return ostrin::format(*form, args);
    }
    // The one text of English serves the language's "one" when it carries the count or the count
    // is 1 ("1 child loved this" can't say 21).
    bool oneText = category == PluralCategory::one && (count == 1 || placeholderCount(one) == placeholderCount(other));
    return ostrin::Translator::translate(oneText ? one : other, args);
}

}  // namespace vevuvez::VevuvezLocalisation
