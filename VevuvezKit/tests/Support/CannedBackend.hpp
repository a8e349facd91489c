#pragma once

// A RemoteBackend for tests: answers each call name with a canned reply body (or throws a canned
// failure) and records every call it was sent, so a test can check both roads of an operation.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"

namespace vevuvez::testing {

class CannedBackend : public RemoteBackend {
public:
    struct Call {
        std::string name;
        Json body;  // the parsed request body
    };

    // Replies by call name; a call without one answers as a server without that call does.
    std::map<std::string, std::string> replies;
    // Failures by call name, thrown instead of a reply.
    std::map<std::string, RemoteFailure> failures;
    ServerInfo serverInfo{.apiVersion = 1, .schemaVersion = 18, .schoolName = "Hill School", .revision = 1};
    std::optional<RemoteFailure> infoFailure;

    // Answers sign-ins; without one every sign-in is refused as a wrong password.
    std::function<StaffMember(const std::string& username, const std::string& password)> onLogin;

    std::vector<Call> calls;
    int infoCalls = 0;
    std::vector<std::string> logins;  // the user names signed in with
    int logouts = 0;

    void reply(const std::string& name, const Json& result) { replies[name] = Json{{"result", result}}.dump(); }

    std::string call(std::string_view name, const std::string& body) override {
        calls.push_back({std::string(name), Json::parse(body)});
        if (auto f = failures.find(std::string(name)); f != failures.end()) throw f->second;
        if (auto r = replies.find(std::string(name)); r != replies.end()) return r->second;
        return Json{{"error", {{"message", "There is no call named “" + std::string(name) + "”."}}}}.dump();
    }
    ServerInfo info() override {
        ++infoCalls;
        if (infoFailure) throw *infoFailure;
        return serverInfo;
    }
    StaffMember login(const std::string& username, const std::string& password) override {
        logins.push_back(username);
        if (onLogin) return onLogin(username, password);
        throw LibraryError::invalidLogin("That user name or password isn't right.");
    }
    void logout() noexcept override { ++logouts; }

    std::vector<std::string> callNames() const {
        std::vector<std::string> names;
        for (const auto& c : calls) names.push_back(c.name);
        return names;
    }
};

}  // namespace vevuvez::testing
