#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

// The library's regional style of dates and wording.
enum class RegionStyle { uk, us };

template <>
struct RawValues<RegionStyle> {
    static constexpr std::array<std::string_view, 2> texts{"uk", "us"};
};

namespace RegionStyles {
// "United Kingdom" or "United States", translated.
std::string title(RegionStyle style);
// The region handed to the translator with the language: "US" for American wording.
std::optional<std::string> wordingRegion(RegionStyle style);
std::string currencySymbol(RegionStyle style);
}  // namespace RegionStyles

}  // namespace vevuvez
