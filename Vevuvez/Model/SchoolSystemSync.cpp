// The school-system sync the background loop runs for a library here.

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Records/SettingsChoices.hpp"
#include "VevuvezKit/Roster/SchoolSync.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

// The quiet counterpart of sync(): each check that fails returns without a message, and the status
// line changes only when an outcome arrives. It works through a writer of its own in the
// background.
void SchoolSystemModel::syncIfDue() {
    if (!app || !app->store || app->store->isRemote() || isBusy.peek()) return;
    // Without the source's details (its credential among them) there is nothing to attempt.
    if (!canSync()) return;
    const LibrarySettings settings = app->settings.peek();
    const Date at = app->now();
    std::shared_ptr<LibraryStore> own;
    try {
        const std::string source =
            fromRawValue<StudentSourceKind>(settings.studentSyncSource) ? settings.studentSyncSource : "";
        // A plan still waiting for review and the time of the last attempt both go into the
        // decision, besides the last sync.
        if (!schoolSyncDue(settings, app->store->lastSync(source), plan.peek().has_value(), lastAttempt, at)) return;
        own = app->store->openWriter();
    } catch (const std::exception&) {
        return;  // asked again at the next pass
    }
    if (!own) return;
    isBusy = true;
    // Set only once a writer is open. The earlier returns leave it alone, so they don't count as
    // attempts.
    lastAttempt = at;
    // An empty token is passed on as no token at all.
    const std::optional<std::string> secret =
        token.peek().empty() ? std::nullopt : std::optional<std::string>(token.peek());
    const std::optional<StaffMember> by = app->currentStaff.peek();
    std::weak_ptr<SchoolSystemModel*> weak = self_;
    ui::runInBackground<SchoolSyncOutcome>(
        [own, settings, secret, by, transport = transport] {
            return syncStudentsFromSource([&](const std::function<void(LibraryStore&)>& work) { work(*own); }, settings,
                                          secret, transport, false, by);
        },
        [weak](SchoolSyncOutcome outcome) {
            auto model = weak.lock();
            if (!model) return;
            SchoolSystemModel& m = **model;
            m.isBusy = false;
            m.status = outcome.status;
            m.statusIsError = outcome.isError;
            // A newly waiting plan replaces the old one, and an applied sync with none waiting
            // clears it. After any other outcome the plan under review stays.
            if (outcome.waiting || outcome.applied) m.plan = outcome.waiting;
            if (outcome.applied && m.app) m.app->reloadStudents();
        });
}

}  // namespace vevuvez::desktop
