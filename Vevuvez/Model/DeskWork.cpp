// The desk's scans over a server: one job at a time on a worker, in the order the scans came,
// each applied on the interface thread before the next starts, so the fields keep taking
// keystrokes while the server answers (or, at worst, times out).

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

// A backend and store of the desk's own, so the worker never shares the ones this thread uses;
// the store starts from what the library's store knows of the server, asking it nothing.
struct AppModel::DeskConnection {
    std::weak_ptr<LibraryStore> forStore;
    std::shared_ptr<HTTPRemoteBackend> backend;
    std::shared_ptr<LibraryStore> store;
};

bool AppModel::deskWorksInBackground() const { return store && store->isRemote() && serverBackend; }

void AppModel::runAtDesk(DeskStart start) {
    if (!store) return;
    if (!deskWorksInBackground()) {
        if (std::optional<DeskWork> work = start())
            if (DeskApply apply = (*work)(*store)) apply();
        return;
    }
    deskJobs.push_back(std::move(start));
    startDeskWork();
}

void AppModel::startDeskWork() {
    while (!deskJobRunning && !deskJobs.empty()) {
        if (!deskWorksInBackground()) {
            deskJobs.clear();
            return;
        }
        // Scans wait while the server can't be reached or nobody is signed in to it.
        if (connectionProblem.peek() || needsSignIn()) return;
        DeskStart start = std::move(deskJobs.front());
        deskJobs.pop_front();
        std::optional<DeskWork> work = start();
        if (!work) continue;
        if (!deskConnection || deskConnection->forStore.lock() != store) {
            deskConnection = std::make_shared<DeskConnection>();
            deskConnection->forStore = store;
            deskConnection->backend = std::make_shared<HTTPRemoteBackend>(serverBackend->baseURL());
            deskConnection->store = std::make_shared<LibraryStore>(deskConnection->backend, store->remoteCache());
        }
        deskConnection->backend->setToken(serverBackend->token());
        deskConnection->backend->setTimeout(serverBackend->timeout());
        deskJobRunning = true;
        std::shared_ptr<DeskConnection> connection = deskConnection;
        std::shared_ptr<LibraryStore> watched = store;
        std::weak_ptr<AppModel*> weak = self_;
        ui::runInBackground<DeskApply>(
            [connection, work = std::move(*work)]() -> DeskApply { return work(*connection->store); },
            [weak, watched](DeskApply apply) {
                auto model = weak.lock();
                if (!model) return;
                AppModel& m = **model;
                m.deskJobRunning = false;
                // A job for a library no longer in use is dropped.
                if (m.store == watched && apply) apply();
                m.startDeskWork();
            });
    }
}

}  // namespace vevuvez::desktop
