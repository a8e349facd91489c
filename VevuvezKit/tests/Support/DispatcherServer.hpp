/*
 * Runs library calls sent over HTTP against a real LibraryStore, so that a remote client can be
 * tested with its sign-in. A login checks the store and hands out a random token; calls send it
 * back as a bearer header, which answer() turns into the staff member passed to
 * LibraryAPI::handle(). Requests arrive on the LoopbackServer's thread, and answer() holds lock_
 * from start to end, so the store, tokens and revision change together.
 */
#pragma once

// A small library server for tests on 127.0.0.1: the four JSON API endpoints over the dispatcher,
// with bearer tokens and a revision counter, as a library server answers them. It stands in for
// the web server, which runs the same suites against its own routes.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Security/Hashes.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/LoopbackServer.hpp"

namespace vevuvez::testing {

class DispatcherServer {
public:
    explicit DispatcherServer(std::shared_ptr<LibraryStore> store)
        : store_(std::move(store)), server_([this](const vvtest::ReceivedRequest& r) { return answer(r); }) {}

    // The base address, without a trailing "/".
    std::string url() const { return server_.url(""); }
    // Counts only the calls that reported a change. The info endpoint adds the store's own data
    // version, so the two numbers can differ.
    int64_t revision() {
        std::lock_guard g(lock_);
        return revision_;
    }

private:
    // Used for errors too, so they also carry no-store. The extra header needs its own line end,
    // because Reply::status() puts it straight before the blank line.
    static vvtest::Reply json(int status, const std::string& body) {
        return vvtest::Reply::status(status, body, "application/json; charset=utf-8", "Cache-Control: no-store\r\n");
    }
    static vvtest::Reply error(int status, const std::string& message,
                               const std::optional<LibraryError>& library = std::nullopt) {
        return json(status, LibraryAPI::errorBody(message, library));
    }
    // Turns "a%20b" into "a b". A "%" with fewer than two characters after it is copied as it
    // stands, and "+" isn't treated as a space.
    static std::string percentDecoded(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    vvtest::Reply answer(const vvtest::ReceivedRequest& r) {
        std::lock_guard g(lock_);
        LibraryStore& store = *store_;
        const std::string callPrefix = "/api/v1/call/";
        // Needs no token, so a client can learn the versions and whether logins are enabled before
        // signing in.
        if (r.method == "GET" && r.target == "/api/v1/info") {
            // The revision is a sum, so a change in either part shows: 2 changing calls and a data
            // version of 5 give 7.
            ServerInfo info{.apiVersion = RemoteAPIVersion::current,
                            .schemaVersion = LibraryStore::schemaVersion,
                            .loginsEnabled = store.loginsEnabled(),
                            .schoolName = store.settings().schoolName,
                            .revision = revision_ + store.dataVersion()};
            return json(200, info.toJson().dump());
        }
        if (r.method == "POST" && r.target == "/api/v1/login") {
            LibraryAPI::Login login;
            // One catch covers both a body that isn't JSON and JSON that doesn't make a login;
            // either gives 400.
            try {
                login = LibraryAPI::Login::fromJson(Json::parse(r.body));
            } catch (const std::exception&) {
                return error(400, "Send a user name and password.");
            }
            if (!store.loginsEnabled())
                return error(403,
                             "Turn on staff logins (Settings › Staff, create an administrator) before connecting "
                             "other apps.");
            try {
                StaffMember member = store.signIn(login.username, login.password);
                // 32 random bytes make a token of 64 hex digits. It is kept with the member as
                // signed in and stays valid until logout, with no expiry.
                std::string token = hexString(randomBytes(32));
                tokens_[token] = member;
                return json(200, LibraryAPI::LoginReply{.token = token, .staff = member}.toJson().dump());
            } catch (const LibraryError& e) {
                return error(401, e.description(), e);
            }
        }
        if (r.method == "POST" && r.target == "/api/v1/logout") {
            // Erasing an unknown or missing token does nothing, so a repeated logout still answers
            // 200.
            tokens_.erase(bearer(r));
            return json(200, "{}");
        }
        if (r.method == "POST" && r.target.starts_with(callPrefix)) {
            // Checked for each call and ahead of the token, so tokens handed out earlier get 403
            // while logins are disabled.
            if (!store.loginsEnabled()) return error(403, "Turn on staff logins before connecting other apps.");
            auto token = tokens_.find(bearer(r));
            if (token == tokens_.end()) return error(401, "Sign in first.");
            // Decoded only after the prefix has matched, so an escaped "/" in the name can't alter
            // the routing.
            std::string name = percentDecoded(r.target.substr(callPrefix.size()));
            LibraryAPI::Reply reply = LibraryAPI::handle(name, r.body, store, token->second);
            // Reads leave the revision alone, so a client comparing revisions doesn't reload for
            // them.
            if (reply.changed) ++revision_;
            return json(reply.status, reply.body);
        }
        return vvtest::Reply::status(404, "");
    }

    // Gives the text after "Bearer ", or an empty string for a missing header or another scheme.
    // An empty string matches no token, as those are never empty.
    static std::string bearer(const vvtest::ReceivedRequest& r) {
        std::string header = r.header("Authorization");
        if (!header.starts_with("Bearer ")) return "";
        return header.substr(7);
    }

    std::shared_ptr<LibraryStore> store_;
    std::mutex lock_;  // the store lock, and the tokens' and revision's
    std::map<std::string, StaffMember> tokens_;
    int64_t revision_ = 0;
    vvtest::LoopbackServer server_;  // last: it answers only once the rest is ready
};

}  // namespace vevuvez::testing
