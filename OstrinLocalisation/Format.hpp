#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrin {

// One argument of a translated text: "%@" takes a text, "%d" an integer.
struct FormatArg {
    std::variant<std::string, int64_t> value;

    FormatArg(std::string s) : value(std::move(s)) {}
    FormatArg(std::string_view s) : value(std::string(s)) {}
    FormatArg(const char* s) : value(std::string(s)) {}
    FormatArg(int v) : value(int64_t(v)) {}
    FormatArg(long v) : value(int64_t(v)) {}
    FormatArg(long long v) : value(int64_t(v)) {}
    FormatArg(unsigned v) : value(int64_t(v)) {}

    std::string text() const;  // an integer as decimal digits
};

using FormatArgs = std::vector<FormatArg>;

// printf-style substitution of exactly "%@", "%d" and "%%", arguments taken in order.
// Table texts come from outside the program, so nothing else is interpreted: an unknown
// directive, or one with no argument left, stays in the text as written.
std::string format(std::string_view pattern, const FormatArgs& args);

}  // namespace ostrin
