/*
 * Holds the parts of HTTP messages: an ordered list of header fields, the request target split
 * into path and query, and the response with its status text. Header lookups and removal all
 * compare names through one ASCII case-insensitive test, so "content-type" and "Content-Type" are
 * the same field. Fields may repeat, and it is up to the caller whether to take the first, all, or
 * replace them.
 */
#include "VevuvezWebServer/HTTP/Message.hpp"

#include <algorithm>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezWebServer/HTTP/Forwarding.hpp"

namespace vevuvez::web::http {

namespace {
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
}  // namespace

// Folds A to Z only and does not depend on the locale; other bytes must match exactly.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// Returns a copy of the first field's value when the name repeats; getAll gives every one in the
// order added.
std::optional<std::string> Headers::get(std::string_view name) const {
    for (const auto& [n, v] : fields_) {
        if (equalsIgnoringASCIICase(n, name)) return v;
    }
    return std::nullopt;
}

std::vector<std::string> Headers::getAll(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : fields_) {
        if (equalsIgnoringASCIICase(n, name)) out.push_back(v);
    }
    return out;
}

bool Headers::contains(std::string_view name) const { return get(name).has_value(); }

// Keeps existing fields of the same name; set replaces them.
void Headers::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void Headers::set(std::string name, std::string value) {
    // Must come before the add, which moves `name` away. The new field lands at the end of the
    // list, not where the old one stood.
    remove(name);
    add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return equalsIgnoringASCIICase(f.first, name); });
}

// Splits at the first "?": "/a?b?c" gives path "/a" and query "b?c". hasQuery tells "/a?", with an
// empty query, from "/a", with none. Nothing is percent-decoded here.
void Request::setTarget(std::string t) {
    target = std::move(t);
    auto q = target.find('?');
    hasQuery = q != std::string::npos;
    path = target.substr(0, q);
    query = hasQuery ? target.substr(q + 1) : std::string();
}

// A proxy on this machine also connects from loopback, so a forwarding header rules the request
// out even when the peer is local.
bool Request::fromThisComputer() const { return isLoopback(peerAddress) && !carriesForwarding(headers); }

Response::Response(int s, std::string b, std::string contentType) : status(s), body(std::move(b)) {
    headers.add("Content-Type", std::move(contentType));
}

std::string PayloadTooLarge::description() const { return tr("The request is too large."); }

std::string BodyMemoryBusy::description() const { return tr("The server is busy. Try again in a moment."); }

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Content";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        // A status not listed has an empty phrase, so callers must be ready for one.
        default:
            return "";
    }
}

}  // namespace vevuvez::web::http
