#include "VevuvezKit/Core/TextLines.hpp"

#include <algorithm>
#include <iterator>

namespace vevuvez::text {

std::vector<std::string> nonEmptyLines(std::string_view s) {
    // LF, VT, FF, CR, and NEL, LS and PS in their UTF-8 forms; CR LF is a CR and an empty line.
    static constexpr std::string_view breaks[] = {"\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < s.size();) {
        auto hit = std::find_if(std::begin(breaks), std::end(breaks),
                                [&](std::string_view b) { return s.substr(i).starts_with(b); });
        if (hit == std::end(breaks)) {
            line += s[i++];
            continue;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        line.clear();
        i += hit->size();
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace vevuvez::text
