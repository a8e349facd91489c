// The model's side of the cover cache: which library the covers folder belongs to, and the
// redraws when covers arrive.

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

std::string AppModel::libraryIdentity() const {
    if (store && store->isRemote()) return "server:" + connectAddress.peek();
    return "local:" + environment_.libraryPath;
}

void AppModel::prepareCoversFolder() {
    if (!store) return;
    CoverCache::prepareCoversFolder(libraryIdentity(), store);
}

void AppModel::watchCoverArrivals() {
    std::weak_ptr<AppModel*> weak = self_;
    CoverCache::addArrivalListener([weak] {
        auto model = weak.lock();
        if (!model) return;
        AppModel& m = **model;
        m.coverRevision = m.coverRevision.peek() + 1;
        if (m.kiosk) m.kiosk->coverRevision = m.kiosk->coverRevision.peek() + 1;
    });
    if (kiosk) kiosk->cancelPendingCoverFetches = [] { CoverCache::cancelPendingFetches(); };
}

}  // namespace vevuvez::desktop
