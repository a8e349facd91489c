/*
 * Stands in for the network and the clock, so a client can be tested without a server and without
 * real waiting. transport() and sleep() return callables that hold a pointer to this object, so
 * they share its requests, waits and replies, and the object must outlive them and not move.
 * Script the answers with then() or route before the call, and read requests and waits after it.
 */
#pragma once

// A scripted roster service for the clients' unit tests: answers from a queue (the last one
// repeats) or from a function, and keeps every request and every wait.

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "VevuvezKit/Roster/RosterExchange.hpp"
#include "VevuvezKit/Roster/StudentSource.hpp"

namespace vevuvez {
// GoogleTest finds PrintTo by argument-dependent lookup, so it sits in vevuvez rather than in
// vevuvez::testing.
inline void PrintTo(const SyncedStudent& s, std::ostream* os) {
    *os << "{" << s.externalID << ", " << s.admissionNumber << ", " << s.firstName << ", " << s.lastName << ", "
        << s.yearGroup << ", " << s.form << ", " << s.email << ", " << (s.isLeaver ? "leaver" : "current") << "}";
}
}  // namespace vevuvez

namespace vevuvez::testing {

struct FakeService {
    std::vector<HTTPRequest> requests;
    std::vector<double> waits;
    std::deque<HTTPResponse> queue;
    std::function<HTTPResponse(const HTTPRequest&)> route;

    static HTTPResponse reply(long status, std::string body = "",
                              std::vector<std::pair<std::string, std::string>> headers = {}) {
        HTTPResponse r;
        r.status = status;
        r.body = std::move(body);
        r.headers = std::move(headers);
        return r;
    }
    FakeService& then(long status, std::string body = "",
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
        queue.push_back(reply(status, std::move(body), std::move(headers)));
        return *this;
    }

    roster::Transport transport() {
        return [this](const HTTPRequest& request) {
            // Recorded before an answer is chosen, so a request whose route throws is still
            // counted.
            requests.push_back(request);
            if (route) return route(request);
            // With 429 and then 200 queued, the first request pops the 429 and the 200 stays to
            // answer the rest.
            if (queue.size() > 1) {
                HTTPResponse r = queue.front();
                queue.pop_front();
                return r;
            }
            // A queue that was never filled answers 200 with an empty JSON object.
            return queue.empty() ? reply(200, "{}") : queue.front();
        };
    }
    roster::Sleep sleep() {
        return [this](double seconds) { waits.push_back(seconds); };
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& r : requests) out.push_back(r.url);
        return out;
    }
    static std::string header(const HTTPRequest& r, const std::string& name) {
        for (const auto& [k, v] : r.headers)
            if (k == name) return v;
        return "<none>";
    }
};

}  // namespace vevuvez::testing
