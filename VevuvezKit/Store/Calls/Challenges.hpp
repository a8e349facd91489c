#pragma once

// The reading challenges' calls: the school's account at the challenge service, the challenges
// it joined and its reading totals.

#include <set>
#include <vector>

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

// The account carries the school's secret, so only administrators read it.
inline const auto challengeAccount =
    describe<std::optional<ChallengeAccount>>("challengeAccount", readsLibrary.needing(Permission::manageSettings))
        .servedBy(&LibraryStore::challengeAccount);
inline const auto saveChallengeAccount =
    describe<EmptyResult>("saveChallengeAccount", changesLibrary.needing(Permission::manageSettings),
                          optionalArg<ChallengeAccount>("account"))
        .servedBy(&LibraryStore::saveChallengeAccount);
// Sent as a list in ascending order, so equal sets give equal replies.
inline const auto joinedChallenges =
    describe<std::vector<int64_t>>("joinedChallenges", readsLibrary).servedBy([](LibraryStore& store) {
        std::set<int64_t> joined = store.joinedChallenges();
        return std::vector<int64_t>(joined.begin(), joined.end());
    });
inline const auto setChallengeJoined =
    describe<EmptyResult>("setChallengeJoined", changesLibrary.needing(Permission::manageSettings), arg<int64_t>("id"),
                          arg<bool>("joined"))
        .servedBy(&LibraryStore::setChallengeJoined);
inline const auto challengeTotals =
    describe<ChallengeTotals>("challengeTotals", readsLibrary, arg<Date>("from"), arg<Date>("to"))
        .servedBy(&LibraryStore::challengeTotals);

// Every call of this area, for the call table.
inline const auto challenges =
    std::tie(challengeAccount, saveChallengeAccount, joinedChallenges, setChallengeJoined, challengeTotals);

}  // namespace vevuvez::calls
