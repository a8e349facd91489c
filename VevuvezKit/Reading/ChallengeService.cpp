/*
 * Runs the school's side of the reading challenges, passing calls between a local store and the
 * challenge server. StoreChallengeData only forwards to the library store, while ChallengeService
 * decides when to register, report totals and fetch boards. The stored account is the key to the
 * server calls made for a school, so joining gets one first, and leaving or deleting contacts the
 * server only when one exists. Server calls come before the matching store writes, so a server
 * call that throws leaves the local state as it was.
 */
#include "VevuvezKit/Reading/ChallengeService.hpp"

#include <unicode/locid.h>

#include <algorithm>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

LibrarySettings StoreChallengeData::settings() { return store_.settings(); }
std::optional<ChallengeAccount> StoreChallengeData::challengeAccount() { return store_.challengeAccount(); }
void StoreChallengeData::saveChallengeAccount(const std::optional<ChallengeAccount>& account) {
    store_.saveChallengeAccount(account);
}
std::set<int64_t> StoreChallengeData::joinedChallenges() { return store_.joinedChallenges(); }
void StoreChallengeData::setChallengeJoined(int64_t id, bool joined) { store_.setChallengeJoined(id, joined); }
ChallengeTotals StoreChallengeData::challengeTotals(Date from, Date to) { return store_.challengeTotals(from, to); }

// A stored account wins before the settings are looked at, so a later change of school name
// doesn't register the school again.
ChallengeAccount ChallengeService::ensureAccount(const LibrarySettings& settings) {
    if (auto account = store_.challengeAccount()) return *account;
    std::string name = text::trimmed(settings.schoolName);
    // A name of blanks alone counts as missing, and the throw comes before any request is made.
    if (name.empty()) throw ChallengeError(tr("Add your school's name in Settings before joining a challenge."));
    std::string country = icu::Locale::getDefault().getCountry();
    ChallengeAccount account = server_.registerSchool(name, country, settings.challengesListed);
    store_.saveChallengeAccount(account);
    return account;
}

ChallengeOverview ChallengeService::refresh(bool submit, Date now) {
    LibrarySettings settings = store_.settings();
    if (!settings.challengesOn) return ChallengeOverview{.updated = Date::now()};

    std::vector<Challenge> listed = server_.challenges();
    Calendar calendar = Calendar::current();
    // False sorts before true for the ended test, so ended challenges go last. The sort is stable:
    // challenges with equal start texts keep the server's order.
    std::stable_sort(listed.begin(), listed.end(), [&](const Challenge& a, const Challenge& b) {
        bool aEnded = a.hasEnded(now, calendar), bEnded = b.hasEnded(now, calendar);
        if (aEnded != bEnded) return !aEnded;
        return a.starts < b.starts;
    });

    std::set<int64_t> joined = store_.joinedChallenges();
    // Only a school that has joined something is registered here. With no joins a missing account
    // stays missing, so just looking at the challenges never creates a school.
    std::optional<ChallengeAccount> account =
        joined.empty() ? store_.challengeAccount() : std::optional(ensureAccount(settings));

    ChallengeOverview overview{.updated = now};
    for (const Challenge& challenge : listed) {
        ChallengeStatus status{.challenge = challenge, .joined = joined.contains(challenge.id)};
        // A joined challenge implies an account, because a non-empty joined set went through
        // ensureAccount. One that hasn't started is listed with no standing or board.
        if (status.joined && account && challenge.hasStarted(now, calendar)) {
            if (submit && challenge.isRunning(now, calendar)) {
                // The margin never reaches past the challenge's end: 10 seconds before the end,
                // totals run to the end and not 60 seconds on.
                Date to = std::min(now.adding(submitMargin), challenge.endDate(calendar));
                ChallengeTotals totals = store_.challengeTotals(challenge.startDate(calendar), to);
                status.mine =
                    server_.submit(*account, challenge.id, totals, settings.schoolName, settings.challengesListed);
                // Asked for after the submit, so the board can take in the totals just sent.
                status.top = server_.board(challenge.id, boardRows, account->schoolID);
            } else {
                status.top = server_.board(challenge.id, boardRows, account->schoolID);
                auto you =
                    std::find_if(status.top.begin(), status.top.end(), [](const ChallengeRow& r) { return r.you; });
                // Without a submit the standing comes from the school's own row on the board. When
                // no row is marked as the school's, mine stays unset.
                if (you != status.top.end())
                    status.mine = ChallengeStanding{
                        .rank = you->rank, .of = challenge.schools, .score = you->score, .completed = you->completed};
            }
        }
        overview.challenges.push_back(std::move(status));
    }
    return overview;
}

void ChallengeService::join(int64_t challengeID) {
    ensureAccount(store_.settings());
    store_.setChallengeJoined(challengeID, true);
}

void ChallengeService::leave(int64_t challengeID) {
    if (auto account = store_.challengeAccount()) server_.leave(*account, challengeID);
    store_.setChallengeJoined(challengeID, false);
}

void ChallengeService::deleteSchool() {
    if (auto account = store_.challengeAccount()) server_.deleteSchool(*account);
    store_.saveChallengeAccount(std::nullopt);
    // Marks left behind would make the next refresh register the school again through
    // ensureAccount. joinedChallenges returns its own set, so clearing marks doesn't disturb the
    // loop.
    for (int64_t id : store_.joinedChallenges()) store_.setChallengeJoined(id, false);
}

}  // namespace vevuvez
