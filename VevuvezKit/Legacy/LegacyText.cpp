#include "VevuvezKit/Legacy/LegacyText.hpp"

namespace vevuvez::legacy {

std::string asciiLowercased(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool isEmailAddress(std::string_view s) {
    auto allowed = [](char c) {
        return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f' && c != '@' && c != '<' &&
               c != '>' && c != '"' && c != ',' && c != ';';
    };
    size_t at = s.find('@');
    if (at == 0 || at == std::string_view::npos) return false;
    for (char c : s.substr(0, at))
        if (!allowed(c)) return false;
    std::string_view domain = s.substr(at + 1);
    for (char c : domain)
        if (!allowed(c)) return false;
    // A point with something before and after it.
    size_t point = domain.find('.', 1);
    return point != std::string_view::npos && point + 1 < domain.size();
}

}  // namespace vevuvez::legacy
