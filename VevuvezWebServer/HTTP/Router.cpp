/*
 * Keeps the registered routes in a plain list and finds the one that fits a request by comparing
 * segments. Patterns and request paths go through the same splitting, so both follow the same
 * rules on slashes; only the request's segments are percent-decoded. Registration refuses two
 * patterns of the same shape, and matching relies on that to have a single winner.
 */
#include "VevuvezWebServer/HTTP/Router.hpp"

#include <stdexcept>

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez::web::http {

namespace {

// The pieces are views into the argument, whose text must outlive them. No piece is empty:
// "/books//7/" gives "books" and "7", so callers may read a piece's first character.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a "/".
        out += char(hi * 16 + lo);
        i += 2;
    }
    // Escapes that decode to broken UTF-8 count as invalid, so no such text reaches a page.
    if (text::validUTF8(out) != out) return std::nullopt;
    return out;
}

void Router::add(std::string method, std::string_view pattern, Route route) {
    Entry entry{std::move(method), std::string(pattern), std::move(route), {}};
    for (auto s : splitPath(pattern)) entry.segments.emplace_back(s);
    // Parameter names don't count: "/books/:id" and "/books/:name" clash under one method, since
    // both would fit the same paths.
    auto shape = [](const std::vector<std::string>& segments) {
        std::vector<std::string> out;
        for (const auto& s : segments) out.push_back(s[0] == ':' ? ":" : s);
        return out;
    };
    for (const auto& e : entries_) {
        if (e.method == entry.method && shape(e.segments) == shape(entry.segments)) {
            throw std::invalid_argument("route registered twice: " + entry.method + " " + entry.pattern);
        }
    }
    entries_.push_back(std::move(entry));
}

Response Router::unmatched(const Request& request) const {
    if (unmatched_) return unmatched_(request);
    return Response(404, "Not Found");
}

std::optional<Router::Match> Router::match(std::string_view method, std::string_view path) const {
    std::vector<std::string> segments;
    // Split before decoding, so an escaped "/" stays inside its segment.
    for (auto raw : splitPath(path)) {
        auto decoded = percentDecoded(raw);
        // A segment that can't be decoded is compared, and handed to a parameter, as it was sent.
        segments.push_back(decoded ? *decoded : std::string(raw));
    }
    const Entry* best = nullptr;
    for (const auto& e : entries_) {
        if (e.method != method || e.segments.size() != segments.size()) continue;
        bool fits = true;
        for (size_t i = 0; i < segments.size() && fits; ++i) {
            const auto& s = e.segments[i];
            fits = (!s.empty() && s[0] == ':') || s == segments[i];
        }
        if (!fits) continue;
        if (!best) {
            best = &e;
            continue;
        }
        // For "/books/new", the pattern "/books/new" beats "/books/:id" at the second segment,
        // whichever was registered first.
        for (size_t i = 0; i < segments.size(); ++i) {
            bool mineLiteral = e.segments[i][0] != ':', bestLiteral = best->segments[i][0] != ':';
            if (mineLiteral != bestLiteral) {
                if (mineLiteral) best = &e;
                break;
            }
        }
    }
    if (!best) return std::nullopt;
    // Points into entries_, so a later add may leave it dangling.
    Match m{&best->route, {}};
    for (size_t i = 0; i < segments.size(); ++i) {
        if (best->segments[i][0] == ':') m.params[best->segments[i].substr(1)] = segments[i];
    }
    return m;
}

}  // namespace vevuvez::web::http
