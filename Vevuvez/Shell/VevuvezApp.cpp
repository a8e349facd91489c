#include "Vevuvez/Shell/VevuvezApp.hpp"

#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"

namespace vevuvez::desktop {

using namespace ui;

std::vector<Section> visibleSections(const LibrarySettings& settings) {
    std::vector<Section> shown;
    for (Section s : allSections) {
        if (s == Section::requests && !settings.studentRequests) continue;
        if (s == Section::fines && !settings.finesEnabled) continue;
        shown.push_back(s);
    }
    return shown;
}

MenuItem goMenu(AppModel& model) {
    std::vector<MenuItem> items;
    items.push_back(MenuItem::item(tr("Back"), [&model] {
        model.clearSuggestions();
        model.goBack();
    }));
    items.push_back(MenuItem::separator());
    for (Section s : visibleSections(model.settings.get()))
        items.push_back(MenuItem::item(title(s), [&model, s] { model.showSection(s); }));
    return MenuItem::submenu(tr("Go"), std::move(items));
}

VevuvezApp::VevuvezApp(AppModel::Environment environment)
    : model_(std::make_unique<AppModel>(std::move(environment))) {}

AnyView VevuvezApp::withAppearance(AnyView content) {
    // Read so that a new language or school colour rebuilds every window.
    model_->languageRevision.get();
    switch (model_->appearance.get()) {
        case AppAppearance::light:
            return content.preferredColorScheme(ColorScheme::light);
        case AppAppearance::dark:
            return content.preferredColorScheme(ColorScheme::dark);
        case AppAppearance::system:
            break;
    }
    return content.preferredColorScheme(ColorScheme::system);
}

// Until the main layout is built, the main window lists the sections and names the one shown.
AnyView VevuvezApp::mainWindowContent() {
    AppModel& m = *model_;
    Views rows;
    const Section shown = m.section.get();
    for (Section s : visibleSections(m.settings.get()))
        rows.push_back(AnyView(toolkit::SidebarRow(title(s), s == shown, [&m, s] {
                           m.showSection(s);
                       })).id("section." + rawText(s)));
    return HStack(VerticalAlignment::top, 0,
                  {
                      VStack(HorizontalAlignment::leading, 2, rows)
                          .padding(10)
                          .frame({.width = 210, .maxHeight = infinity, .alignment = Alignment::topLeading()})
                          .background(AnyView(toolkit::SidebarBacking())),
                      Text(title(shown))
                          .font(Font::system(20, Font::Weight::semibold))
                          .padding(24)
                          .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
                          .background(Color::windowBackground()),
                  });
}

std::vector<SceneSpec> VevuvezApp::scenes() {
    AppModel& m = *model_;
    auto secondary = [this](std::string id, std::function<std::string()> title, Size size) {
        SceneSpec scene;
        scene.id = std::move(id);
        scene.title = std::move(title);
        // Each window's own content arrives with its screens.
        scene.content = [this] { return withAppearance(AnyView(Rectangle().fill(Color::windowBackground()))); };
        scene.defaultSize = size;
        return scene;
    };
    std::vector<SceneSpec> all;
    SceneSpec main;
    main.id = "";
    main.title = [&m] { return m.windowTitle(); };
    main.content = [this] { return withAppearance(mainWindowContent()); };
    main.defaultSize = {1100, 720};
    main.opensAtLaunch = true;
    main.menuBar = [&m] { return std::vector<MenuItem>{goMenu(m)}; };
    // Closing the main window ends the program, whatever secondary windows are open.
    main.shouldClose = [] {
        post([] { Application::shared().quit(); });
        return true;
    };
    all.push_back(std::move(main));
    all.push_back(secondary("settings", [] { return tr("Settings"); }, {880, 700}));
    all.back().content = [this] { return withAppearance(SettingsWindow(*model_)); };
    all.push_back(secondary("help", [] { return tr("Vevuvez Help"); }, {820, 600}));
    all.push_back(secondary("about", [] { return tr("About %@", {"Vevuvez For Vavoduv"}); }, {500, 640}));
    all.push_back(secondary("report", [] { return tr("Report an Issue"); }, {520, 440}));
    all.push_back(secondary("student", [] { return tr("Student Library"); }, {980, 720}));
    return all;
}

void VevuvezApp::install(Application& application) {
    for (SceneSpec& scene : scenes()) application.addScene(std::move(scene));
}

}  // namespace vevuvez::desktop
