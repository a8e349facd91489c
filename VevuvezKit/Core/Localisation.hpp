#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "OstrinLocalisation/Translator.hpp"

namespace vevuvez {

using ostrin::FormatArg;
using ostrin::FormatArgs;

// The core library's short forms of the translate call.
namespace VevuvezLocalisation {
inline constexpr const char* subdirectory = "Resources/Localization";
const std::filesystem::path& bundle();
ostrin::Translator::Source source();
std::string translate(std::string_view text, const FormatArgs& args = {});
// The first text for a count of exactly 1, else the second; both carry "%@" for the count. In a
// language with other plural forms, the count's form from the table (falling back to the second).
std::string plural(int64_t count, std::string_view one, std::string_view other);
// What goes between a sentence and the next: a space, or nothing after a full stop of Japanese
// or Chinese ("。", "！", "？").
std::string sentenceGap(std::string_view before);
// The same, the count's "%@" first and then the given arguments.
std::string plural(int64_t count, std::string_view one, std::string_view other, const FormatArgs& more);
// The same with the arguments in the texts' own order, the count among them: for a text whose count
// is not its first placeholder ("%@ finished %@ books"). The text for one may leave the count out.
std::string pluralOf(int64_t count, std::string_view one, std::string_view other, const FormatArgs& args);
// The code of the language texts are in now ("de", "pt-BR"), for pages' and e-mails' language.
std::string languageCode();
}  // namespace VevuvezLocalisation

// Shorthand used across the core library.
inline std::string tr(std::string_view text, const FormatArgs& args = {}) {
    return ostrin::Translator::translate(text, args);
}

}  // namespace vevuvez
