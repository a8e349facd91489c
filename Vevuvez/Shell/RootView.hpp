#pragma once

// The main window's content: the start-up screen the model is in, or the main layout of sidebar
// and section screen with the window's alerts. It also opens the windows the model asks for and
// answers the guide import request with a file dialog.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Menu.hpp"
#include "platform/ui/View.hpp"
#include "shared-ui/Guides/Guide.hpp"

namespace vevuvez::desktop {

class AppModel;

// What the main window shows, the first that holds in this order.
enum class RootScreen { opening, libraryKey, noLibrary, serverProblem, signIn, wizard, main };
RootScreen rootScreen(const AppModel& model);

// Where the school's own guides come from; without them there are none to load or import.
struct CustomGuideHooks {
    static inline std::function<std::vector<toolkit::Guide>(AppModel&)> load;
    static inline std::function<void(AppModel&, const std::filesystem::path&)> import;
};

struct OpeningLibraryView : ui::View<OpeningLibraryView> {
    bool encrypting = false;
    bool waitsForServer = false;
    explicit OpeningLibraryView(bool encrypting, bool waitsForServer = false)
        : encrypting(encrypting), waitsForServer(waitsForServer) {}
    ui::AnyView body() const;
};

// This computer's library couldn't be opened (another program's file, one of a newer version):
// what can be done instead.
struct NoLibraryView : ui::View<NoLibraryView> {
    AppModel* model;
    explicit NoLibraryView(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// Opens a window by its scene id.
using OpenWindow = std::function<void(const std::string& id)>;
// The application's own: opens the declared scene, or brings it to the front.
OpenWindow applicationWindowOpener();

struct RootView : ui::View<RootView> {
    AppModel* model;
    OpenWindow openWindow;
    // The window's menus, which the sidebar's menu button also opens.
    std::function<std::vector<ui::MenuItem>()> menus;
    explicit RootView(AppModel& model, OpenWindow openWindow = applicationWindowOpener(),
                      std::function<std::vector<ui::MenuItem>()> menus = {})
        : model(&model), openWindow(std::move(openWindow)), menus(std::move(menus)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
