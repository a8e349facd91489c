#pragma once

#include <string>
#include <string_view>

#include "OstrinLocalisation/Format.hpp"

namespace ostrin {

// format() for Korean, where a particle written both ways right after a placeholder ("%@을(를)",
// "“%@”은(는)", "%@(으)로") takes the form the filled-in word's last sound needs: "모험을",
// "Holes를". A word whose last sound can't be told keeps both.
std::string formatKorean(std::string_view pattern, const FormatArgs& args);

// format() for Italian, where "d(i) %@" is "d'" before a word that opens with a vowel, else "di".
std::string formatItalian(std::string_view pattern, const FormatArgs& args);

}  // namespace ostrin
