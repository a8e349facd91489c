/*
 * Sends a single request through libcurl and hands back the reply or throws an HTTPError, and
 * beside that answers questions about addresses: their host, origin, resolved links, and whether
 * they are public or fit for a key. sendWith puts a Collector and a PublicPeers on its stack and
 * gives curl pointers to them; during curl_easy_perform the callbacks fill the response and raise
 * flags there. The flags are read once curl returns, ahead of its result code, since curl reports
 * an oversized reply or a refused peer only as a general failure. The public address test is the
 * same for isPublicAddress and for the socket callback.
 */
#include "VevuvezKit/Net/HTTPClient.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {

// Shared by onBody and onHeader during one transfer. The response belongs to sendWith, and
// overflow tells it that the body, not the network, ended the transfer.
struct Collector {
    HTTPResponse* response;
    size_t limit;
    bool overflow = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<Collector*>(user);
    size_t n = size * count;
    // Checked before appending, so the body never grows past the limit. With a limit of 10 and 8
    // bytes held, a chunk of 2 is taken and one of 3 is refused whole.
    if (c->response->body.size() + n > c->limit) {
        c->overflow = true;
        return 0;  // makes curl stop with a write error
    }
    c->response->body.append(data, n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<Collector*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        c->response->headers.clear();  // a 100 Continue or similar went before the final reply
        return n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        c->response->headers.emplace_back(std::string(line.substr(0, colon)), text::trimmed(line.substr(colon + 1)));
    }
    return n;
}

struct PublicPeers {
    bool refused = false;
};

// Takes the four bytes in network order, as sockaddr_in and inet_pton store them.
bool isPublicIPv4(const uint8_t a[4]) {
    const uint32_t v = uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3];
    struct Range {
        uint32_t start;
        int bits;
    };
    static constexpr Range closed[] = {
        {0x00000000, 8},   // "this network"
        {0x0A000000, 8},   // private
        {0x64400000, 10},  // shared (carrier NAT)
        {0x7F000000, 8},   // loopback
        {0xA9FE0000, 16},  // link-local
        {0xAC100000, 12},  // private
        {0xC0000000, 24},  // protocol assignments
        {0xC0000200, 24},  // documentation
        {0xC0586300, 24},  // 6to4 relays
        {0xC0A80000, 16},  // private
        {0xC6120000, 15},  // benchmarking
        {0xC6336400, 24},  // documentation
        {0xCB007100, 24},  // documentation
        {0xE0000000, 4},   // multicast
        {0xF0000000, 4},   // reserved, broadcast
    };
    for (const auto& r : closed)
        if ((v ^ r.start) >> (32 - r.bits) == 0) return false;
    return true;
}

bool isPublicIPv6(const uint8_t a[16]) {
    // Only global unicast (2000::/3) is the public internet; within it, documentation, and
    // forms that carry an IPv4 address (6to4, Teredo) unless that address is public.
    if ((a[0] & 0xE0) != 0x20) return false;
    if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0D && a[3] == 0xB8) return false;
    // The whole 2001:0::/32 block is refused without looking at the address carried inside.
    if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x00 && a[3] == 0x00) return false;
    if (a[0] == 0x20 && a[1] == 0x02) return isPublicIPv4(a + 2);
    return true;
}

// Every connection of a request that must reach the public internet is checked as it opens.
curl_socket_t openPublicSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto* peers = static_cast<PublicPeers*>(user);
    // Starts as false, so a purpose or address family that neither branch knows is refused.
    bool allowed = false;
    if (purpose == CURLSOCKTYPE_IPCXN && address->family == AF_INET)
        allowed = isPublicIPv4(
            reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr));
    else if (purpose == CURLSOCKTYPE_IPCXN && address->family == AF_INET6)
        allowed = isPublicIPv6(reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr.s6_addr);
    if (!allowed) {
        // Stays set even if curl goes on to another address of the same host and connects there,
        // which is why sendWith also looks at the result code.
        peers->refused = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

using URLHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The address as curl reads it; none unless it is http(s) with a host.
std::optional<URLHandle> parsedURL(const std::string& url, CURLU* base = nullptr) {
    // Works on a copy of the base, which the caller keeps unchanged. Setting a URL on a handle
    // that already holds one makes curl resolve it as a relative reference; on an empty handle it
    // must be complete.
    URLHandle handle(base ? curl_url_dup(base) : curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* scheme = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
    bool web = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
    curl_free(scheme);
    if (!web) return std::nullopt;
    return handle;
}

// Copies the part into a string because curl allocates the value and it has to go back through
// curl_free. A part the address lacks gives none.
std::optional<std::string> urlPart(CURLU* handle, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, flags) != CURLUE_OK) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Searches in arrival order, so a repeated header yields its first value; the others can be read
// from headers.
std::optional<std::string> HTTPResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (text::equalsIgnoringCase(k, name)) return v;
    return std::nullopt;
}

// Works on the text alone. The scheme must be in lower case, and secure is left untouched when the
// result is none.
std::optional<std::string> httpHost(const std::string& url, bool& secure) {
    std::string_view rest;
    if (url.starts_with("https://"))
        secure = true, rest = std::string_view(url).substr(8);
    else if (url.starts_with("http://"))
        secure = false, rest = std::string_view(url).substr(7);
    else
        return std::nullopt;
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    // An IPv6 host has colons of its own, so it is cut at the bracket before the port rule below
    // applies: "[::1]:8080" gives "::1".
    if (rest.starts_with("[")) return std::string(rest.substr(1, rest.find(']') - 1));
    return std::string(rest.substr(0, rest.find(':')));
}

