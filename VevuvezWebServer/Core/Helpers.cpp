/*
 * Builds what the web pages send out and reads what browsers send in. Text going into markup, URLs
 * or a stylesheet is escaped or normalised on the way, and the response builders wrap finished
 * text with its status and headers. In the other direction, forms and queries share one parser,
 * while a multipart body first has its boundary and size checked and is then cut at its
 * delimiters. A redirect target taken from a request passes through localRedirectTarget, which
 * falls back to "/". The functions keep no state between calls.
 */
#include "VevuvezWebServer/Core/Helpers.hpp"

#include <algorithm>
#include <functional>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezWebServer/Core/TaskLocals.hpp"
#include "VevuvezWebServer/HTTP/Router.hpp"
#include "platform/Random/SecureRandom.hpp"

namespace vevuvez::web {

namespace detail {
// Defined in PageStyle.cpp; namespace, name and type must match there, or the link fails.
extern const char* const pageStyleRest;
}

// Reads each input character once, so the "&" of an entity just written is not escaped again. With
// both kinds of quote replaced, the result fits element text as well as attribute values in either
// quote. reserve is only a lower bound, since an entity is longer than its character.
std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Works on bytes, not characters: "é" in UTF-8 is C3 A9 and becomes "%C3%A9". The unsigned char
// matters, as a negative char would index digits out of range.
std::string percentEncoded(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Writes the :root palette first and the fixed rules last. The order counts: the later :root rules
// have to override the light values written here.
std::string pageCSS(std::string_view schoolColour) {
    std::string css = ":root { color-scheme: light dark; ";
    LibrarySettings settings;
    settings.schoolColour = std::string(schoolColour);
    auto rgb = settings.schoolColourRGB();
    if (rgb) {
        // Chooses black or white text by a weighted brightness of channels from 0 to 1. Yellow (1,
        // 1, 0) gives 0.2126 + 0.7152 = 0.9278, above 0.6, so black; pure red gives 0.2126, so
        // white.
        double luminance = 0.2126 * rgb->red + 0.7152 * rgb->green + 0.0722 * rgb->blue;
        css += "--accent: " + LibrarySettings::normalisedColour(schoolColour) + "; --on-accent: " +
               (luminance > 0.6 ? "#000" : "#fff") + ";";
    } else {
        css += "--accent: #0a84ff; --on-accent: #fff;";
    }
    css += " --bg: #f4f4f6; --card: #fff; --text: #1b1b1f; --muted: #5d5d66; --line: #dcdce2; --field: #fff;"
           " --good: #2a9d5c; --warn: #e08a1e; --bad: #d64545; --info: #3a74d8; }\n";
    // Without a school colour the system's accent takes over where the browser knows it; others
    // ignore the block and keep the blue above. It must follow that :root rule, since the later of
    // two equal selectors wins.
    if (!rgb) css += "@supports (color: AccentColor) { :root { --accent: AccentColor; --on-accent: AccentColorText; } }\n";
    css += detail::pageStyleRest;
    return css;
}

// Each byte gives its high half, then its low half: 0xA7 becomes "a7". The buffer has its full
// size before the fill, so 12 bytes make 24 digits.
std::string randomHex(size_t bytes) {
    std::vector<uint8_t> raw(bytes);
    platform::fillSecureRandom(raw);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : raw) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The caller picks the caching rule here, unlike htmlResponse, which sets its own.
http::Response assetResponse(std::string bytes, std::string type, std::string cache) {
    http::Response res(200, std::move(bytes), std::move(type));
    res.headers.add("Cache-Control", std::move(cache));
    return res;
}

http::Response htmlResponse(std::string_view html, int status, http::Headers headers) {
    std::string body(html);
    const std::string& appearance = pageAppearance();
    if (appearance == "light" || appearance == "dark") {
        // Only the first "<html " with its trailing space is marked, so a page opening with a bare
        // "<html>" stays as it is. The attribute is what the stylesheet's data-theme rules match;
        // with any other appearance value it is left out and the system's light or dark setting
        // decides.
        auto at = body.find("<html ");
        if (at != std::string::npos) body.replace(at, 6, "<html data-theme=\"" + appearance + "\" ");
    }
    http::Response res;
    res.status = status;
    // The caller's headers go in before the two below; assigning them afterwards would wipe out
    // both.
    res.headers = std::move(headers);
    res.headers.add("Content-Type", "text/html; charset=utf-8");
    res.headers.add("Cache-Control", "no-store");
    res.body = std::move(body);
    return res;
}

// Without a name no Content-Disposition is sent, and the text goes out as an ordinary response.
http::Response downloadResponse(std::string_view text, std::string type, std::optional<std::string> name) {
    http::Response res(200, std::string(text), std::move(type));
    if (name) {
        std::string clean;
        for (unsigned char c : *name) {
            // A quote or backslash would end or distort the quoted filename, and a line break
            // would end the header. Both forms below use the reduced name: a"b.csv is offered as
            // ab.csv.
            if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') continue;
            clean += char(c);
        }
        res.headers.add("Content-Disposition",
                         "attachment; filename=\"" + clean + "\"; filename*=UTF-8''" + percentEncoded(clean));
    }
    return res;
}

// After a posted form, 303 makes the browser fetch the location with GET, so reloading the next
// page doesn't send the form again. The location is used as given; one that comes from a request
// has to go through localRedirectTarget first.
http::Response redirectResponse(const std::string& location) {
    http::Response res;
    res.status = 303;
    res.headers.add("Location", location);
    return res;
}

std::string localRedirectTarget(std::string_view target) {
    if (target.empty() || target[0] != '/') return "/";
    // Browsers read "//host" as another site and treat "/\" the same way, so a leading slash alone
    // doesn't prove a local path.
    if (target.size() > 1 && (target[1] == '/' || target[1] == '\\')) return "/";
    for (unsigned char c : target) {
        if (c < 0x20 || c == 0x7f) return "/";
    }
    return std::string(target);
}

// Cuts scheme, host, query and fragment off by position: "//host/books?page=2" has its path from 6
// up to the "?" at 12, giving "/books". The rest still passes localRedirectTarget, so an empty or
// relative path becomes "/".
std::string refererPath(const http::Request& request) {
    auto referer = request.header("Referer");
    if (!referer) return "/";
    std::string_view url(*referer);
    // Only the characters a URL may hold; anything else is no URL.
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            return "/";
        }
    }
    size_t at = 0;
    auto colon = url.find(':');
    auto firstDelimiter = url.find_first_of("/?#");
    // A colon ends a scheme only when it comes before any "/", "?" or "#"; in "/a:b" it belongs to
    // the path.
    if (colon != std::string_view::npos && colon > 0 && colon < firstDelimiter) {
        at = colon + 1;  // after the scheme
    }
    if (url.substr(at, 2) == "//") {
        // Skips the host. When it is followed directly by "?" or "#", the path comes out empty and
        // ends as "/".
        at = url.find_first_of("/?#", at + 2);
        if (at == std::string_view::npos) return "/";
    }
    auto end = url.find_first_of("?#", at);
    return localRedirectTarget(url.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

// Splits at "&", then at the first "=", and decodes only afterwards, so an encoded "&" or "="
// stays inside its value. "a=1&&b" gives a = "1" and b = ""; of a repeated name the last value
// stays.
Form parseForm(std::string_view body) {
    Form form;
    auto decode = [](std::string_view piece) {
        std::string spaced(piece);
        // Plus signs turn into spaces before percent-decoding, so that "%2B" still yields a real
        // plus. A piece that can't be decoded is kept exactly as sent, pluses included.
        std::replace(spaced.begin(), spaced.end(), '+', ' ');
        auto decoded = http::percentDecoded(spaced);
        return decoded ? *decoded : std::string(piece);
    };
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view piece = body.substr(start, end - start);
        // Steps past body.size() after the last piece, which ends the loop, for an empty body too.
        start = end + 1;
        if (piece.empty()) continue;
        auto eq = piece.find('=');
        std::string name = decode(piece.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1));
        form[std::move(name)] = std::move(value);
    }
    return form;
}

