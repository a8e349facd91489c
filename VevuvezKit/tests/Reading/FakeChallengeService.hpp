#pragma once

// A challenge service on 127.0.0.1 that speaks the service's protocol: a GET "list", a POST
// "register", then per challenge a POST "submit" and a GET "board", a POST "leave" and
// "delete_school", each answered from what the test set, and every request kept.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Reading/Challenge.hpp"
#include "VevuvezKit/tests/Support/LoopbackServer.hpp"

namespace vevuvez::testing {

// The text of the ChallengeError that `run` throws, or "(no error)".
inline std::string challengeFailure(const std::function<void()>& run) {
    try {
        run();
    } catch (const ChallengeError& e) {
        return e.text();
    }
    return "(no error)";
}

// A books challenge "Challenge <id>" with a goal of 12, one school of `schools` done.
inline Challenge challenge(int64_t id, const std::string& starts, const std::string& ends, int64_t schools = 8) {
    return {.id = id,
            .title = "Challenge " + std::to_string(id),
            .metric = "books",
            .goal = 12,
            .starts = starts,
            .ends = ends,
            .schools = schools,
            .completed = 1};
}

class FakeChallengeService {
public:
    struct Answer {
        int status = 200;
        std::string body;
    };

    FakeChallengeService() : server_([this](const vvtest::ReceivedRequest& r) { return answer(r); }) {}

    std::string endpoint() const { return server_.url("/challenges/api.php"); }
    int port() const { return server_.port(); }

    void setChallenges(const Json& challenges) { set("list", ok({{"challenges", challenges}})); }
    // The board of one challenge; the rows are sent as given.
    void setBoard(int64_t challengeID, const Json& rows) {
        std::lock_guard guard(lock_);
        boards_[challengeID] = ok({{"rows", rows}});
    }
    // Any action's answer, replacing the usual one.
    void set(const std::string& action, Answer answer) {
        std::lock_guard guard(lock_);
        answers_[action] = std::move(answer);
    }
    // Every answer waits this long first, so a test can act while a request is under way.
    void setDelay(std::chrono::milliseconds delay) { delay_ = delay; }
    // While on, every request is met by a closed connection and no answer, as a service that is down.
    void setHangingUp(bool on) { hangingUp_ = on; }
    // Back to the usual answers with nothing asked yet, for a service that outlives one test.
    void clear() {
        std::lock_guard guard(lock_);
        answers_.clear();
        boards_.clear();
        delay_ = std::chrono::milliseconds(0);
        hangingUp_ = false;
        server_.forget();
    }

    static Answer ok(Json members) {
        members["ok"] = true;
        return {200, members.dump()};
    }

    // What was asked, in order: the action, then " <challengeID>" for the actions that name one.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const auto& request : server_.requests()) {
            std::string action = queryValue(request.target, "action");
            std::string id = queryValue(request.target, "challengeID");
            Json body = Json::parse(request.body, nullptr, false);
            if (id.empty() && body.is_object() && body.contains("challengeID")) id = body["challengeID"].dump();
            out.push_back(id.empty() ? action : action + " " + id);
        }
        return out;
    }
    std::vector<vvtest::ReceivedRequest> requests() { return server_.requests(); }
    // The JSON body of the first request of that action.
    Json body(const std::string& action) {
        for (const auto& request : server_.requests())
            if (queryValue(request.target, "action") == action) return Json::parse(request.body, nullptr, false);
        return nullptr;
    }

    static std::string queryValue(const std::string& target, const std::string& name) {
        auto question = target.find('?');
        if (question == std::string::npos) return "";
        std::string query = target.substr(question + 1);
        size_t start = 0;
        while (start <= query.size()) {
            size_t end = query.find('&', start);
            std::string pair = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
            auto equals = pair.find('=');
            if (pair.substr(0, equals) == name) return equals == std::string::npos ? "" : pair.substr(equals + 1);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return "";
    }

private:
    vvtest::Reply answer(const vvtest::ReceivedRequest& request) {
        std::this_thread::sleep_for(delay_.load());
        if (hangingUp_) return {};
        std::string action = queryValue(request.target, "action");
        std::lock_guard guard(lock_);
        Answer given;
        if (auto set = answers_.find(action); set != answers_.end()) {
            given = set->second;
        } else if (action == "register") {
            given = ok({{"schoolID", "SCH-1"}, {"secret", "s3cret"}});
        } else if (action == "board") {
            auto board = boards_.find(std::stoll("0" + queryValue(request.target, "challengeID")));
            given = board == boards_.end() ? ok({{"rows", Json::array()}}) : board->second;
        } else if (action == "submit") {
            given = ok({{"standing", {{"rank", 2}, {"of", 9}, {"score", 1.5}, {"completed", false}}}});
        } else if (action == "leave" || action == "delete_school") {
            given = ok(Json::object());
        } else {
            given = {404, R"({"ok": false, "error": "No such action"})"};
        }
        return vvtest::Reply::status(given.status, given.body);
    }

    std::atomic<std::chrono::milliseconds> delay_{std::chrono::milliseconds(0)};
    std::atomic<bool> hangingUp_{false};
    std::mutex lock_;
    std::map<std::string, Answer> answers_;
    std::map<int64_t, Answer> boards_;
    vvtest::LoopbackServer server_;  // last: it stops before the answers it reads go
};

}  // namespace vevuvez::testing
