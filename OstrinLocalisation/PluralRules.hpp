#pragma once

#include <cstdint>
#include <string_view>

#include "OstrinLocalisation/AppLanguage.hpp"

namespace ostrin {

// The plural categories of the Unicode CLDR, of which each language uses some.
enum class PluralCategory { zero, one, two, few, many, other };

// The category of a whole count in a language (the CLDR cardinal rule, for integers); a count
// below zero is "other" in every language.
PluralCategory pluralCategory(AppLanguage language, int64_t count);

// "zero", "one", "two", "few", "many", "other": the tables' names for the categories.
std::string_view pluralCategoryName(PluralCategory category);

}  // namespace ostrin
