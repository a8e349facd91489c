/*
 * Runs each challenge question against a LibraryStore and returns its answer as if the call were
 * direct. The public methods wrap one store call in a lambda and pass it to onInterfaceThread(),
 * which picks the store and the thread. The lambdas hold their arguments by value, because they
 * may run on another thread.
 */
#include "Vevuvez/Reading/DesktopChallengeData.hpp"

#include <chrono>
#include <future>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

// Three ways to the store: the worker's own store when openOwn_ is set, a direct call when already
// on the interface thread, and otherwise a posted call that is waited for.
template <class R>
R DesktopChallengeData::onInterfaceThread(std::function<R(LibraryStore&)> call) const {
    if (openOwn_) {
        // Opened once and kept. Nothing guards own_, so calls must come from one thread at a time.
        if (!own_) own_ = openOwn_();
        return call(*own_);
    }
    // Posting from the interface thread would have it wait for work that only it can run.
    if (std::this_thread::get_id() == interfaceThread_) return call(*store_);
    // Shared with the posted call, which may still run after the waiter has given up and needs
    // somewhere to put its answer.
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> answer = promise->get_future();
    ui::post([promise, call = std::move(call), store = store_] {
        try {
            // A promise of void takes no value, so the call and the answer are separate steps.
            if constexpr (std::is_void_v<R>) {
                call(*store);
                promise->set_value();
            } else {
                promise->set_value(call(*store));
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    // An interface that has stopped turning (the program closing) never answers.
    if (answer.wait_for(std::chrono::duration<double>(longestWaitSeconds)) != std::future_status::ready)
        throw ChallengeError(tr("The library didn't answer in time. Try again."));
    // Also rethrows here what the store threw on the interface thread.
    return answer.get();
}

LibrarySettings DesktopChallengeData::settings() {
    return onInterfaceThread<LibrarySettings>([](LibraryStore& store) { return store.settings(); });
}

std::optional<ChallengeAccount> DesktopChallengeData::challengeAccount() {
    return onInterfaceThread<std::optional<ChallengeAccount>>(
        [](LibraryStore& store) { return store.challengeAccount(); });
}

void DesktopChallengeData::saveChallengeAccount(const std::optional<ChallengeAccount>& account) {
    onInterfaceThread<void>([account](LibraryStore& store) { store.saveChallengeAccount(account); });
}

std::set<int64_t> DesktopChallengeData::joinedChallenges() {
    return onInterfaceThread<std::set<int64_t>>([](LibraryStore& store) { return store.joinedChallenges(); });
}

void DesktopChallengeData::setChallengeJoined(int64_t id, bool joined) {
    onInterfaceThread<void>([id, joined](LibraryStore& store) { store.setChallengeJoined(id, joined); });
}

ChallengeTotals DesktopChallengeData::challengeTotals(Date from, Date to) {
    return onInterfaceThread<ChallengeTotals>(
        [from, to](LibraryStore& store) { return store.challengeTotals(from, to); });
}

}  // namespace vevuvez::desktop
