// The model's side of the challenge service: one exchange at a time on a worker, its outcome
// handed back to the model on the interface thread.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/OwnStore.hpp"
#include "Vevuvez/Reading/DesktopChallengeData.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Reading/ChallengeServer.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// What the worker brings back: an overview on success, otherwise no overview and the error's text
// in `failure`.
struct ChallengeOutcome {
    std::optional<ChallengeOverview> overview;
    std::string failure;
};

}  // namespace

void AppModel::deleteReadingGoal(int64_t id) {
    changeReadingSettings([id](LibraryStore& on) { on.deleteReadingGoal(id); });
}

// Like the two functions below, this only builds the operation; nothing reaches the service until
// runChallengeTask runs it on the worker. `at` is fixed now, on the caller's side.
AppModel::ChallengeOperation AppModel::challengeRefresh(bool submit, Date at) {
    return [submit, at](ChallengeService& service) { return service.refresh(submit, at); };
}

AppModel::ChallengeOperation AppModel::challengeJoin(int64_t challengeID, Date at) {
    return [challengeID, at](ChallengeService& service) {
        // Joining comes first so that the refresh after it, which also submits, returns an
        // overview that reflects it. If joining throws, the refresh is skipped.
        service.join(challengeID);
        return service.refresh(true, at);
    };
}

AppModel::ChallengeOperation AppModel::challengeLeave(int64_t challengeID, Date at) {
    return [challengeID, at](ChallengeService& service) {
        service.leave(challengeID);
        // Refreshes without submitting, unlike joining.
        return service.refresh(false, at);
    };
}

namespace {

// Over a server the work asks a store of its own from the worker; here, the interface thread's.
std::shared_ptr<DesktopChallengeData> challengeData(const std::shared_ptr<LibraryStore>& store) {
    if (store->isRemote())
        if (auto open = ownStoreOpener(store)) return std::make_shared<DesktopChallengeData>(std::move(open));
    return std::make_shared<DesktopChallengeData>(store);
}

}  // namespace

// Runs one operation and delivers its overview to `completion`, or to setChallengeOverview when
// that is empty. Without a store, or while another exchange is busy, the request is dropped, not
// queued, and `completion` isn't called.
void AppModel::runChallengeTask(ChallengeOperation operation, std::function<void(ChallengeOverview)> completion) {
    if (!store) return;
    if (challengeBusy.peek()) return;
    challengeBusy = true;
    // Clears the last problem as the new attempt starts, so an old message doesn't stay beside a
    // later success.
    challengeProblem = std::string();
    lastChallengeSync = now();
    std::shared_ptr<DesktopChallengeData> data = challengeData(store);
    // The model may be gone when the worker finishes; the lock then fails and the result is
    // discarded.
    std::weak_ptr<AppModel*> weak = self_;
    ui::runInBackground<ChallengeOutcome>(
        [data, server = challengeServer(), operation = std::move(operation)] {
            // Exceptions are turned into text here, on the worker, and travel back as an ordinary
            // result.
            try {
                ChallengeService service(*data, server);
                return ChallengeOutcome{operation(service), {}};
            } catch (const std::exception& error) {
                return ChallengeOutcome{std::nullopt, describe(error)};
            }
        },
        [weak, completion = std::move(completion)](ChallengeOutcome outcome) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            // Cleared before the result is delivered, so a completion may start the next exchange
            // itself.
            m.challengeBusy = false;
            if (!outcome.overview) {
                m.challengeProblem = outcome.failure;
            } else if (completion) {
                completion(std::move(*outcome.overview));
            } else {
                m.setChallengeOverview(std::move(*outcome.overview));
            }
        });
}

void AppModel::setChallengeOverview(ChallengeOverview overview) { challengeOverview = std::move(overview); }

// Switches challenges on or off and tells the service. The setting is read before and after the
// change, because what counts is whether it really changed, not what was asked for.
void AppModel::setChallengesEnabled(bool on) {
    const bool wasOn = settings.peek().challengesOn;
    setChallengesOn(on);
    const bool nowOn = settings.peek().challengesOn;
    if (on) {
        // Switching on fetches the overview without submitting, and only for an administrator.
        if (nowOn && isAdministrator()) runChallengeTask(challengeRefresh(false, now()), {});
        return;
    }
    // A refused switch-off keeps the school at the service as the setting still says.
    if (!wasOn || nowOn || !store) return;
    challengeOverview = std::nullopt;
    // While this is set, runChallengeTask returns at once, so no refresh starts beside the
    // deletion.
    challengeBusy = true;
    std::shared_ptr<DesktopChallengeData> data = challengeData(store);
    std::weak_ptr<AppModel*> weak = self_;
    ui::runInBackground<std::string>(
        [data, server = challengeServer()] {
            try {
                // Deletes the school at the service. A failure doesn't turn the setting back on;
                // the message says that challenges are off but the server wasn't told.
                ChallengeService(*data, server).deleteSchool();
                return std::string();
            } catch (const std::exception& error) {
                return describe(error);
            }
        },
        [weak](std::string failure) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            m.challengeBusy = false;
            m.challengeProblem =
                failure.empty() ? std::string()
                                : tr("Challenges are off, but the challenge server could not be told: %@", {failure});
        });
}

// Fetches without submitting, whereas updateChallengesNow submits as well. Both do nothing when
// challenges are off or the user isn't an administrator.
void AppModel::refreshChallenges() {
    if (settings.peek().challengesOn && isAdministrator()) runChallengeTask(challengeRefresh(false, now()), {});
}

void AppModel::updateChallengesNow() {
    if (settings.peek().challengesOn && isAdministrator()) runChallengeTask(challengeRefresh(true, now()), {});
}

void AppModel::setChallengesListedAndSend(bool on) {
    // The setting is changed before the exchange is started, so the submission follows the new
    // choice. If an exchange is already busy, the setting still changes but nothing is sent by
    // this call.
    setChallengesListed(on);
    if (settings.peek().challengesOn && isAdministrator()) runChallengeTask(challengeRefresh(true, now()), {});
}

// Joining and leaving don't check the setting or the administrator role here; only
// runChallengeTask's own conditions apply.
void AppModel::joinChallenge(int64_t challengeID) { runChallengeTask(challengeJoin(challengeID, now()), {}); }

void AppModel::leaveChallenge(int64_t challengeID) { runChallengeTask(challengeLeave(challengeID, now()), {}); }

}  // namespace vevuvez::desktop
