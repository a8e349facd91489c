// The library-change watch: every few seconds it notices what another connection changed (this
// computer's own web server writing to the library file, or other computers writing through the
// server) and reloads what the screens show.

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

void AppModel::watchForChanges() {
    std::weak_ptr<AppModel*> weak = self_;
    ui::after(watchPause, [weak] {
        auto model = weak.lock();
        if (!model) return;
        (*model)->watchTick();
        (*model)->watchForChanges();
    });
}

void AppModel::watchTick() {
    if (!store) return;
    if (!store->isRemote()) {
        // Only this computer's own web server writes to the file beside the desktop.
        if (shareStatus.peek().state.kind() != web::EmbeddedServerStatus::State::Case::running) return;
        const int64_t version = store->dataVersion();
        if (version == shareDataVersion) return;
        shareDataVersion = version;
        if (!currentStaff.peek() && store->loginsEnabled()) return;
        settings = store->settings();
        reloadEveryList();
        reloadStaff();
        // Unlike the other lists, a reminder read that fails is said, and nothing after it runs.
        try {
            pendingReminders = store->pendingReminders(now());
            reminderHistory = store->reminderHistory(reminderHistoryShown);
        } catch (const std::exception& error) {
            showError(error);
        }
        return;
    }
    if (isWatchingServer || !serverBackend) return;
    isWatchingServer = true;
    // A backend of the check's own, so the worker never shares the one this thread uses.
    const std::string url = serverBackend->baseURL();
    std::shared_ptr<LibraryStore> watched = store;
    std::weak_ptr<AppModel*> weak = self_;
    struct Check {
        std::optional<int64_t> revision;
        bool unreachable = false;
    };
    ui::runInBackground<Check>(
        [url]() -> Check {
            try {
                return {HTTPRemoteBackend(url).info().revision};
            } catch (const RemoteFailure& failure) {
                return {std::nullopt, failure.kind() == RemoteFailure::Kind::unreachable};
            } catch (const std::exception&) {
                return {};
            }
        },
        [weak, watched](Check check) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            m.isWatchingServer = false;
            const std::optional<int64_t>& revision = check.revision;
            // The offline desk: the copy while the server can't be reached, the queue once it answers.
            if (m.offlineKeepCopy.peek() && m.offlineDesk->hasCopy() && check.unreachable && m.store == watched)
                m.turnToOfflineCopy();
            if (revision && m.store == watched && !m.needsSignIn() &&
                (m.offlineDesk->waitingCount() > 0 || m.isOffline.peek()))
                m.sendOfflineQueue(m.store);
            // A failed check shows nothing: the screens' own calls report their failures.
            if (!revision) return;
            // The server that stopped answering under this library is back.
            if (m.connectionProblem.peek() && m.store == watched) {
                m.lastServerRevision = *revision;
                m.serverAnswersAgain();
                return;
            }
            if (*revision == m.lastServerRevision) return;
            // The library was changed meanwhile: the answer is about another one.
            if (m.store != watched) return;
            m.lastServerRevision = *revision;
            if (!m.currentStaff.peek()) return;
            try {
                m.store->refreshRemoteCache();
            } catch (const std::exception&) {
                return;
            }
            m.settings = m.store->settings();
            m.logoData = m.store->schoolLogo();
            m.kiosk->logoData = m.logoData.peek();
            m.applyLanguageSetting();
            m.applySchoolColour();
            m.kiosk->refresh();
            m.reloadEveryList();
            m.reloadStaff();
            m.refreshReminders();
            m.refreshOfflineCopy();
        });
}

}  // namespace vevuvez::desktop
