/*
 * Maps the interface languages to their table codes and display names, and turns the environment's
 * locale settings into one of them. One row table serves both indexing by enum value and a linear
 * search by code. For the system choice, resolved() walks the tags from preferredLanguages(),
 * hands each to matching() and takes the first hit, with English as the last resort. The
 * environment is read afresh on each such call, so a changed variable shows at the next one.
 */
#include "OstrinLocalisation/AppLanguage.hpp"

#include <cstdlib>

#include "OstrinLocalisation/Translator.hpp"

namespace ostrin::AppLanguages {

namespace {
struct Row {
    AppLanguage language;
    const char* raw;
    const char* name;
};
// Rows must stand in the enum's order, because rawValue() and displayName() index by the enum's
// value: simplifiedChinese is 9 and has to be row 9. The loops and the array type in the header
// count on exactly 12 rows.
constexpr Row kRows[] = {
    {AppLanguage::system, "System", "System"},
    {AppLanguage::german, "de", "Deutsch"},
    {AppLanguage::english, "en", "English"},
    {AppLanguage::spanish, "es", "Español"},
    {AppLanguage::french, "fr", "Français"},
    {AppLanguage::japanese, "ja", "日本語"},
    {AppLanguage::dutch, "nl", "Nederlands"},
    {AppLanguage::italian, "it", "Italiano"},
    {AppLanguage::russian, "ru", "Русский"},
    {AppLanguage::simplifiedChinese, "zh-Hans", "简体中文"},
    {AppLanguage::brazilianPortuguese, "pt-BR", "Português do Brasil"},
    {AppLanguage::korean, "ko", "한국어"},
};

std::string asciiLower(std::string_view s) {
    // Language subtags are ASCII by definition.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// "de_DE.UTF-8@euro" → "de-DE"; "C" and "POSIX" give nothing.
std::optional<std::string> tagFromLocale(std::string_view locale) {
    // The codeset and modifier go before the test below, so "C.UTF-8" is cut to "C" and then
    // refused.
    auto cut = locale.find_first_of(".@");
    if (cut != std::string_view::npos) locale = locale.substr(0, cut);
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    std::string tag(locale);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}
}  // namespace

const std::array<AppLanguage, 12>& allCases() {
    static const std::array<AppLanguage, 12> all = [] {
        std::array<AppLanguage, 12> a{};
        for (size_t i = 0; i < 12; ++i) a[i] = kRows[i].language;
        return a;
    }();
    return all;
}

std::string rawValue(AppLanguage language) { return kRows[size_t(language)].raw; }

std::optional<AppLanguage> fromRawValue(std::string_view raw) {
    for (const Row& r : kRows)
        if (raw == r.raw) return r.language;
    return std::nullopt;
}

std::string displayName(AppLanguage language) {
    if (language == AppLanguage::system) return Translator::translate("System");
    return kRows[size_t(language)].name;
}

std::optional<AppLanguage> matching(std::string_view tag) {
    std::vector<std::string> subtags;
    size_t start = 0;
    // The loop also visits the empty rest after a trailing hyphen; empty pieces are dropped, so
    // "-de-" yields just "de".
    while (start <= tag.size()) {
        size_t end = tag.find('-', start);
        if (end == std::string_view::npos) end = tag.size();
        if (end > start) subtags.push_back(asciiLower(tag.substr(start, end - start)));
        start = end + 1;
    }
    if (subtags.empty()) return std::nullopt;
    auto has = [&](std::string_view s) {
        for (const auto& t : subtags)
            if (t == s) return true;
        return false;
    };
    const std::string& first = subtags.front();
    if (first == "zh") {
        // A script outranks a region, so it is tested first: "zh-Hans-HK" is simplified although
        // "hk" alone would refuse the tag.
        if (has("hant")) return std::nullopt;
        if (has("hans")) return AppLanguage::simplifiedChinese;
        if (has("tw") || has("hk") || has("mo")) return std::nullopt;
        return AppLanguage::simplifiedChinese;
    }
    if (first == "pt") return AppLanguage::brazilianPortuguese;
    // Starting at german keeps the "System" row out, so the tag "system" matches nothing.
    for (size_t i = size_t(AppLanguage::german); i < 12; ++i)
        if (first == asciiLower(kRows[i].raw)) return kRows[i].language;
    return std::nullopt;
}

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> out;
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::string_view list(language);
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string_view::npos) end = list.size();
            if (auto t = tagFromLocale(list.substr(start, end - start))) out.push_back(*t);
            start = end + 1;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // An empty variable counts as unset and the next name is tried, while "C" ends the search
        // without adding a tag.
        if (v && *v) {
            if (auto t = tagFromLocale(v)) out.push_back(*t);
            break;  // the first one set decides, as the C library's own lookup does
        }
    }
    return out;
}

AppLanguage resolved(AppLanguage language) {
    if (language != AppLanguage::system) return language;
    for (const auto& tag : preferredLanguages())
        if (auto m = matching(tag)) return *m;
    return AppLanguage::english;
}

}  // namespace ostrin::AppLanguages
