#pragma once

// What the three roster clients share underneath their own error types: the transport (libcurl
// over https only, certificates verified, no redirects followed, gzip replies decoded), the wait
// between tries, the retry loop over busy answers, and the few address helpers they need.
// Nothing of a request's headers or body is ever logged.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Net/HTTPClient.hpp"

namespace vevuvez::roster {

using Transport = std::function<HTTPResponse(const HTTPRequest&)>;
using Sleep = std::function<void(double seconds)>;
using Clock = std::function<Date()>;
using QueryItems = std::vector<std::pair<std::string, std::string>>;

// The transport every client uses outside tests. A test may trust its own certificate authority
// and send the services' host names to a loopback peer; verification is never turned off.
struct CurlTransport {
    HTTPClient::Options options{.httpsOnly = true};
    HTTPResponse operator()(const HTTPRequest& request) const { return HTTPClient::sendWith(request, options); }
};
Transport defaultTransport();
void defaultSleep(double seconds);

inline constexpr double requestTimeoutSeconds = 30;
inline constexpr int lastTry = 4;  // five requests at most
inline constexpr double longestWait = 60;

// 429, 502, 503 and 504: worth waiting for.
bool isBusyStatus(long status);
// The wait before try `attempt` + 1: "Retry-After" as a decimal number of seconds, else
// 2^attempt; at most longestWait, never below 0.
double retryWait(const HTTPResponse& reply, int attempt);
// Sends the request again after each busy answer until one is not busy or the fifth is answered;
// returns that last reply. The transport's failures pass on untouched.
HTTPResponse sendRetrying(const Transport& transport, const Sleep& sleep, const HTTPRequest& request);

struct URLParts {
    std::string url;  // normalised absolute text
    std::string scheme;
    std::string host;
};
// An absolute URL with a host; none for anything else.
std::optional<URLParts> parseURL(std::string_view text);
// `reference` (absolute, or relative to `base`) made absolute; none when it doesn't form a URL.
std::optional<URLParts> resolveURL(std::string_view base, std::string_view reference);
// Letters, digits and "-._~" as they are; every other byte as %XX.
std::string percentEncoded(std::string_view text, bool keepUnreserved = true);
// `url` followed by "?" and the items, names and values encoded as query components.
std::string withQuery(std::string url, const QueryItems& items);
// UTC, en_US_POSIX: "yyyy-MM-dd HH:mm:ss", or with `isoMilliseconds` "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'".
std::string utcStamp(Date date, bool isoMilliseconds);

}  // namespace vevuvez::roster
