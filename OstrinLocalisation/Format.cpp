#include "OstrinLocalisation/Format.hpp"

namespace ostrin {

std::string FormatArg::text() const {
    if (auto s = std::get_if<std::string>(&value)) return *s;
    return std::to_string(std::get<int64_t>(value));
}

std::string format(std::string_view pattern, const FormatArgs& args) {
    std::string out;
    out.reserve(pattern.size() + 16);
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c != '%' || i + 1 == pattern.size()) {
            out += c;
            continue;
        }
        char d = pattern[i + 1];
        if (d == '%') {
            out += '%';
            ++i;
        } else if ((d == '@' || d == 'd') && next < args.size()) {
            const FormatArg& a = args[next++];
            if (d == 'd') {
                if (auto n = std::get_if<int64_t>(&a.value))
                    out += std::to_string(*n);
                else
                    out += a.text();
            } else {
                out += a.text();
            }
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace ostrin
