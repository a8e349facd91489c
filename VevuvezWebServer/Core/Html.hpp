#pragma once

// What every page's markup is written with: escaping, URL encoding and the one stylesheet.

#include <string>
#include <string_view>

namespace vevuvez::web {

std::string htmlEscape(std::string_view text);
// Every byte but the letters a-z and A-Z, the digits and - . _ ~ as %XX (upper-case digits).
std::string percentEncoded(std::string_view text);
// The attributes of a form that asks `question` (translated text, escaped here) before it is sent:
// the question rides in data-q, so no quote, backslash or line break of a translation can break
// the handler and let the form go without asking.
std::string confirmBeforeSending(std::string_view question);
// The palette of the school colour, then the fixed rest of the stylesheet
// (Resources/Styles/page.css).
std::string pageCSS(std::string_view schoolColour);

}  // namespace vevuvez::web
