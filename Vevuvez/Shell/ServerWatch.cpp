// The library-change watch: every few seconds it notices what another connection changed (this
// computer's own web server writing to the library file, or other computers writing through the
// server) and reloads what the screens show.

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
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
    ui::runInBackground<std::optional<int64_t>>(
        [url]() -> std::optional<int64_t> {
            try {
                return HTTPRemoteBackend(url).info().revision;
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        [weak, watched](std::optional<int64_t> revision) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            m.isWatchingServer = false;
            // A failed check shows nothing: the screens' own calls report their failures.
            if (!revision || *revision == m.lastServerRevision) return;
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
            m.applyLanguageSetting();
            m.applySchoolColour();
            m.kiosk->reload();
            m.reloadEveryList();
            m.reloadStaff();
            m.refreshReminders();
        });
}

}  // namespace vevuvez::desktop
