#pragma once

// The shared helpers of every web page: escaping, the stylesheet, random tokens, the response
// builders, redirects, and the parsers of forms, queries and multipart uploads.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezWebServer/HTTP/Message.hpp"

namespace vevuvez::web {

using Form = std::map<std::string, std::string>;

struct UploadedFile {
    std::string name;  // the browser's file name, not the field's
    Bytes data;
    bool operator==(const UploadedFile&) const = default;
};

struct Multipart {
    Form form;
    std::map<std::string, UploadedFile> files;  // by field name; the last part of a name wins
    std::vector<UploadedFile> uploads;          // every file part in body order
};

std::string htmlEscape(std::string_view text);
// Every byte but the letters a-z and A-Z, the digits and - . _ ~ as %XX (upper-case digits).
std::string percentEncoded(std::string_view text);
std::string pageCSS(std::string_view schoolColour);
// n bytes from the system's secure random source as 2n lower-case hexadecimal digits.
std::string randomHex(size_t bytes);

http::Response assetResponse(std::string bytes, std::string type, std::string cache);
// Marks the page with the browser's appearance choice; never cached.
http::Response htmlResponse(std::string_view html, int status = 200, http::Headers headers = {});
// An attachment when a name is given; the name loses line breaks, quotes, backslashes and other
// control characters, and is also given in its UTF-8 form.
http::Response downloadResponse(std::string_view text, std::string type, std::optional<std::string> name);

// A 303 "See Other" to the location, with an empty body.
http::Response redirectResponse(const std::string& location);
// A target taken from a request ("next", "back", a Referer) when it stays on this site: it begins
// with "/" but not "//" or "/\" and holds no control character; "/" otherwise.
std::string localRedirectTarget(std::string_view target);
// The path of the request's Referer read as a URL, as a local target ("/" when there is none).
std::string refererPath(const http::Request& request);

Form parseForm(std::string_view body);
Form parseQuery(const http::Request& request);
// Empty results without a usable boundary; throws http::PayloadTooLarge past the limit.
Multipart readMultipart(const http::Request& request, size_t limit);
Multipart parseMultipart(std::string_view body, std::string_view boundary);

}  // namespace vevuvez::web
