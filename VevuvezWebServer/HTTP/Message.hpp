#pragma once

// The HTTP request and response as the web pages see them. The wire (Beast and Asio) stays inside
// the server's own source file.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VevuvezKit/Core/Error.hpp"

namespace vevuvez::web::http {

// Header fields in the order they were given; names compare without regard to ASCII case, as
// the protocol defines them. A name may repeat (several Set-Cookie fields).
class Headers {
public:
    using Field = std::pair<std::string, std::string>;

    Headers() = default;
    Headers(std::initializer_list<Field> fields) : fields_(fields) {}

    // The first field of that name.
    std::optional<std::string> get(std::string_view name) const;
    std::vector<std::string> getAll(std::string_view name) const;
    bool contains(std::string_view name) const;
    void add(std::string name, std::string value);
    // Replaces every field of that name with one.
    void set(std::string name, std::string value);
    void remove(std::string_view name);

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

private:
    std::vector<Field> fields_;
};

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

using PathParameters = std::map<std::string, std::string>;

struct Request {
    std::string method;  // "GET", "POST", …
    std::string target;  // as sent: path, "?" and query
    std::string path;    // the target before "?", still percent-encoded
    std::string query;   // after the first "?", still encoded; empty when none
    bool hasQuery = false;
    Headers headers;
    std::string body;  // the raw bytes, complete (never more than the route's limit)
    // The connection's peer.
    std::string peerAddress;
    // Whom the request speaks for: the peer, or the client a trusted proxy forwarded it for. What
    // every per-address rule and the log go by.
    std::string clientAddress;
    // "http" or "https" as a trusted proxy was reached; none when no trusted proxy said.
    std::optional<std::string> forwardedScheme;
    PathParameters params;  // the matched route's ":name" segments, decoded
    // Takes that many more bytes of the server's body budget for the copies a handler makes of
    // the body, held until the answer is made; false when the budget can't spare them. Unset for
    // a request that came another way than through the server; a copy kept past the answer takes
    // nothing and always gets true.
    std::function<bool(size_t)> holdMemory;

    std::optional<std::string> header(std::string_view name) const { return headers.get(name); }
    // From this computer itself: a loopback peer that no proxy forwarded (no X-Forwarded-For or
    // Forwarded, whoever sent them).
    bool fromThisComputer() const;
    // Splits a target into path, query and hasQuery.
    void setTarget(std::string target);
};

struct Response {
    int status = 200;
    std::string reason;  // empty: the standard phrase of the status
    Headers headers;
    std::string body;

    Response() = default;
    Response(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
};

// A body longer than its route allows; the server answers it with 413.
class PayloadTooLarge : public vevuvez::Error {
public:
    std::string description() const override;
    std::string caseName() const override { return "payloadTooLarge"; }
};

// The copies of a body its handler must make don't fit in the server's body budget now; the
// server answers 503, as for a body that doesn't.
class BodyMemoryBusy : public vevuvez::Error {
public:
    std::string description() const override;
    std::string caseName() const override { return "bodyMemoryBusy"; }
};

// The standard reason phrase of a status code ("" for an unknown code).
std::string_view reasonPhrase(int status);

}  // namespace vevuvez::web::http
