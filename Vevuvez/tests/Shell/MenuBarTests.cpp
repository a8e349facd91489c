/*
 * Builds the desktop app over a temporary library and checks its menu bar, its keyboard shortcuts
 * and the symbols of its sections. The menus are read as snapshots from a test window that carries
 * the app's own main scene but a plain content, so the commands act on the model and their effects
 * are looked for there, in the store or in the captured receipts. A snapshot does not follow later
 * changes: after a change to the model, the window is updated and the menu bar read again. The
 * chord test ties the shortcut list to the commands by title, so renaming a shortcut means
 * renaming its entry there too.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Vevuvez/Printing/ReceiptPrinter.hpp"
#include "Vevuvez/Shell/Icons.hpp"
#include "Vevuvez/Shell/Shortcuts.hpp"
#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"
#include "shared-ui/Help/HelpView.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

// The declaration order matters: environment() comes from a base and is ready first, the library
// is built before the app, and the model reference can be bound only once the app exists.
struct MenuBarTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    VevuvezApp app{environment()};
    AppModel& m = app.model();
    StaffMember head;
    // Id of the one book added in SetUp; the tests delete, edit and restore it.
    int64_t holes = 0;
    // The HTML of each receipt handed to the opener, kept here in place of being shown.
    std::vector<std::string> receipts;

    void SetUp() override {
        m.store = library.store;
        holes = vvtest::addBook(*library.store, "B1", "Holes");
        vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
        // Turns on fines and student requests, the two settings that concern the Fines and
        // Requests entries expected in the Go menu.
        m.settings.modify([](LibrarySettings& s) {
            s.finesEnabled = true;
            s.studentRequests = true;
        });
        // The opener is static and the closure holds this fixture, so TearDown must clear it
        // before the fixture goes.
        ReceiptPrinter::setOpener([this](const std::string& html) { receipts.push_back(html); });
        // The main window opens the windows its menus ask for.
        for (ui::SceneSpec& s : app.scenes())
            if (!s.id.empty()) ui::Application::shared().addScene(std::move(s));
    }
    // Runs before the members are destroyed, so the windows close while the app that supplied
    // their scenes is still there.
    void TearDown() override {
        ui::Application::shared().closeAllWindows();
        ReceiptPrinter::setOpener({});
    }
    // Signs in by setting the model's state directly, without the form. The staff member is kept
    // in head so that a test can put it back after a sign-out. The undo items are reloaded last,
    // when the staff member is already in place.
    void signInHead() {
        head = vvtest::addAdministrator(*library.store);
        m.loginsEnabled = true;
        m.currentStaff = head;
        m.reloadUndoItems();
    }
    // The main window's menus over a plain content: window requests stay in the model here.
    ui::SceneSpec mainScene() {
        // The main window's scene is the one with an empty id, the same one SetUp leaves out when
        // it registers the others.
        for (ui::SceneSpec& s : app.scenes())
            if (s.id.empty()) {
                s.content = [] { return ui::AnyView(ui::Rectangle().fill(ui::Color::windowBackground())); };
                return s;
            }
        throw std::out_of_range("main");
    }
    // Writes a separator as "—", so one comparison of lists checks the items, their order and
    // their grouping.
    static std::vector<std::string> titles(const ui::MenuSnapshot& menu) {
        std::vector<std::string> out;
        for (const auto& item : menu.children) out.push_back(item.isSeparator ? "—" : item.title);
        return out;
    }
    // Returns a pointer into the given bar, or null when no menu has that title. The pointer is
    // good only while the bar lives: with a bar returned by a call, use it within the same
    // expression.
    static const ui::MenuSnapshot* menu(const std::vector<ui::MenuSnapshot>& bar, const std::string& title) {
        for (const auto& m : bar)
            if (m.title == title) return &m;
        return nullptr;
    }
};

TEST_F(MenuBarTest, EveryMenuListsItsItemsInOrder) {
    TestWindow main(mainScene());
    auto bar = main.menuBar();
    std::vector<std::string> order;
    for (const auto& m : bar) order.push_back(m.title);
    EXPECT_EQ(order, (std::vector<std::string>{"File", "Edit", "Go", "Library", "Help"}));

    EXPECT_EQ(titles(*menu(bar, "File")),
              (std::vector<std::string>{"New Book", "New Student", "—", "Save", "Print…", "—",
                                        "Import Books or Students…", "Back Up Now", "—", "Settings…"}));
    EXPECT_EQ(titles(*menu(bar, "Edit")), std::vector<std::string>{"Undo Last Change"});
    // As drawn: the "&" of a title is no mnemonic mark.
    EXPECT_EQ(
        titles(*menu(bar, "Go")),
        (std::vector<std::string>{"Back", "—", "Desk", "Books", "Students", "On Loan", "Reservations", "Fines",
                                  "Reports", "Reminders", "Labels & Cards", "Class Sets", "Stocktake", "Requests"}));
    EXPECT_EQ(titles(*menu(bar, "Library")),
              (std::vector<std::string>{"Check Out", "Check In", "—", "Open Student Window", "Send Reminders Now"}));
    const auto* help = menu(bar, "Help");
    EXPECT_EQ(titles(*help),
              (std::vector<std::string>{"Vevuvez Help", "Keyboard Shortcuts", "Check for Updates…", "—", "Guides", "—",
                                        "About Vevuvez For Vavoduv", "Report an Issue…", "Feature Request…"}));
    const std::vector<std::string> builtIn{"Find your way around",
                                           "Add a book",
                                           "Add a student",
                                           "Lend a book",
                                           "Return a book",
                                           "Set up your school",
                                           "End of year rollover",
                                           "Import books or students",
                                           "Print labels and student cards",
                                           "Set up email reminders",
                                           "Add a leaderboard"};
    // Puts the fixed guides in front of whatever is expected after them, so both checks of the
    // submenu share one list.
    auto withBuiltIn = [&](std::vector<std::string> rest) {
        std::vector<std::string> all = builtIn;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // Separators count as children. The Help menu holds three items and a separator before Guides,
    // so Guides is at index 4.
    EXPECT_EQ(titles(help->children[4]), withBuiltIn({"—", "Import Guide…", "Open Guides Folder"}));
    EXPECT_EQ(menu(bar, "File")->children[0].shortcut, "Ctrl+N");
    EXPECT_EQ(menu(bar, "Edit")->children[0].shortcut, "Ctrl+Alt+Z");

    // Signing in with logins on adds Sign Out; a custom guide joins the Guides submenu.
    signInHead();
    // The custom guide gets a separator of its own, between the built-in guides and the two
    // closing commands.
    m.customGuides = std::vector<toolkit::Guide>{{.id = "mine", .title = "Our own tour", .steps = {}}};
    main.update();
    // Assigning a new snapshot replaces the menus that help points into, so the Help menu is
    // looked up again below and help is not used any more.
    bar = main.menuBar();
    EXPECT_EQ(titles(*menu(bar, "Library")),
              (std::vector<std::string>{"Check Out", "Check In", "—", "Open Student Window", "Send Reminders Now", "—",
                                        "Sign Out"}));
    EXPECT_EQ(titles(menu(bar, "Help")->children[4]),
              withBuiltIn({"—", "Our own tour", "—", "Import Guide…", "Open Guides Folder"}));

    m.signOut();
    main.update();
    // Five is the first list of this menu: four commands and one separator. Sign Out takes its own
    // separator with it, bringing seven entries back to five.
    EXPECT_EQ(titles(*menu(main.menuBar(), "Library")).size(), 5u) << "Sign Out goes with the sign-out";
}

TEST_F(MenuBarTest, TheUndoItemNamesTheChangeItTakesBack) {
    signInHead();
    TestWindow main(mainScene());
    // The book is deleted through the store, behind the model's back, so the undo items have to be
    // reloaded before the menu can name the change.
    library.store->deleteBook(holes, clock);
    m.reloadUndoItems();
    main.update();
    const std::string title = menu(main.menuBar(), "Edit")->children[0].title;
    EXPECT_EQ(title, "Undo " + m.undoItems.peek().front().title);
    ASSERT_TRUE(main.chooseMenuBarItem({"Edit", title}));
    EXPECT_TRUE(library.store->book(holes));
    // With its only change taken back, the item returns to its general title.
    EXPECT_EQ(titles(*menu(main.menuBar(), "Edit")), std::vector<std::string>{"Undo Last Change"});
}

// Every chord of the shortcut list, pressed in the main window, runs the command of its title.
TEST_F(MenuBarTest, EachChordRunsItsCommand) {
    signInHead();
    TestWindow main(mainScene());
    // What one chord needs and does. "before" may be empty; where present, it sets the scene so
    // that the chord has something to act on. "happened" must be set, as it is called without a
    // check.
    struct Effect {
        std::function<void()> before;
        std::function<bool()> happened;
    };
    auto inSection = [this](Section s) { return [this, s] { return m.section.peek() == s; }; };
    // Looks at the model's latest window request. The loop clears that request before each chord,
    // so one left by an earlier command cannot pass for this one's.
    auto requested = [this](const std::string& id) {
        return [this, id] { return m.windowRequest.peek() && m.windowRequest.peek()->id == id; };
    };
    // Keyed by the shortcut's title. For Back, the loop clears the history and loads the desk,
    // "before" opens Fines, and the chord must lead to the desk again.
    std::map<std::string, Effect> effects{
        {"Back", {[this] { m.open(Section::fines); }, inSection(Section::desk)}},
        {"New Book",
         {[this] { m.openBook(*library.store->book(holes)); },
          [this] { return m.section.peek() == Section::books && !m.selectedBookID.peek(); }}},
        {"New Student",
         {{},
          [this] {
              // With S1 the only student in the library, the new draft is expected to propose
              // S0002.
              return m.section.peek() == Section::students && m.studentDraft.peek().admissionNumber == "S0002";
          }}},
        {"Save",
         {[this] {
              // Only the draft is changed, so the store still has the old title until the chord
              // saves it.
              m.loadSection(Section::books);
              m.openBook(*library.store->book(holes));
              m.bookDraft.modify([](Book& b) { b.title = "Holes (saved)"; });
          },
          [this] { return library.store->book(holes)->title == "Holes (saved)"; }}},
        {"Print…",
         {[this] {
              // Printing here needs a student at the desk. Taking the first match relies on SetUp
              // having added Ada. The check for exactly one receipt also requires that no chord
              // before this one printed any.
              m.loadSection(Section::desk);
              m.chooseDeskStudent(*library.store->searchStudents("Ada", 1, false).begin());
          },
          [this] { return receipts.size() == 1; }}},
        {"Check Out",
         {[this] { m.deskMode = DeskMode::checkIn; },
          [this] { return m.section.peek() == Section::desk && m.deskMode.peek() == DeskMode::checkOut; }}},
        {"Check In", {{}, [this] { return m.deskMode.peek() == DeskMode::checkIn; }}},
        {"Open Student Window",
         {{}, [this, requested] { return requested("student")() && m.kiosk->reloads.peek() > 0; }}},
        {"Send Reminders Now",
         {[this] {
              // Gives the run a mail host on this machine and a sender address, so that it has
              // settings to work with.
              m.updateSettings([](LibrarySettings& s) {
                  s.smtpHost = "127.0.0.1";
                  s.fromAddress = "library@school.example";
              });
              // Emptied first, so that a message found afterwards comes from this run.
              m.reminderMessage = std::string();
          },
          // A run on its worker may already have ended by the time the chord returns.
          [this] { return m.isSendingReminders.peek() || !m.reminderMessage.peek().empty(); }}},
        {"Undo Last Change",
         {[this] {
              library.store->deleteBook(holes, clock);
              m.reloadUndoItems();
          },
          [this] { return library.store->book(holes).has_value(); }}},
        {"Sign Out", {{}, [this] { return !m.currentStaff.peek(); }}},
        {"Settings…", {{}, requested("settings")}},
        {"Import Books or Students…",
         {{},
          [this, requested] { return requested("settings")() && m.settingsTab.peek() == SettingsTab::importData; }}},
        {"Back Up Now", {{}, [this] { return m.backupStatus.peek().starts_with("Backed up to"); }}},
        {"Help", {{}, requested("help")}},
    };
    // Adds an entry for each section under its raw text, which must equal the shortcut's title.
    // The fifteen entries above and these twelve make the 27 counted at the end.
    for (Section s : allSections) effects[rawText(s)] = {[this] { m.loadSection(Section::desk); }, inSection(s)};

    int pressed = 0;
    for (const auto& group : mainWindowShortcuts()) {
        for (const toolkit::AppShortcut& shortcut : group.items) {
            // Fails on a shortcut that has no entry, so adding one to the list means adding its
            // effect here. The lookup on the next line would otherwise insert an empty effect.
            ASSERT_TRUE(effects.contains(shortcut.title)) << shortcut.title;
            const Effect& effect = effects[shortcut.title];
            // Sign Out and the administrator's commands need the head signed in.
            if (!m.currentStaff.peek()) m.currentStaff = head;
            // Brings the model back to a known point before the effect's own preparation, which
            // may navigate or open something and so has to come last.
            m.windowRequest = std::nullopt;
            m.navigationHistory.set({});
            m.loadSection(Section::desk);
            if (effect.before) effect.before();
            // Lets the window take in the prepared state, so that the chord meets the menus as
            // they are now.
            main.update();
            const ui::KeyboardShortcut chord = keyboardShortcut(shortcut);
            main.pressShortcut(chord.key, chord.modifiers);
            EXPECT_TRUE(effect.happened()) << shortcut.title << " " << shortcut.displayText();
            ++pressed;
        }
    }
    // Without this count, a list that had lost some shortcuts would still pass, as the loop would
    // simply press fewer.
    EXPECT_EQ(pressed, 27);
}

// A chord is its key together with its four modifiers, so Ctrl+Shift+1 and Ctrl+Alt+1 may stand
// side by side. Inserting the same combination twice reports false and names the later title.
TEST_F(MenuBarTest, NoTwoShortcutsShareAChordAndTheLateSectionsTakeShift) {
    std::set<std::pair<std::string, std::tuple<bool, bool, bool, bool>>> chords;
    std::map<std::string, std::string> shown;
    for (const auto& group : mainWindowShortcuts())
        for (const toolkit::AppShortcut& s : group.items) {
            const ui::KeyboardShortcut chord = keyboardShortcut(s);
            const auto& k = chord.modifiers;
            EXPECT_TRUE(chords.insert({chord.key, {k.ctrl, k.alt, k.shift, k.meta}}).second) << s.title;
            shown[s.title] = s.displayText();
        }
    // The plain digits end with Labels & Cards, the ninth section, on Ctrl+9; the tenth starts
    // again at 1 with Shift. A title missing from the map reads as an empty text and fails the
    // comparison.
    EXPECT_EQ(shown["Class Sets"], "Ctrl+Shift+1");
    EXPECT_EQ(shown["Stocktake"], "Ctrl+Shift+2");
    EXPECT_EQ(shown["Requests"], "Ctrl+Shift+3");
    EXPECT_EQ(shown["Check Out"], "Ctrl+Alt+1");
    EXPECT_EQ(shown["Labels & Cards"], "Ctrl+9");
    EXPECT_EQ(shown["Back"], "Ctrl+[");
    EXPECT_EQ(shown["New Student"], "Ctrl+Shift+N");
    EXPECT_EQ(shown["Help"], "Ctrl+?");
}

TEST_F(MenuBarTest, TheShortcutHelpListsEveryDisplayText) {
    const auto groups = mainWindowShortcuts();
    std::vector<toolkit::HelpTopic> topics{{"shortcuts", "Keyboard shortcuts", {}}};
    // The view's closure refers to topics and groups, so both are declared before the window and
    // outlive it.
    TestWindow help([&] { return ui::AnyView(toolkit::HelpView(topics, groups, "shortcuts", {})); }, {820, 1400});
    const auto texts = help.texts();
    for (const auto& group : groups) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), group.title), texts.end()) << group.title;
        for (const auto& s : group.items) {
            // Compares whole texts, so a title that appears only inside a longer line does not
            // count.
            EXPECT_NE(std::find(texts.begin(), texts.end(), s.title), texts.end()) << s.title;
            EXPECT_NE(std::find(texts.begin(), texts.end(), s.displayText()), texts.end()) << s.displayText();
        }
    }
}

TEST(SectionSymbols, EverySectionAndPaneHasItsSymbolInTheIconSet) {
    const std::pair<Section, const char*> sections[] = {
        {Section::desk, "barcode.viewfinder"},
        {Section::books, "books.vertical"},
        {Section::students, "person.2"},
        {Section::loans, "arrow.up.right.square"},
        {Section::reservations, "bookmark"},
        {Section::fines, "sterlingsign.circle"},
        {Section::reports, "chart.bar"},
        {Section::reminders, "bell"},
        {Section::labels, "tag"},
        {Section::classSets, "rectangle.stack"},
        {Section::stocktake, "checklist"},
        {Section::requests, "text.badge.plus"},
    };
    const std::pair<SettingsTab, const char*> panes[] = {
        {SettingsTab::general, "gearshape"},
        {SettingsTab::loans, "arrow.left.arrow.right"},
        {SettingsTab::fields, "list.bullet.rectangle"},
        {SettingsTab::students, "graduationcap"},
        {SettingsTab::reading, "star.circle"},
        {SettingsTab::schoolSystem, "building.2"},
        {SettingsTab::importData, "square.and.arrow.down"},
        {SettingsTab::yearEnd, "calendar.badge.clock"},
        {SettingsTab::staff, "person.badge.key"},
        {SettingsTab::email, "envelope"},
        {SettingsTab::receipts, "printer"},
        {SettingsTab::sounds, "speaker.wave.2"},
        {SettingsTab::backups, "externaldrive"},
        {SettingsTab::dataProtection, "lock.shield"},
        {SettingsTab::updates, "arrow.triangle.2.circlepath"},
    };
    // A symbol passes only if it maps to a glyph and that glyph has a drawing; with no glyph, the
    // second question is not asked.
    auto drawn = [](const std::string& symbol) {
        auto glyph = symbolGlyph(symbol);
        return glyph && hasGlyphDrawing(*glyph);
    };
    // Stops the test when a section is added without a row in the table above.
    ASSERT_EQ(std::size(sections), std::size(allSections));
    for (auto [section, symbol] : sections) {
        EXPECT_EQ(sectionSymbol(section), symbol) << rawText(section);
        EXPECT_TRUE(drawn(symbol)) << symbol;
    }
    for (auto [pane, symbol] : panes) {
        EXPECT_EQ(settingsPaneSymbol(pane), symbol);
        EXPECT_TRUE(drawn(symbol)) << symbol;
    }
}

}  // namespace
