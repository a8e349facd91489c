#pragma once

// The client of the challenge service: one request per action, each reply read into the
// challenge records, every failure a ChallengeError whose text staff can read. It keeps nothing
// between calls.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Net/HTTPClient.hpp"
#include "VevuvezKit/Reading/Challenge.hpp"

namespace vevuvez {

// Where the service is. No address is built in: the deployment names it.
struct ChallengeConfig {
    static constexpr const char* variable = "VEVUVEZ_CHALLENGES_URL";
    // The variable's value, read once per process and used as it is, even when empty; "" without it.
    static const std::string& endpoint();
    // The service's public page, "/challenges/" on the endpoint's host; "" without an endpoint.
    static std::string website(std::string_view endpoint = ChallengeConfig::endpoint());
};

class ChallengeServer {
public:
    static constexpr double timeoutSeconds = 30;

    // Sends one request; throws HTTPError when no answer comes, or a ChallengeError of its own.
    using Transport = std::function<HTTPResponse(const HTTPRequest&)>;

    // Without a transport, the library's HTTP client.
    explicit ChallengeServer(std::string endpoint, Transport transport = {});

    // https anywhere; http only to this computer (localhost, 127.0.0.1, ::1).
    static bool isAcceptable(std::string_view address);

    std::vector<Challenge> challenges() const;
    ChallengeAccount registerSchool(const std::string& name, const std::string& country, bool listed) const;
    ChallengeStanding submit(const ChallengeAccount& account, int64_t challengeID, const ChallengeTotals& totals,
                             const std::string& name, bool listed) const;
    std::vector<ChallengeRow> board(int64_t challengeID, int64_t limit, const std::string& school = "") const;
    void leave(const ChallengeAccount& account, int64_t challengeID) const;
    void deleteSchool(const ChallengeAccount& account) const;

    // The reply object of one action: a GET with the query, or with body members a JSON POST.
    Json send(std::string_view action, const std::map<std::string, std::string>& query,
              const std::optional<Json>& body) const;

    const std::string& endpoint() const { return endpoint_; }

private:
    std::string endpoint_;
    Transport transport_;
};

}  // namespace vevuvez
