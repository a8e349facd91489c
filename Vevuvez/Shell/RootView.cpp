/*
 * Chooses what the main window shows from the state of the model and builds it. RootView::body
 * asks rootScreen for the screen, then lays out either a start-up page under a title strip or the
 * sidebar with the chosen section. Both get the banner for a damaged library, and both sit under
 * the guide overlay. Values read with get() while building are what make the window redraw, so the
 * model drives every change of screen. Window requests and guide imports are answered by change
 * handlers attached to the same views.
 */
#include "Vevuvez/Shell/RootView.hpp"

#include <stdexcept>

#include "Vevuvez/Guides/GuideOverlay.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Onboarding/OnboardingView.hpp"
#include "Vevuvez/Reports/ReportsView.hpp"
#include "Vevuvez/Screens/Books/BooksView.hpp"
#include "Vevuvez/Screens/ClassSetsScreen.hpp"
#include "Vevuvez/Screens/Desk/DeskScreen.hpp"
#include "Vevuvez/Screens/FinesScreen.hpp"
#include "Vevuvez/Screens/Labels/LabelsView.hpp"
#include "Vevuvez/Screens/OnLoanScreen.hpp"
#include "Vevuvez/Screens/RemindersScreen.hpp"
#include "Vevuvez/Screens/RequestsScreen.hpp"
#include "Vevuvez/Screens/ReservationsScreen.hpp"
#include "Vevuvez/Screens/Stocktake/StocktakeView.hpp"
#include "Vevuvez/Screens/Students/StudentsView.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "Vevuvez/Shell/FileKinds.hpp"
#include "Vevuvez/Shell/LibraryKeyView.hpp"
#include "Vevuvez/Shell/LoginView.hpp"
#include "Vevuvez/Shell/RootAlerts.hpp"
#include "Vevuvez/Shell/ServerConnection.hpp"
#include "Vevuvez/Shell/Sidebar.hpp"
#include "Vevuvez/Shell/Updater.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Input/KeyViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

// The returned function looks up the application only when it is called, so it can be made before
// any window is shown. An unknown id is swallowed here; other exceptions pass through to the
// caller.
OpenWindow applicationWindowOpener() {
    return [](const std::string& id) {
        try {
            ui::Application::shared().openWindow(id);
        } catch (const std::out_of_range&) {
            // No scene of that id is declared (a window shown on its own, as tests do): nothing opens.
        }
    };
}

// The tests run from the top and the first that holds wins, so their order is part of the
// behaviour. Opening comes first: while it holds, a problem left from an earlier try stays hidden.
// A server problem comes before signing in, so a model with both shows the problem page.
RootScreen rootScreen(const AppModel& m) {
    if (m.isOpeningLibrary.get() || m.isReachingSavedServer.get()) return RootScreen::opening;
    if (m.libraryKeyProblem.get()) return RootScreen::libraryKey;
    // A problem counts here only while no library is open. With a store in place the remaining
    // tests decide, and the library in use stays on screen.
    if (m.libraryProblem.get() && !m.store) return RootScreen::noLibrary;
    if (m.connectionProblem.get()) return RootScreen::serverProblem;
    // Both are read here so that signing in or out redraws the window.
    (void)m.loginsEnabled.get();
    (void)m.currentStaff.get();
    // Signing in comes before the wizard, so when both are due the wizard waits until needsSignIn
    // gives false.
    if (m.needsSignIn()) return RootScreen::signIn;
    if (m.onboarding.get()) return RootScreen::wizard;
    return RootScreen::main;
}

// The two notes are independent: encrypting explains a long first opening, waitsForServer a slow
// server, and either, both or neither can show under the spinner.
ui::AnyView OpeningLibraryView::body() const {
    return ui::VStack(ui::HorizontalAlignment::center, 14,
                      {
                          ui::ProgressView(),
                          ui::Text(tr("Opening your library…"))
                              .font(ui::Font::system(15, ui::Font::Weight::semibold))
                              .foregroundColor(Theme::text()),
                          ui::when(encrypting, ui::Text(tr("The library is being encrypted to protect student "
                                                           "information. This happens once and can take a little "
                                                           "longer."))
                                                   .foregroundColor(Theme::secondaryText())
                                                   .multilineTextAlignment(ui::HorizontalAlignment::center)
                                                   .frame(380, std::nullopt)),
                          ui::when(waitsForServer, ui::Text(tr("Waiting for the server…"))
                                                       .foregroundColor(Theme::secondaryText())
                                                       .id("opening.waiting")),
                      })
        .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity})
        .background(Theme::windowBackground());
}

