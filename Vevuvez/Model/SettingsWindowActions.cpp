// The per-computer choices of the settings window's General pane.

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/Files/AtomicFile.hpp"

namespace vevuvez::desktop {

void AppModel::openSettings(std::optional<SettingsTab> tab) {
    if (!isAdministrator()) return;
    if (tab) settingsTab = *tab;
    requestWindow("settings");
}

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
        refreshOfflineCopy();
    } else {
        turnOffOfflineCopy();
    }
}

}  // namespace vevuvez::desktop
