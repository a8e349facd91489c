/*
 * Turns the backend's operations into HTTP requests to a library server and sorts the replies into
 * results and failures. Named calls, sign-in, sign-out and the server check all go through send,
 * which builds the address, adds the token when asked and may repeat a request the server was too
 * busy for. A successful login stores the token that later calls carry, and logout drops it. The
 * caller should ask info before relying on the rest, since the version checks are made there
 * alone.
 */
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Database/LibrarySchema.hpp"
#include "VevuvezKit/Net/HTTPClient.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vevuvez {

namespace {

// A call name as one path segment: anything but the unreserved characters is percent-encoded, so
// no name reaches another path.
std::string pathSegment(std::string_view name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned char matters: a byte above 127 would be negative as a plain char on many
    // platforms, which isalnum doesn't accept and which would index hex out of its range.
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            // High half first, then low: "/" is 0x2F, so hex[2] and hex[15] give "%2F".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Retry-After in whole seconds; a date or anything unreadable is none.
std::optional<int> retryAfterHeader(const HTTPResponse& response) {
    auto header = response.header("Retry-After");
    if (!header) return std::nullopt;
    std::string value = text::trimmed(*header);
    // Six digits at most keep the value to 999999, so stoi can't overflow; a sign or a decimal
    // point also gives none.
    if (value.empty() || value.size() > 6 || !std::all_of(value.begin(), value.end(), ::isdigit)) return std::nullopt;
    return std::stoi(value);
}

// Retry-After in whole seconds, when it is no more than the wait worth holding a desk for.
std::optional<double> retryAfterSeconds(const HTTPResponse& response) {
    std::optional<int> seconds = retryAfterHeader(response);
    // A wait of 5 is accepted and one of 6 gives none, so send then returns the 503 without a
    // second try.
    if (!seconds || *seconds > HTTPRemoteBackend::longestRetryAfter) return std::nullopt;
    return double(*seconds);
}

std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

HTTPRemoteBackend::HTTPRemoteBackend(std::string baseURL, std::optional<std::string> token)
    : baseURL_(std::move(baseURL)), token_(std::move(token)) {}

std::optional<std::string> HTTPRemoteBackend::serverAddress(std::string_view typed) {
    std::string address = text::trimmed(typed);
    size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos) {
        address = "http://" + address;
        // The position of "://" in the address just built, after the four letters of "http".
        schemeEnd = 4;
    }
    if (schemeEnd == 0) return std::nullopt;
    std::string scheme = address.substr(0, schemeEnd + 3);
    std::string rest = withoutTrailingSlashes(address.substr(schemeEnd + 3));
    std::string host = rest.substr(0, rest.find_first_of(":/?#"));
    if (host.empty()) return std::nullopt;
    return scheme + rest;
}

HTTPRemoteBackend::Exchange HTTPRemoteBackend::send(std::string_view path, std::string_view method,
                                                    const std::optional<std::string>& body, bool authorized,
                                                    bool waitWhenBusy) {
    HTTPRequest request;
    request.method = std::string(method);
    // The constructor keeps the base address as given, so its trailing slashes go here to avoid a
    // double one before the path.
    request.url = withoutTrailingSlashes(baseURL_) + "/" + std::string(path);
    request.timeoutSeconds = timeout_;
    request.headers.emplace_back("Accept", "application/json");
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = *body;
    }
    if (authorized && token_) request.headers.emplace_back("Authorization", "Bearer " + *token_);
    HTTPResponse response;
    try {
        response = HTTPClient::send(request);
        // A busy server says when to come back: once, when that is soon, the request goes again.
        if (auto wait = waitWhenBusy && response.status == 503 ? retryAfterSeconds(response) : std::nullopt) {
            // Blocks the calling thread for the wait. The second reply stands whatever it is, even
            // another 503, and a failure of the second request is reported as unreachable like one
            // of the first.
            std::this_thread::sleep_for(std::chrono::duration<double>(*wait));
            response = HTTPClient::send(request);
        }
    } catch (const HTTPError& e) {
        throw RemoteFailure::unreachable(baseURL_, e.description());
    }
    if (response.status == 0) throw RemoteFailure::noReply();
    return {.status = response.status, .body = std::move(response.body), .retryAfter = retryAfterHeader(response)};
}

std::string HTTPRemoteBackend::call(std::string_view name, const std::string& body) {
    Exchange reply = send("api/v1/call/" + pathSegment(name), "POST", body, true);
    if (reply.status == 401) throw RemoteFailure::signedOutOfServer();
    // An API that is off answers 404 with an empty body; an older server, with its framework's
    // plain text. Only an unknown call's 404 carries an error body.
    if (reply.status == 404 && !ErrorBody::fromReply(Json::parse(reply.body, nullptr, false)))
        throw RemoteFailure::noAPI();
    return std::move(reply.body);
}

ServerInfo HTTPRemoteBackend::info() {
    Exchange reply = send("api/v1/info", "GET", std::nullopt, false);
    if (reply.status == 404) throw RemoteFailure::notAServer();
    if (reply.status != 200) throw RemoteFailure::unlikeAServer();
    ServerInfo info;
    try {
        info = ServerInfo::fromJson(Json::parse(reply.body));
    } catch (const std::exception&) {
        throw RemoteFailure::unlikeAServer();
    }
    // Checked outside the try, so its catch can't turn a version failure into unlikeAServer.
    if (info.apiVersion != RemoteAPIVersion::current) throw RemoteFailure::otherAPIVersion(info.apiVersion);
    if (info.schemaVersion != LibrarySchema::schemaVersion) throw RemoteFailure::otherSchemaVersion();
    return info;
}

StaffMember HTTPRemoteBackend::login(const std::string& username, const std::string& password) {
    // Text that isn't valid UTF-8 gets replacement characters, because dump would throw on it by
    // default.
    std::string body = LibraryAPI::Login{.username = username, .password = password}.toJson().dump(
        -1, ' ', false, Json::error_handler_t::replace);
    // Never waited for here: the desktop asks from its interface thread.
    Exchange reply = send("api/v1/login", "POST", body, false, false);
    Json parsed = Json::parse(reply.body, nullptr, false);
    // A 503 without a readable Retry-After isn't a SignInBusy and falls through to the refusals at
    // the end.
    if (reply.status == 503 && reply.retryAfter) {
        std::optional<ErrorBody> error = ErrorBody::fromReply(parsed);
        // Kept within 1 and 10 seconds: a Retry-After of 0 becomes 1, and 60 becomes 10.
        throw SignInBusy(error ? error->message : RemoteFailure::signInRefused().message(),
                         std::clamp(*reply.retryAfter, 1, longestSignInWait));
    }
    if (reply.status == 200) {
        try {
            auto signedIn = LibraryAPI::LoginReply::fromJson(parsed);
            // Set only once the whole reply has been decoded, so a malformed one leaves the
            // earlier token in place.
            token_ = signedIn.token;
            return signedIn.staff;
        } catch (const std::exception&) {
            // Read below as a refusal.
        }
    }
    if (auto error = ErrorBody::fromReply(parsed)) error->raise();
    throw RemoteFailure::signInRefused();
}

void HTTPRemoteBackend::logout() noexcept {
    try {
        send("api/v1/logout", "POST", std::string("{}"), true);
    } catch (...) {
        // Signed out here whatever the server says.
    }
    // Cleared last, because send reads token_ for the Authorization header of the request above.
    token_.reset();
}

}  // namespace vevuvez
