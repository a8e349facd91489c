// What the settings window asks of the model beyond the library's settings: opening it, and the
// per-computer choices its General pane keeps.

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/Files/AtomicFile.hpp"

namespace vevuvez::desktop {

void AppModel::setAutoSaveEdits(bool on) {
    environment_.preferences->set("LVAutoSaveEdits", on);
    autoSaveEdits = on;
}

void AppModel::setOfflineKeepCopy(bool on) {
    const std::filesystem::path marker = environment_.dataFolder / "offline-enabled";
    if (on) {
        // Only a library on a server has anything to copy.
        if (!store || !store->isRemote()) return;
        (void)platform::writeFileAtomically(marker, {});
        offlineKeepCopy = true;
    } else {
        std::error_code ignored;
        std::filesystem::remove(marker, ignored);
        offlineKeepCopy = false;
    }
}

}  // namespace vevuvez::desktop
