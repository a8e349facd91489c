#pragma once

// The one outgoing HTTP client of the core library (book lookup, remote backends, roster and
// challenge services): http and https only, certificates checked against the system's store,
// no cookie store, no redirects followed, bounded time and bounded reply size.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VevuvezKit/Core/Error.hpp"

namespace vevuvez {

struct HTTPRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeoutSeconds = 20;
    size_t maxResponseBytes = 64 * 1024 * 1024;
    // Connect only to addresses of the public internet, each checked as it is connected to (so a
    // name that resolves anew can't lead elsewhere), never through a proxy; a refused address is
    // HTTPError unreachable.
    bool publicPeersOnly = false;
};

struct HTTPResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent, in order
    std::string body;

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

class HTTPError : public Error {
public:
    enum class Case { invalidURL, unreachable, timedOut, tooLarge };
    HTTPError(Case c, std::string detail) : case_(c), detail_(std::move(detail)) {}
    Case errorCase() const { return case_; }
    const std::string& detail() const { return detail_; }
    std::string description() const override;
    std::string caseName() const override;

private:
    Case case_;
    std::string detail_;
};

// The host of an http(s) address, without user, port or brackets, and whether it is https; none
// for another scheme.
std::optional<std::string> httpHost(const std::string& url, bool& secure);
// Whether a secret key may travel to this address: https, or http to this computer only.
bool mayCarryKey(const std::string& url);
// "scheme://host:port" of an http(s) address as the client reads it (numeric hosts in their
// usual form, the port named); none for anything else.
std::optional<std::string> httpOrigin(const std::string& url);
// `link` as an http(s) address of its own, read against `base` when relative (a Location).
std::optional<std::string> httpLinkFrom(const std::string& base, const std::string& link);
// Whether a numeric IPv4 or IPv6 address is on the public internet: not loopback, private,
// shared, link-local, multicast, unspecified, reserved or for documentation, nor an IPv4 address
// written as IPv6.
bool isPublicAddress(const std::string& numeric);

class HTTPClient {
public:
    struct Options {
        bool httpsOnly = false;
        // For tests only, never set by shipped code: a file of certificate authorities trusted in
        // place of the system's, and curl's connect-to entries ("HOST:PORT:CONNECT-HOST:PORT")
        // that send a named host to a loopback peer. Verification itself stays on.
        std::string caFile;
        std::vector<std::string> connectTo;
    };
    // Sends one request and waits for the whole reply; any status is a reply, not an error.
    static HTTPResponse send(const HTTPRequest& request);
    static HTTPResponse sendWith(const HTTPRequest& request, const Options& options);
};

}  // namespace vevuvez
