#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrin {

// The interface languages, in the order every list built from them uses.
enum class AppLanguage {
    system,
    german,
    english,
    spanish,
    french,
    japanese,
    dutch,
    italian,
    russian,
    simplifiedChinese,
    brazilianPortuguese,
    korean,
};

namespace AppLanguages {
const std::array<AppLanguage, 12>& allCases();
std::string rawValue(AppLanguage language);
// Exact, case-sensitive match of a raw value.
std::optional<AppLanguage> fromRawValue(std::string_view raw);
std::string displayName(AppLanguage language);
// The concrete language for a choice; `system` follows the operating system's preferences.
AppLanguage resolved(AppLanguage language);
// The supported language for one hyphenated language tag.
std::optional<AppLanguage> matching(std::string_view tag);
// The user's preferred interface languages as hyphenated tags, most preferred first.
std::vector<std::string> preferredLanguages();
}  // namespace AppLanguages

}  // namespace ostrin
