#pragma once

// Routes of method and path pattern ("/books/:id"), each with the body limit it allows. The server
// asks for the limit once the headers are read, so a longer body never reaches a handler.

#include <any>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezWebServer/HTTP/Message.hpp"

namespace vevuvez::web::http {

// Runs on a worker thread (on the connection's thread for a route that answers inline). An
// exception becomes a 500 answer.
using Handler = std::function<Response(const Request&)>;
// Called with the request before its body is read (body empty, params set).
using BodyLimit = std::function<size_t(const Request&)>;
// The answer to a request of the route whose body is not taken (413: over the limit); none gives
// the server's plain one.
using Refusal = std::function<Response(int status)>;

inline constexpr size_t defaultBodyLimit = 1024 * 1024;

// Who may show the route's answers inside a frame: nobody, or pages of the same origin (a page
// that frames one of its own, such as a print preview).
enum class Framing { deny, sameOrigin };

struct Route {
    Handler handler;
    BodyLimit bodyLimit;  // none: defaultBodyLimit
    std::any info;        // what the registering code wants to know of the route later
    Refusal refusal;      // asked only for 413
    Framing framing = Framing::deny;
    // Answered on the connection's own thread, without the hop to a worker: only for handlers
    // that never wait (no store, no lock), such as the built-in pictures and scripts.
    bool answersInline = false;
    // Run on the server's second pool (Configuration::waitingThreads): a handler that may wait
    // seconds for something scarce, such as a password check, never holds the workers every other
    // request needs, and more of them than that pool has threads wait their turn in its queue.
    bool waitsLong = false;

    size_t limitFor(const Request& head) const { return bodyLimit ? bodyLimit(head) : defaultBodyLimit; }
};

class Router {
public:
    struct Entry {
        std::string method;
        std::string pattern;  // as registered
        Route route;
        std::vector<std::string> segments;  // ":name" for a parameter
    };
    struct Match {
        const Route* route;
        PathParameters params;
    };

    // A pattern without a leading "/" is the same as with one. Registering the same method and
    // pattern twice is a programming error (std::invalid_argument).
    void add(std::string method, std::string_view pattern, Route route);
    void get(std::string_view pattern, Handler handler) { add("GET", pattern, Route{std::move(handler), {}, {}, {}}); }
    void post(std::string_view pattern, Handler handler) {
        add("POST", pattern, Route{std::move(handler), {}, {}, {}});
    }

    // A literal segment beats a parameter at the first place two patterns differ. Path segments
    // are percent-decoded before they are compared; empty segments are ignored.
    std::optional<Match> match(std::string_view method, std::string_view path) const;

    const std::vector<Entry>& entries() const { return entries_; }

    // The answer to a request that no route matches; without one, the plain 404 "Not Found".
    // Runs on the connection's own thread, so it must not wait.
    void setUnmatched(Handler answer) { unmatched_ = std::move(answer); }
    Response unmatched(const Request& request) const;

private:
    std::vector<Entry> entries_;
    Handler unmatched_;
};

// Percent-decoding of one path segment or form piece; none for an invalid escape or for bytes
// that are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace vevuvez::web::http
