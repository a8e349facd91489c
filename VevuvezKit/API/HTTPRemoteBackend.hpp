#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Remote/RemoteBackend.hpp"

namespace vevuvez {

// A sign-in the server couldn't check yet because its password checks were all busy: worth
// sending again after `retryAfter` seconds (the server's Retry-After, at most longestSignInWait).
class SignInBusy : public RemoteFailure {
public:
    SignInBusy(std::string message, int retryAfter)
        : RemoteFailure(Kind::server, std::move(message)), retryAfter_(retryAfter) {}
    int retryAfter() const { return retryAfter_; }

private:
    int retryAfter_;
};

// Speaks the JSON API of another computer's library server over http or https (certificates
// checked against the system's store), with a bearer token once signed in. Each request blocks
// until its reply or its timeout; nothing is kept between runs (no cookies, no cache). One thread
// at a time uses one backend.
class HTTPRemoteBackend : public RemoteBackend {
public:
    static constexpr double defaultTimeout = 20;
    // A 503 whose Retry-After asks for at most this many seconds is sent once more after that wait.
    static constexpr int longestRetryAfter = 5;
    // A busy sign-in waits at most this many seconds, whatever its Retry-After asks.
    static constexpr int longestSignInWait = 10;

    // What the HTTP exchange gave: the status (0 when the reply was no HTTP reply) and the body.
    struct Exchange {
        long status = 0;
        std::string body;
        // Whole seconds, when the reply named them.
        std::optional<int> retryAfter;
    };

    explicit HTTPRemoteBackend(std::string baseURL, std::optional<std::string> token = std::nullopt);

    // The server address as a person types it: trimmed, "http://" put in front when it names no
    // scheme, trailing "/" removed. None without a host.
    static std::optional<std::string> serverAddress(std::string_view typed);

    const std::string& baseURL() const { return baseURL_; }
    const std::optional<std::string>& token() const { return token_; }
    void setToken(std::optional<std::string> token) { token_ = std::move(token); }
    // Seconds allowed for each request.
    double timeout() const { return timeout_; }
    void setTimeout(double seconds) { timeout_ = seconds; }

    // One request to `path` below the base address; the token goes only when `authorized`. A 503
    // with a short Retry-After is sent again once after it, unless not `waitWhenBusy`. Throws
    // RemoteFailure `unreachable` when the exchange fails.
    Exchange send(std::string_view path, std::string_view method, const std::optional<std::string>& body,
                  bool authorized, bool waitWhenBusy = true);

    // 401 fails as signedOut; 404 with an empty body as a server without the API; every other
    // reply's body comes back unread.
    std::string call(std::string_view name, const std::string& body) override;
    // Refuses anything but a server of API version 1 with this schema version.
    ServerInfo info() override;
    // Keeps the token of a successful sign-in; a refusal carrying a LibraryError throws it, and
    // the earlier token stays. A 503 with a Retry-After throws SignInBusy at once, so the caller
    // chooses where to wait.
    StaffMember login(const std::string& username, const std::string& password) override;
    // Tells the server, ignoring any failure, and forgets the token.
    void logout() noexcept override;

private:
    std::string baseURL_;
    std::optional<std::string> token_;
    double timeout_ = defaultTimeout;
};

}  // namespace vevuvez
