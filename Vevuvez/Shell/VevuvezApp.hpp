#pragma once

// The desktop program: the one model of the process, its six windows and the main window's menus.

#include <memory>
#include <vector>

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

// The sidebar's and the Go menu's sections: requests only while pupils may ask for books, fines
// only while fines are charged.
std::vector<Section> visibleSections(const LibrarySettings& settings);

// The Go menu: Back, a divider, one item per visible section.
ui::MenuItem goMenu(AppModel& model);
// The main window's menus in order: File, Edit, Go, Library and Help, each item with the chord of
// its entry in the shortcut list.
std::vector<ui::MenuItem> mainMenuBar(AppModel& model);

class VevuvezApp {
public:
    explicit VevuvezApp(AppModel::Environment environment = AppModel::Environment::standard());

    AppModel& model() { return *model_; }
    // The student window's model: the very one the desktop model keeps.
    KioskModel& kiosk() { return *model_->kiosk; }

    // The six windows in declaration order: the main window (id "") opens at launch, the others
    // only when asked for.
    std::vector<ui::SceneSpec> scenes();
    // Declares the scenes with the application.
    void install(ui::Application& application);

private:
    ui::AnyView withAppearance(ui::AnyView content);

    std::unique_ptr<AppModel> model_;
};

}  // namespace vevuvez::desktop