// The three buttons are the ways out of this page: a new library, a server's library, or the same
// file again. The actions capture the model pointer and not this view, so they don't depend on the
// view value living on.
ui::AnyView NoLibraryView::body() const {
    AppModel* m = model;
    auto wrapped = [](const std::string& text) {
        return ui::Text(text)
            .foregroundColor(Theme::secondaryText())
            .multilineTextAlignment(ui::HorizontalAlignment::center)
            .frame({.maxWidth = 460});
    };
    return ui::VStack(
               ui::HorizontalAlignment::center, 14,
               {
                   ui::Text(tr("This computer's library can't be opened"))
                       .font(ui::Font::system(22, ui::Font::Weight::bold))
                       .foregroundColor(Theme::text()),
                   wrapped(m->libraryProblem.get().value_or("")).id("noLibrary.problem"),
                   ui::HStack(ui::VerticalAlignment::center, 10,
                              {
                                  ui::Button(tr("Start a New Library"), [m] { m->startNewLibrary(); })
                                      .help(tr("Keeps the file that is there under another name and starts an "
                                               "empty library in its place."))
                                      .id("noLibrary.new"),
                                  ui::Button(tr("Connect to a Server…"),
                                             [m] {
                                                 // This only opens the form. The flag is lowered
                                                 // again when tryConnecting succeeds or when
                                                 // useThisComputersLibrary runs.
                                                 m->showConnectForm = true;
                                                 m->openSettings(SettingsTab::general);
                                             })
                                      .help(tr("Shares the library of a Vevuvez web server instead of the one on "
                                               "this computer."))
                                      .id("noLibrary.connect"),
                                  ui::Button(tr("Try Again"), [m] { m->beginOpeningLibrary(); })
                                      .help(tr("Opens the library file again, once the right one is in its place."))
                                      .id("noLibrary.retry"),
                              }),
                   wrapped(tr("To bring back a library from a backup, start a new library and restore the backup "
                              "in Settings › Backups.")),
               })
        .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity})
        .background(Theme::windowBackground());
}

namespace {

// Builds the page for every screen but the main one. The arguments read with get() tie the page to
// the model, so the opening page gains its notes while it is showing.
ui::AnyView startupScreen(AppModel& m, RootScreen screen) {
    switch (screen) {
        case RootScreen::opening:
            return OpeningLibraryView(m.openingEncrypts.get(), m.serverCheckWaits.get());
        case RootScreen::libraryKey:
            return LibraryKeyView(m);
        case RootScreen::noLibrary:
            // The alert that says why comes over it.
            return withRootAlerts(m, NoLibraryView(m));
        case RootScreen::serverProblem:
            return ServerProblemView(m);
        case RootScreen::signIn:
            return LoginView(m);
        case RootScreen::wizard:
            return OnboardingView(m);
        case RootScreen::main:
            break;
    }
    // Reached for main, which body() lays out itself and does not ask for here. A new RootScreen
    // value needs its own case above, or it ends in this empty view.
    return {};
}

// Sections whose screens are not built yet show their page frame.
ui::AnyView sectionScreen(AppModel& m, Section section) {
    // The default case gives a section without a screen of its own a page with just its title, so
    // a new Section value shows something before it has a case here.
    switch (section) {
        case Section::desk:
            return DeskScreen(m);
        case Section::books:
            return BooksView(m);
        case Section::students:
            return StudentsView(m);
        case Section::loans:
            return LoansView(m);
        case Section::reservations:
            return ReservationsView(m);
        case Section::fines:
            return FinesView(m);
        case Section::requests:
            return RequestsView(m);
        case Section::classSets:
            return ClassSetsView(m);
        case Section::labels:
            return LabelsView(m);
        case Section::reports:
            return ReportsView(m);
        case Section::stocktake:
            return StocktakeView(m);
        case Section::reminders:
            return RemindersView(m);
        default:
            return ScreenPage(m, title(section), 12, {}, {});
    }
}

// Translates a key press into the few keys a suggestion list understands. None means the press is
// not for the list.
std::optional<toolkit::SuggestionKey> suggestionKey(const ui::KeyPress& press) {
    // A held modifier rules the press out, so Enter alone can pick a suggestion but Shift and
    // Enter together is not taken.
    if (press.modifiers != ui::KeyModifiers{}) return std::nullopt;
    switch (press.key) {
        case ui::Key::up:
            return toolkit::SuggestionKey::up;
        case ui::Key::down:
            return toolkit::SuggestionKey::down;
        case ui::Key::enter:
            return toolkit::SuggestionKey::enter;
        case ui::Key::escape:
            return toolkit::SuggestionKey::escape;
        default:
            return std::nullopt;
    }
}

// Runs whenever guideImportRequest changes. The number only signals that a request was made; its
// value is not used.
void chooseGuideFile(AppModel* m) {
    ui::FileDialogOptions options;
    options.kind = ui::FileDialogOptions::Kind::openFile;
    options.title = tr("Choose a guide file");
    options.allowedExtensions = guideExtensions();
    options.defaultButton = tr("Import");
    options.showsHiddenFiles = false;
    ui::showFileDialog(options, [m](std::optional<std::filesystem::path> file) {
        // The import needs both a chosen file and an installed hook. With either missing the
        // dialog closes and nothing else happens.
        if (file && CustomGuideHooks::import) CustomGuideHooks::import(*m, *file);
    });
}

// Lays out the sidebar, a hairline and the section screen side by side, then attaches the alerts
// around the whole. Only the section screen has a flexible width: it may shrink to 520 and takes
// what the window has to spare.
ui::AnyView mainLayout(AppModel& m, const std::function<std::vector<ui::MenuItem>()>& menus) {
    AppModel* p = &m;
    // One handler serves two routes, the SuggestionKeys view and the layout's own onKeyPress, so
    // the arrow keys, Enter and Escape mean the same by either. It captures the pointer by value
    // because both outlive this call.
    auto keys = [p](toolkit::SuggestionKey key) { return p->handleSuggestionKey(key); };
    ui::AnyView layout =
        ui::HStack(ui::VerticalAlignment::top, 0,
                   {
                       Sidebar(m, menus),
                       ui::Rectangle().fill(Theme::hairline()).frame({.width = 1, .maxHeight = ui::infinity}),
                       sectionScreen(m, m.section.get())
                           .frame({.minWidth = 520,
                                   .idealWidth = 700,
                                   .maxWidth = ui::infinity,
                                   .idealHeight = 500,
                                   .maxHeight = ui::infinity,
                                   .alignment = ui::Alignment::topLeading()})
                           .background(Theme::windowBackground()),
                       toolkit::WindowStyler(),
                       toolkit::SuggestionKeys(keys),
                   })
            .font(ui::Font::system(11))
            .onKeyPress([keys](const ui::KeyPress& press) {
                // True only when the press is a suggestion key and the model used it. A plain
                // letter gives no key, so the model isn't asked about it.
                auto key = suggestionKey(press);
                return key && keys(*key);
            })
            .onChange<int64_t>(m.guideImportRequest.get(), [p](const int64_t&) { chooseGuideFile(p); })
            .id("root.main");
    // The alerts go on last, around the finished layout, so they belong to the window and not to
    // one section. Of the start-up pages only noLibrary carries them as well.
    return withRootAlerts(m, layout);
}

// A damaged library stays said on every screen until it is restored or an administrator goes on.
ui::AnyView damagedBanner(const AppModel& m) {
    // The store is part of the condition, so nothing is said about damage before a library is open
    // or after it has been let go.
    return ui::when(m.libraryDamaged.get() && m.store,
                    ui::Text(LibraryStore::damagedMessage())
                        .font(ui::Font::system(13, ui::Font::Weight::semibold))
                        .foregroundColor(Theme::red())
                        .fixedSize(false, true)
                        .padding(ui::EdgeInsets{8, 14, 8, 14})
                        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
                        .background(Theme::panelBackground())
                        .id("root.damaged"));
}

}  // namespace

