#pragma once

// The reading-challenge settings pages: taking part, joining and leaving challenges with other
// schools and their standings, and keeping the server's copy of them fresh.

#include <optional>
#include <string>

#include "VevuvezKit/Reading/ChallengeService.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The challenge work's view of the server's store: each answer under the store lock, taken and let
// go within the call, so the service's requests run with no lock held.
class WebChallengeData : public ChallengeData {
public:
    explicit WebChallengeData(AppState& app) : app(app) {}
    LibrarySettings settings() override;
    std::optional<ChallengeAccount> challengeAccount() override;
    void saveChallengeAccount(const std::optional<ChallengeAccount>& account) override;
    std::set<int64_t> joinedChallenges() override;
    void setChallengeJoined(int64_t id, bool joined) override;
    ChallengeTotals challengeTotals(Date from, Date to) override;

    AppState& app;
};

// One refresh, reporting the school's totals; skipped while another runs. Never throws: a failure
// is kept as the error text, the earlier overview staying.
void refreshChallenges(AppState& app);
// The housekeeping step: a refresh while challenges are on and one is joined, when there is no
// overview yet or the last refresh is 21,600 seconds old.
void refreshChallengesIfDue(AppState& app, Date now = Date::now());
// Stores a refresh's outcome and ends the busy time.
void finishChallengeRefresh(AppState& app, const std::optional<ChallengeOverview>& overview, const std::string& error);

// What switching challenges off does on every road (the page, setSettings): removes the school at
// the service and forgets its account and joins, with no lock held while it asks. The service's
// failure as text (the account then kept), else none.
std::optional<std::string> leaveChallengeService(AppState& app);
// Whether the service lists the challenge; throws the service's failure.
bool challengeListed(int64_t challengeID);

// "12" for a whole number, else two decimals: "12.50".
std::string challengeNumberText(double number);
std::string challengesPage(const Req& req, const LibrarySettings& settings, const std::string& error,
                           const std::optional<ChallengeOverview>& overview, Date now = Date::now());

void registerChallengeRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
