#pragma once

// What the settings pane tests share: a model over a real encrypted library file whose key only a
// vault of the test's own knows, and the settings window on a chosen pane.

#include <memory>
#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/TestKit.hpp"

namespace vvdesktop {

struct SettingsPaneFixture : ModelFixture {
    std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
    vevuvez::LibraryKey key = vevuvez::LibraryKey::random();
    std::string path = (folder.path / "Library.sqlite").string();
    std::shared_ptr<vevuvez::LibraryStore> store;
    std::unique_ptr<vevuvez::desktop::AppModel> model;

    SettingsPaneFixture() {
        store = std::make_shared<vevuvez::LibraryStore>(path, key.bytes);
        store->setOnboardingDone();
        // Backups of its own: the default folder is shared by every test of the process.
        vevuvez::LibrarySettings settings = store->settings();
        settings.backupFolder = (folder.path / "Backups").string();
        store->saveSettings(settings);
        vault->keys.insert_or_assign(path, key);
        model = std::make_unique<vevuvez::desktop::AppModel>(paneEnvironment());
        model->adopt(store);
    }
    vevuvez::desktop::AppModel::Environment paneEnvironment() {
        vevuvez::desktop::AppModel::Environment e = environment();
        e.libraryPath = path;
        e.vault = vault;
        return e;
    }
    // The settings window on `tab`; tall enough by default that a whole pane is in view.
    std::unique_ptr<ui::testing::TestWindow> window(vevuvez::desktop::SettingsTab tab,
                                                    ui::ColorScheme scheme = ui::ColorScheme::light,
                                                    double height = 1400) {
        model->settingsTab = tab;
        vevuvez::desktop::AppModel* m = model.get();
        return std::make_unique<ui::testing::TestWindow>(
            [m] { return ui::AnyView(vevuvez::desktop::SettingsWindow(*m)); }, ui::Size{880, height}, scheme);
    }
    // The title of the question the window asks now, or "(none)".
    static std::string asked(ui::testing::TestWindow& w) {
        w.update();
        std::optional<ui::testing::AlertInfo> alert = w.alert();
        return alert ? alert->title : std::string("(none)");
    }
};

}  // namespace vvdesktop
