#pragma once

// The desktop's answers to the challenge work's questions, from the open library. The work runs
// on a worker; for a library here each store call is handed to the interface thread and waited for
// there, so it never lands inside a transaction the screens have open; over a server there is none
// to land in, and the worker asks a store of its own, so no call waits on the window.

#include <functional>
#include <memory>
#include <thread>

#include "VevuvezKit/Reading/ChallengeService.hpp"

namespace vevuvez::desktop {

class DesktopChallengeData final : public ChallengeData {
public:
    // How long a worker waits for the interface thread before giving up with an error.
    static constexpr double longestWaitSeconds = 120;

    // Made on the interface thread, whose calls then go straight to the store.
    explicit DesktopChallengeData(std::shared_ptr<LibraryStore> store)
        : store_(std::move(store)), interfaceThread_(std::this_thread::get_id()) {}
    // Over a server: the calls go from the worker to a store of their own, opened there at the first,
    // so none waits on the interface thread.
    explicit DesktopChallengeData(std::function<std::shared_ptr<LibraryStore>()> openOwn)
        : openOwn_(std::move(openOwn)), interfaceThread_(std::this_thread::get_id()) {}
    LibrarySettings settings() override;
    std::optional<ChallengeAccount> challengeAccount() override;
    void saveChallengeAccount(const std::optional<ChallengeAccount>& account) override;
    std::set<int64_t> joinedChallenges() override;
    void setChallengeJoined(int64_t id, bool joined) override;
    ChallengeTotals challengeTotals(Date from, Date to) override;

private:
    template <class R>
    R onInterfaceThread(std::function<R(LibraryStore&)> call) const;

    std::shared_ptr<LibraryStore> store_;
    std::function<std::shared_ptr<LibraryStore>()> openOwn_;
    mutable std::shared_ptr<LibraryStore> own_;
    std::thread::id interfaceThread_;
};

}  // namespace vevuvez::desktop
