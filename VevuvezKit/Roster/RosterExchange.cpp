/*
 * Carries a roster request from address to answer. Addresses are parsed, resolved and rebuilt by
 * curl's URL API, query text is encoded byte by byte, and sendRetrying drives the caller's
 * transport and sleep, with retryWait setting the pause between tries. No state is kept between
 * calls.
 */
#include "VevuvezKit/Roster/RosterExchange.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez::roster {

Transport defaultTransport() { return CurlTransport{}; }

void defaultSleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool isBusyStatus(long status) { return status == 429 || status == 502 || status == 503 || status == 504; }

double retryWait(const HTTPResponse& reply, int attempt) {
    double delay = std::pow(2.0, attempt);
    if (auto header = reply.header("Retry-After"))
        if (auto seconds = text::realNumber(text::trimmed(*header))) delay = *seconds;
    // With NaN both comparisons below are false and the result would be 0, a retry with no pause,
    // so it takes the longest wait. Otherwise "120" is cut to 60 and "-5" is raised to 0.
    if (std::isnan(delay)) return longestWait;
    return std::max(0.0, std::min(delay, longestWait));
}

HTTPResponse sendRetrying(const Transport& transport, const Sleep& sleep, const HTTPRequest& request) {
    for (int attempt = 0;; ++attempt) {
        HTTPResponse reply = transport(request);
        // The last try is tested before the sleep, so there is no wait for a request that won't be
        // sent. Five 503 answers without Retry-After cost waits of 1, 2, 4 and 8 seconds.
        if (!isBusyStatus(reply.status) || attempt == lastTry) return reply;
        sleep(retryWait(reply, attempt));
    }
}

namespace {

using URLHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> part(CURLU* u, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(u, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    // curl allocates the text, so it is copied and then released with curl_free.
    std::string out(value);
    curl_free(value);
    return out;
}

std::optional<URLParts> partsOf(CURLU* u) {
    auto url = part(u, CURLUPART_URL), scheme = part(u, CURLUPART_SCHEME), host = part(u, CURLUPART_HOST);
    if (!url || !scheme || !host || host->empty()) return std::nullopt;
    return URLParts{*url, *scheme, *host};
}

}  // namespace

std::optional<URLParts> parseURL(std::string_view text) {
    // curl takes "https:///path" as naming the host "path"; an address must name its host itself.
    size_t authority = text.find("://");
    if (authority == std::string_view::npos || text.substr(authority + 3).starts_with("/")) return std::nullopt;
    URLHandle u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
    return partsOf(u.get());
}

std::optional<URLParts> resolveURL(std::string_view base, std::string_view reference) {
    URLHandle u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK) return std::nullopt;
    // Setting a second URL on a handle that holds one makes curl resolve it: "page2" against
    // "/api/users" gives "/api/page2". An absolute reference replaces the base, so the returned
    // host can differ from the base's.
    if (curl_url_set(u.get(), CURLUPART_URL, std::string(reference).c_str(), 0) != CURLUE_OK) return std::nullopt;
    return partsOf(u.get());
}

std::string percentEncoded(std::string_view text, bool keepUnreserved) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, since a negative char would index outside hex. The two UTF-8 bytes of "é" become
    // %C3%A9.
    for (unsigned char c : text) {
        bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alphanumeric || (keepUnreserved && (c == '-' || c == '.' || c == '_' || c == '~'))) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string withQuery(std::string url, const QueryItems& items) {
    // An address that already has a query is continued with "&".
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : items) {
        url += separator;
        url += percentEncoded(name) + "=" + percentEncoded(value);
        separator = '&';
    }
    return url;
}

std::string utcStamp(Date date, bool isoMilliseconds) {
    // Floor, not a plain cast, keeps the fraction positive before 1970: -0.25 gives second -1 and
    // 750 ms. Milliseconds are cut, not rounded.
    double whole = std::floor(date.secondsSince1970);
    auto seconds = time_t(whole);
    int millis = int((date.secondsSince1970 - whole) * 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[96];
    if (isoMilliseconds)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

}  // namespace vevuvez::roster
