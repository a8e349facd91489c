#pragma once

// What a browser sends with a request: url-encoded forms and queries, multipart uploads and
// cookies.

#include <cstdint>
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

// An optional "+" or "-", then decimal digits only, within 64 bits; none for anything else.
std::optional<int64_t> signedWholeNumber(std::string_view text);

Form parseForm(std::string_view body);
Form parseQuery(const http::Request& request);
// Empty results without a usable boundary; throws http::PayloadTooLarge past the limit, and
// http::BodyMemoryBusy when the request's holdMemory can't take the parts' copies.
Multipart readMultipart(const http::Request& request, size_t limit);
// Asks `hold` for the bytes its copies of the parts take before making them; throws
// http::BodyMemoryBusy when it answers false.
Multipart parseMultipart(std::string_view body, std::string_view boundary,
                         const std::function<bool(size_t)>& hold = {});

// The value of a cookie of the request's Cookie header; the first of that name.
std::optional<std::string> cookieValue(const http::Request& request, std::string_view name);

}  // namespace vevuvez::web