ui::AnyView RootView::body() const {
    AppModel* m = model;
    // Read so that a new language redraws the window whole, the screen shown too.
    m->languageRevision.get();
    // Worked out once per build, so the choice of layout and the page put in it can't disagree.
    RootScreen screen = rootScreen(*m);
    ui::AnyView content;
    if (screen == RootScreen::main) {
        content = ui::VStack(ui::HorizontalAlignment::leading, 0, {damagedBanner(*m), mainLayout(*m, menus)});
    } else {
        // The start-up pages have no main layout around them, so the title strip is added here.
        // The page itself comes last, below the banner.
        content = ui::VStack(ui::HorizontalAlignment::leading, 0,
                             {
                                 toolkit::WindowTitleStrip(true, "Vevuvez For Vavoduv"),
                                 damagedBanner(*m),
                                 startupScreen(*m, screen),
                             })
                      .id("root.startup");
    }
    const auto& request = m->windowRequest.get();
    // Copied so the change handler below owns its opener and does not reach back into this view
    // value, which may be gone by the time a request comes.
    OpenWindow opener = openWindow;
    return ui::AnyView(ui::ZStack({content}))
        .overlay(GuideOverlayHost("main"))
        .onChange<std::optional<WindowRequest>>(request,
                                                [opener](const std::optional<WindowRequest>& r) {
                                                    // Clearing the request is a change too and arrives
                                                    // here as none, which opens nothing. An empty opener
                                                    // is allowed and ignores all requests.
                                                    if (r && opener) opener(r->id);
                                                })
        .onAppear([m] {
            // Both start-up steps depend on something having been installed beforehand. Without a
            // load hook customGuides keeps what it has, and without a bridge factory the updater
            // is not started.
            if (CustomGuideHooks::load) m->customGuides = CustomGuideHooks::load(*m);
            if (Updater::bridgeFactory) Updater::shared().start(Updater::bridgeFactory());
        });
}

}  // namespace vevuvez::desktop