// The query follows the form rules, including "+" as a space and the last value of a repeated
// name.
Form parseQuery(const http::Request& request) { return parseForm(request.query); }

// The boundary is settled before the size, so an oversized body without one returns empty results
// instead of throwing.
Multipart readMultipart(const http::Request& request, size_t limit) {
    auto type = request.header("Content-Type");
    if (!type) return {};
    auto at = type->find("boundary=");
    if (at == std::string::npos) return {};
    // 9 is the length of "boundary=".
    std::string_view rest = std::string_view(*type).substr(at + 9);
    // The first non-empty piece up to a ";", without quotes and spaces around it.
    std::string_view piece;
    size_t start = 0;
    while (start < rest.size() && piece.empty()) {
        size_t end = std::min(rest.find(';', start), rest.size());
        piece = rest.substr(start, end - start);
        start = end + 1;
    }
    while (!piece.empty() && (piece.front() == '"' || piece.front() == ' ')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '"' || piece.back() == ' ')) piece.remove_suffix(1);
    std::string boundary(piece);
    if (boundary.empty()) return {};
    if (request.body.size() > limit) throw http::PayloadTooLarge();
    return parseMultipart(request.body, boundary);
}

// Finds every delimiter first, then reads the stretch between each neighbouring pair. Text before
// the first delimiter and after the last is ignored, so a final part with no delimiter behind it
// is dropped.
Multipart parseMultipart(std::string_view body, std::string_view boundary) {
    Multipart out;
    // The two dashes keep the search pattern from being empty, so each match moves the search
    // forward.
    const std::string delimiter = "--" + std::string(boundary);
    std::boyer_moore_horspool_searcher search(delimiter.begin(), delimiter.end());
    struct Found {
        size_t start, end;
    };
    std::vector<Found> found;
    auto from = body.begin();
    for (;;) {
        auto [first, last] = search(from, body.end());
        if (first == body.end()) break;
        found.push_back({size_t(first - body.begin()), size_t(last - body.begin())});
        // Continuing behind the match keeps the finds from overlapping, so end - start below can't
        // wrap around.
        from = last;
    }
    for (size_t i = 0; i + 1 < found.size(); ++i) {
        size_t start = found[i].end, end = found[i + 1].start;
        // The line break before a delimiter belongs to the delimiter, not to the content; left in,
        // each upload would grow by two bytes.
        if (end - start >= 2 && body.substr(end - 2, 2) == "\r\n") end -= 2;
        if (end <= start) continue;
        std::string_view part = body.substr(start, end - start);
        auto split = part.find("\r\n\r\n");
        if (split == std::string_view::npos) continue;
        // The split is found in the raw bytes, before the headers are turned into valid UTF-8,
        // which may change their length. File content stays byte for byte; only form text is
        // converted.
        std::string headers = text::validUTF8(part.substr(0, split));
        std::string_view content = part.substr(split + 4);

        // Takes the text up to the next quote, or the rest of the headers when none follows.
        auto quotedAfter = [&](size_t at) {
            auto close = headers.find('"', at);
            return headers.substr(at, close == std::string::npos ? std::string::npos : close - at);
        };
        auto nameAt = headers.find("name=\"");
        if (nameAt == std::string::npos) continue;
        std::string field = quotedAfter(nameAt + 6);
        auto fileAt = headers.find("filename=\"");
        if (fileAt != std::string::npos) {
            std::string fileName = quotedAfter(fileAt + 10);
            if (fileName.empty()) continue;  // a file input left empty
            UploadedFile file{fileName, Bytes(content.begin(), content.end())};
            // Copied here first, because the next line moves the file away.
            out.files[field] = file;
            out.uploads.push_back(std::move(file));
        } else {
            out.form[field] = text::validUTF8(content);
        }
    }
    return out;
}

}  // namespace vevuvez::web
