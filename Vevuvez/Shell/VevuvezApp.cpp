/*
 * Assembles the application: the menu bar and the windows, all working on the one AppModel that
 * VevuvezApp owns. scenes() describes each window by closures that are run when its title, content
 * or menus are needed, and install() hands these descriptions to the application. The closures
 * hold plain references to the app object and its model, so both must stay alive and in place as
 * long as the windows and menus do. Menu actions call the model, which opens secondary windows by
 * their scene ids.
 */
#include "Vevuvez/Shell/VevuvezApp.hpp"

#include "Vevuvez/Feedback/FeedbackWindow.hpp"
#include "Vevuvez/Guides/BuiltInGuides.hpp"
#include "Vevuvez/Help/HelpWindow.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/Shell/AboutWindow.hpp"
#include "Vevuvez/Shell/FeedUpdateBridge.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/Shell/Shortcuts.hpp"
#include "Vevuvez/Shell/UpdateSettings.hpp"
#include "Vevuvez/Shell/Updater.hpp"
#include "Vevuvez/StudentWindow/StudentWindow.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Help/HelpView.hpp"

namespace vevuvez::desktop {

using namespace ui;

// Keeps the order of allSections. Requests and fines are the two that settings can hide; a section
// without a test here is always shown.
std::vector<Section> visibleSections(const LibrarySettings& settings) {
    std::vector<Section> shown;
    for (Section s : allSections) {
        if (s == Section::requests && !settings.studentRequests) continue;
        if (s == Section::fines && !settings.finesEnabled) continue;
        shown.push_back(s);
    }
    return shown;
}

namespace {

// A menu item titled in English (translated when shown) with the chord of the shortcut list's
// entry of the same meaning.
MenuItem command(const std::string& english, std::function<void()> action,
                 const std::string& shortcutTitle = std::string()) {
    // The chord is looked up by the English title and only the shown title is translated, so
    // shortcuts keep working in every language. shortcutTitle is for an item worded differently
    // from its entry, such as "Vevuvez Help", listed as "Help".
    return MenuItem::item(tr(english), std::move(action),
                          shortcutTitled(shortcutTitle.empty() ? english : shortcutTitle));
}

}  // namespace

MenuItem goMenu(AppModel& model) {
    std::vector<MenuItem> items;
    items.push_back(command("Back", [&model] { model.backCommand(); }));
    items.push_back(MenuItem::separator());
    // The raw text is the key for the chord, so a section has one only if the shortcut list holds
    // an entry with exactly that title.
    for (Section s : visibleSections(model.settings.get()))
        items.push_back(MenuItem::item(
            title(s), [&model, s] { model.showSection(s); }, shortcutTitled(rawText(s))));
    return MenuItem::submenu(tr("Go"), std::move(items));
}

MenuItem fileMenu(AppModel& model) {
    return MenuItem::submenu(
        tr("File"), {
                        command("New Book", [&model] { model.newBookCommand(); }),
                        command("New Student", [&model] { model.newStudentCommand(); }),
                        MenuItem::separator(),
                        command("Save", [&model] { model.saveCurrentRecord(); }),
                        command("Print…", [&model] { model.printCurrentSection(); }),
                        MenuItem::separator(),
                        command("Import Books or Students…", [&model] { model.openSettings(SettingsTab::importData); }),
                        command("Back Up Now", [&model] { model.backUpNowCommand(); }),
                        MenuItem::separator(),
                        command("Settings…", [&model] { model.settingsCommand(); }),
                    });
}

MenuItem editMenu(AppModel& model) {
    return MenuItem::submenu(tr("menu|Edit"), {
                                                  MenuItem::item(
                                                      model.undoTitle(), [&model] { model.undoLastChange(); },
                                                      shortcutTitled("Undo Last Change")),
                                              });
}

MenuItem libraryMenu(AppModel& model) {
    std::vector<MenuItem> items{
        command("Check Out", [&model] { model.openDesk(DeskMode::checkOut); }),
        command("Check In", [&model] { model.openDesk(DeskMode::checkIn); }),
        MenuItem::separator(),
        command("Open Student Window", [&model] { model.studentWindowCommand(); }),
        command("Send Reminders Now", [&model] { model.sendReminders(false); }),
    };
    // The same condition as the sidebar's sign-out button; keep the two alike.
    if (model.loginsEnabled.get() && model.currentStaff.get()) {
        items.push_back(MenuItem::separator());
        items.push_back(command("Sign Out", [&model] { model.signOut(); }));
    }
    return MenuItem::submenu(tr("Library"), std::move(items));
}

MenuItem helpMenu(AppModel& model) {
    std::vector<MenuItem> guides;
    // Each action holds its own copy of the guide, so it still works after the list it came from
    // has changed. Built-in titles are translated, while custom ones are shown as they were
    // written.
    for (const toolkit::Guide& guide : BuiltInGuides::all(model))
        guides.push_back(MenuItem::item(tr(guide.title), [guide] { toolkit::GuideCenter::start(guide); }));
    if (!model.customGuides.get().empty()) guides.push_back(MenuItem::separator());
    for (const toolkit::Guide& guide : model.customGuides.get())
        guides.push_back(MenuItem::item(guide.title, [guide] { toolkit::GuideCenter::start(guide); }));
    // With two built-in guides and one custom guide the menu reads: two, separator, one,
    // separator, then the two commands. Without any guide it starts with the commands.
    if (!guides.empty()) guides.push_back(MenuItem::separator());
    // The request is a counter: going from 4 to 5 is a change even if the same item was chosen
    // just before, which setting a flag to true again would not be.
    guides.push_back(
        command("Import Guide…", [&model] { model.guideImportRequest = model.guideImportRequest.peek() + 1; }));
    guides.push_back(command("Open Guides Folder", [&model] { model.openGuidesFolder(); }));
    return MenuItem::submenu(
        tr("Help"),
        {
            command(
                "Vevuvez Help", [&model] { model.requestWindow("help"); }, "Help"),
            command("Keyboard Shortcuts",
                    [&model] {
                        // The topic is set before the window is requested, so it is already in
                        // place when the help is shown.
                        model.helpTopic = std::string(toolkit::HelpView::shortcutsTopicID);
                        model.requestWindow("help");
                    }),
            command("Check for Updates…", [] { Updater::shared().checkNow(); }),
            MenuItem::separator(),
            MenuItem::submenu(tr("Guides"), std::move(guides)),
            MenuItem::separator(),
            MenuItem::item(tr("About %@", {"Vevuvez For Vavoduv"}), [&model] { model.requestWindow("about"); }),
            command("Report an Issue…", [&model] { openReportWindow(model, false); }),
            command("Feature Request…", [&model] { openReportWindow(model, true); }),
        });
}

std::vector<MenuItem> mainMenuBar(AppModel& model) {
    // Read so that a new language names the menus afresh.
    model.languageRevision.get();
    return {fileMenu(model), editMenu(model), goMenu(model), libraryMenu(model), helpMenu(model)};
}

// The model lives on the heap, so its address, which menus and windows hold on to, doesn't depend
// on where the app object stores its members.
VevuvezApp::VevuvezApp(AppModel::Environment environment)
    : model_(std::make_unique<AppModel>(std::move(environment))) {}

AnyView VevuvezApp::withAppearance(AnyView content) {
    // Read so that a new language or school colour rebuilds every window.
    model_->languageRevision.get();
    // Light and dark are forced on the content; the system choice leaves the switch and follows
    // the desktop.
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

std::vector<SceneSpec> VevuvezApp::scenes() {
    AppModel& m = *model_;
    // Makes a window with a plain background as content, which the callers below replace. The
    // title is a function, not a string, so that it is translated each time it is read.
    auto secondary = [this](std::string id, std::function<std::string()> title, Size size) {
        SceneSpec scene;
        scene.id = std::move(id);
        // Read so that a new language names the window afresh.
        scene.title = [this, title = std::move(title)] {
            model_->languageRevision.get();
            return title();
        };
        // Each window's own content arrives with its screens.
        scene.content = [this] { return withAppearance(AnyView(Rectangle().fill(Color::windowBackground()))); };
        scene.defaultSize = size;
        return scene;
    };
    std::vector<SceneSpec> all;
    SceneSpec main;
    main.id = "";
    main.title = [&m] {
        m.languageRevision.get();
        return m.windowTitle();
    };
    // The root view starts the updater with this checker when the main window is first shown.
    Updater::bridgeFactory = [] { return makeUpdateBridge(builtUpdateConfig()); };
    main.content = [this, &m] {
        // The alert belongs to the main window's content, so an answer appears there even when the
        // check was started from the settings window. It sits inside withAppearance and so shares
        // the chosen colour scheme.
        return withAppearance(withUpdateAlert(RootView(m, applicationWindowOpener(), [&m] { return mainMenuBar(m); }),
                                              Updater::shared()));
    };
    main.defaultSize = {1100, 720};
    main.opensAtLaunch = true;
    main.menuBar = [&m] { return mainMenuBar(m); };
    // Closing the main window ends the program, whatever secondary windows are open.
    main.shouldClose = [] {
        // Posted, so that quitting runs after this handler has returned and not in the middle of
        // the close it is answering.
        post([] { Application::shared().quit(); });
        return true;
    };
    all.push_back(std::move(main));
    // The ids are what requestWindow() is given elsewhere, as with "help", "about" and "student";
    // renaming one here means changing its callers too.
    all.push_back(secondary("settings", [] { return tr("Settings"); }, {880, 700}));
    all.back().content = [this] { return withAppearance(SettingsWindow(*model_)); };
    all.back().closesWithKeys = true;
    all.push_back(secondary("help", [] { return tr("Vevuvez Help"); }, {820, 600}));
    all.back().content = [this] { return withAppearance(AnyView(HelpWindow(*model_))); };
    SceneSpec about = secondary("about", [] { return tr("About %@", {"Vevuvez For Vavoduv"}); }, {500, 640});
    about.content = [this] { return withAppearance(AnyView(AboutWindow())); };
    all.push_back(std::move(about));
    all.push_back(secondary("report", [] { return tr("Report an Issue"); }, {520, 440}));
    all.back().content = [this] {
        return withAppearance(
            AnyView(FeedbackWindow(*model_, FeedbackModel::shared(model_->environment().preferences))));
    };
    all.push_back(secondary("student", [] { return tr("Student Library"); }, {980, 720}));
    all.back().content = [this] { return withAppearance(AnyView(StudentWindow(*model_->kiosk))); };
    // Tells the kiosk model that its window is gone, the other half of the opening() call made by
    // the sidebar's button.
    all.back().onClosed = [this] { model_->kiosk->windowClosed(); };
    return all;
}

void VevuvezApp::install(Application& application) {
    // The list is built for this loop alone, so each description can be moved out of it. The main
    // window comes first.
    for (SceneSpec& scene : scenes()) application.addScene(std::move(scene));
}

}  // namespace vevuvez::desktop