bool mayCarryKey(const std::string& url) {
    bool secure = false;
    auto host = httpHost(url, secure);
    if (!host || host->empty()) return false;
    return secure || *host == "127.0.0.1" || *host == "::1" || text::equalsIgnoringCase(*host, "localhost");
}

std::optional<std::string> httpOrigin(const std::string& url) {
    auto handle = parsedURL(url);
    if (!handle) return std::nullopt;
    auto scheme = urlPart(handle->get(), CURLUPART_SCHEME), host = urlPart(handle->get(), CURLUPART_HOST),
         port = urlPart(handle->get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || host->empty() || !port) return std::nullopt;
    return text::lowercased(*scheme) + "://" + text::lowercased(*host) + ":" + *port;
}

std::optional<std::string> httpLinkFrom(const std::string& base, const std::string& link) {
    auto from = parsedURL(base);
    if (!from) return std::nullopt;
    auto resolved = parsedURL(link, from->get());
    if (!resolved) return std::nullopt;
    return urlPart(resolved->get(), CURLUPART_URL);
}

bool isPublicAddress(const std::string& numeric) {
    // Sixteen bytes hold the larger of the two forms. A host name parses as neither and counts as
    // not public.
    uint8_t bytes[16];
    if (::inet_pton(AF_INET, numeric.c_str(), bytes) == 1) return isPublicIPv4(bytes);
    if (::inet_pton(AF_INET6, numeric.c_str(), bytes) == 1) return isPublicIPv6(bytes);
    return false;
}

std::string HTTPError::description() const {
    switch (case_) {
        case Case::invalidURL:
            return tr("The address %@ is not a valid web address.", {detail_});
        case Case::unreachable:
            return tr("The server could not be reached: %@", {detail_});
        case Case::timedOut:
            return tr("The server did not answer in time.");
        case Case::tooLarge:
            return tr("The server's reply was too large.");
    }
    return {};
}

// These names skip tr and stay the same in any language, unlike description().
std::string HTTPError::caseName() const {
    switch (case_) {
        case Case::invalidURL:
            return "invalidURL";
        case Case::unreachable:
            return "unreachable";
        case Case::timedOut:
            return "timedOut";
        case Case::tooLarge:
            return "tooLarge";
    }
    return {};
}

HTTPResponse HTTPClient::send(const HTTPRequest& request) { return sendWith(request, Options{}); }

HTTPResponse HTTPClient::sendWith(const HTTPRequest& request, const Options& options) {
    // Has to come before curl_easy_init.
    initialiseOnce();
    if (!((!options.httpsOnly && request.url.starts_with("http://")) || request.url.starts_with("https://")))
        throw HTTPError(HTTPError::Case::invalidURL, request.url);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw HTTPError(HTTPError::Case::unreachable, "could not start the HTTP client");
    CURL* h = curl.get();

    HTTPResponse response;
    Collector collector{&response, request.maxResponseBytes};
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : request.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
    // No "Expect: 100-continue" round trip for bodies.
    headers = curl_slist_append(headers, "Expect:");
    // curl keeps the pointer and doesn't copy the list, so the guard must live past
    // curl_easy_perform; it also frees the list when an error is thrown.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerGuard(headers, curl_slist_free_all);
    curl_slist* connectTo = nullptr;
    for (const auto& entry : options.connectTo) connectTo = curl_slist_append(connectTo, entry.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connectGuard(connectTo, curl_slist_free_all);

    long timeoutMs = long(request.timeoutSeconds * 1000);
    // Zero would mean no time limit to curl, so 0.0004 seconds becomes 1 ms rather than endless
    // waiting.
    if (timeoutMs < 1) timeoutMs = 1;
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.httpsOnly ? "https" : "http,https");
    if (!options.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
    if (connectTo) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo);
    // Keeps curl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // A redirect comes back as an ordinary reply; its Location can be resolved with httpLinkFrom.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &collector);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    PublicPeers peers;
    if (request.publicPeersOnly) {
        // A proxy would connect on the request's behalf, out of the check's sight.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openPublicSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &peers);
    }
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        // Replaces only the method word; how curl treats the body is settled by the options below.
        // A GET never sends request.body.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method != "HEAD") {
            // curl reads the caller's bytes in place during the transfer. The explicit size lets
            // the body contain zero bytes.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        } else {
            // Without this curl would wait for a body that a HEAD reply announces but doesn't
            // send.
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        }
    }

    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    CURLcode rc = curl_easy_perform(h);
    if (peers.refused && rc != CURLE_OK) throw HTTPError(HTTPError::Case::unreachable, "not a public address");
    // Tested before the result code, which is just a write error here and would otherwise end up
    // as unreachable.
    if (collector.overflow) throw HTTPError(HTTPError::Case::tooLarge, request.url);
    if (rc == CURLE_OPERATION_TIMEDOUT) throw HTTPError(HTTPError::Case::timedOut, request.url);
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL)
        throw HTTPError(HTTPError::Case::invalidURL, request.url);
    if (rc != CURLE_OK)
        throw HTTPError(HTTPError::Case::unreachable, errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace vevuvez
