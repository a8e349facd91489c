#pragma once

// The school's challenge work: registering when needed, the overview of every challenge with the
// school's standing and boards, reporting the totals of the challenges it joined, joining,
// leaving and deleting the school at the service.
//
// Each operation makes its requests and store calls strictly one after another and blocks until
// done; the desktop and the web server run one operation at a time, off their interface thread.

#include <cstdint>
#include <optional>
#include <set>

#include "VevuvezKit/Reading/Challenge.hpp"
#include "VevuvezKit/Reading/ChallengeServer.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

namespace vevuvez {

class LibraryStore;

// Where the challenge work reads the settings and keeps the school's challenge state. Each
// program's adapter runs the calls where its store may be used.
class ChallengeData {
public:
    virtual ~ChallengeData() = default;
    virtual LibrarySettings settings() = 0;
    virtual std::optional<ChallengeAccount> challengeAccount() = 0;
    virtual void saveChallengeAccount(const std::optional<ChallengeAccount>& account) = 0;
    virtual std::set<int64_t> joinedChallenges() = 0;
    virtual void setChallengeJoined(int64_t id, bool joined) = 0;
    virtual ChallengeTotals challengeTotals(Date from, Date to) = 0;
};

// A store's own challenge data, on the calling thread.
class StoreChallengeData : public ChallengeData {
public:
    explicit StoreChallengeData(LibraryStore& store) : store_(store) {}
    LibrarySettings settings() override;
    std::optional<ChallengeAccount> challengeAccount() override;
    void saveChallengeAccount(const std::optional<ChallengeAccount>& account) override;
    std::set<int64_t> joinedChallenges() override;
    void setChallengeJoined(int64_t id, bool joined) override;
    ChallengeTotals challengeTotals(Date from, Date to) override;

private:
    LibraryStore& store_;
};

class ChallengeService {
public:
    static constexpr int64_t boardRows = 10;
    // Totals are counted a little past the moment of the refresh, so a book given back just now counts.
    static constexpr double submitMargin = 60;

    ChallengeService(ChallengeData& store, ChallengeServer server) : store_(store), server_(std::move(server)) {}

    // Every challenge the service lists, the open ones first (then by their start text); with
    // `submit`, the totals of each running joined challenge are reported first. Nothing without
    // challenges switched on. The first failure ends the refresh with no overview.
    ChallengeOverview refresh(bool submit, Date now);
    // Registers the school first when it has no account; then marks the challenge joined.
    void join(int64_t challengeID);
    // Tells the service (when registered), then marks the challenge not joined.
    void leave(int64_t challengeID);
    // Removes the school at the service (when registered), forgets the account and every join.
    void deleteSchool();
    // The stored account, else a new registration under the school's name (trimmed), this
    // computer's region and the settings' listing choice.
    ChallengeAccount ensureAccount(const LibrarySettings& settings);

private:
    ChallengeData& store_;
    ChallengeServer server_;
};

}  // namespace vevuvez
