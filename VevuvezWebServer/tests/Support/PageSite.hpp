/*
 * Runs the router inside the test process, so a test can send real HTTP requests and also reach
 * the store and sessions behind them directly. The constructor's first request obtains a session,
 * whose cookie and form token later requests carry.
 */
#pragma once

// The server's real router over a library file on a loopback port, logins off, with the test's
// own session: pages fetched and forms posted as a browser would.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

namespace vvtest {

using namespace vevuvez;
using namespace vevuvez::web;

inline bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The name must match in case. The offset of 4 skips the leading line break and the ": " after the
// name.
inline std::string headerValue(const RawResponse& r, const std::string& name) {
    auto at = r.head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return r.head.substr(at, r.head.find("\r\n", at) - at);
}

struct PageSite {
    PageSite() {
        server.emplace(app.makeRouter());
        auto first = send("GET", "/");
        // "lv_session=" is 11 characters long, so the 64 after it are the session's token.
        token = headerValue(first, "Set-Cookie").substr(11, 64);
        csrf = app.sessions.find(token).value().csrf;
    }

    RawResponse send(const std::string& method, const std::string& target, const std::string& body = "",
                     const std::string& extraHeaders = "") {
        // Each request has its own connection, which the server is asked to close.
        RawClient c(server->port());
        std::string head = method + " " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n";
        // The token is still empty during the constructor's first request, so that one goes
        // without a cookie.
        if (!token.empty()) head += "Cookie: lv_session=" + token + "\r\n";
        // Each extra header must end with its own line break.
        head += extraHeaders;
        if (method == "POST") {
            head +=
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        }
        c.send(head + "\r\n" + body);
        auto res = c.receive();
        if (!res) throw std::runtime_error("no answer to " + target);
        return *res;
    }
    std::string page(const std::string& target) {
        auto res = send("GET", target);
        EXPECT_EQ(res.status, 200) << target;
        return res.body;
    }
    // `fields` must already be form-encoded, as it is appended unchanged.
    RawResponse post(const std::string& path, const std::string& fields) {
        return send("POST", path, "_csrf=" + csrf + "&" + fields);
    }

    LibraryStore& store() { return *library.store; }
    // The session's flash, taken as the next page would.
    std::optional<Flash> flash() {
        std::optional<Flash> taken;
        // Taking the flash clears it, so a second call finds none until another is set.
        app.sessions.update(token, [&](Session& s) { taken = std::exchange(s.flash, std::nullopt); });
        return taken;
    }

    // Members are destroyed in reverse order: the server goes before the app, library and
    // configuration it relies on.
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    AppState app{library.store};
    std::optional<RunningServer> server;
    std::string token;
    std::string csrf;
};

}  // namespace vvtest
