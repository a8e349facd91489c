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
// The first text for a count of exactly 1, else the second; both carry "%@" for the count.
std::string plural(int64_t count, std::string_view one, std::string_view other);
}  // namespace VevuvezLocalisation

// Shorthand used across the core library.
inline std::string tr(std::string_view text, const FormatArgs& args = {}) {
    return ostrin::Translator::translate(text, args);
}

}  // namespace vevuvez
