/*
 * Opens the app's own scenes in test windows and checks the windows, the Go menu and the keys that
 * close the settings. Each test gets a new app on the fixture's environment, picks a scene by its
 * id and changes the model directly or through menus and keys. The model is shared by the windows
 * a test opens, so state set for one window is still there for the next. After a direct change to
 * the model, the window is updated before its title, menus or open state is read.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;

namespace {

// The model fixture is a base class and so is ready before the app member, which needs its
// environment().
struct ShellTest : ::testing::Test, vvdesktop::ModelFixture {
    VevuvezApp app{environment()};

    // The main window's id is the empty string. scenes() is called anew each time and a copy is
    // returned, so the result outlives the list. An unknown id throws, which fails the test at
    // once.
    ui::SceneSpec scene(const std::string& id) {
        for (ui::SceneSpec& s : app.scenes())
            if (s.id == id) return s;
        throw std::out_of_range(id);
    }
    // Separators appear as "—", so the expected lists fix their place too. Without a "Go" menu the
    // result is empty.
    std::vector<std::string> goMenuTitles(ui::testing::TestWindow& window) {
        std::vector<std::string> titles;
        for (const auto& menu : window.menuBar())
            if (menu.title == "Go")
                for (const auto& item : menu.children) titles.push_back(item.isSeparator ? "—" : item.title);
        return titles;
    }
};

TEST_F(ShellTest, OnlyTheMainWindowOpensAtLaunchAndEachWindowHasItsSize) {
    struct Row {
        std::string id, title;
        ui::Size size;
    };
    // The rows stand in the order in which the app lists its scenes, because the loop compares
    // them by index.
    const Row rows[] = {
        {"", "Vevuvez For Vavoduv", {1100, 720}},  {"settings", "Settings", {880, 700}},
        {"help", "Vevuvez Help", {820, 600}},      {"about", "About Vevuvez For Vavoduv", {500, 640}},
        {"report", "Report an Issue", {520, 440}}, {"student", "Student Library", {980, 720}},
    };
    auto scenes = app.scenes();
    // Has to stop the test on a mismatch, since the loop would otherwise read past the end of
    // rows.
    ASSERT_EQ(scenes.size(), std::size(rows));
    for (size_t i = 0; i < scenes.size(); ++i) {
        EXPECT_EQ(scenes[i].id, rows[i].id);
        EXPECT_EQ(scenes[i].title(), rows[i].title);
        EXPECT_EQ(scenes[i].defaultSize, rows[i].size) << rows[i].id;
        EXPECT_EQ(scenes[i].opensAtLaunch, rows[i].id.empty()) << rows[i].id;
    }
    ui::testing::TestWindow main(scene(""));
    EXPECT_EQ(main.window().size(), (ui::Size{1100, 720}));
    // Compares addresses: the app must hand out the model's own kiosk object, not a second one
    // with equal contents.
    EXPECT_EQ(&app.kiosk(), app.model().kiosk.get());
}

TEST_F(ShellTest, TheTitleFollowsTheSchoolName) {
    ui::testing::TestWindow main(scene(""));
    EXPECT_EQ(main.window().title(), "Vevuvez For Vavoduv");
    app.model().settings.modify([](LibrarySettings& s) { s.schoolName = "Ashgrove"; });
    main.update();
    EXPECT_EQ(main.window().title(), "Ashgrove – Vevuvez For Vavoduv");
}

TEST_F(ShellTest, TheGoMenuListsTheVisibleSections) {
    AppModel& m = app.model();
    // Switches off both optional sections, so the list below is the fixed part of the menu:
    // "Back", a separator and ten sections.
    m.settings.modify([](LibrarySettings& s) {
        s.studentRequests = false;
        s.finesEnabled = false;
    });
    ui::testing::TestWindow main(scene(""));
    const std::vector<std::string> ten = {
        "Back",         "—",       "Desk",      "Books",          "Students",   "On Loan",
        "Reservations", "Reports", "Reminders", "Labels & Cards", "Class Sets", "Stocktake"};
    EXPECT_EQ(goMenuTitles(main), ten);

    m.settings.modify([](LibrarySettings& s) { s.finesEnabled = true; });
    main.update();
    auto titles = goMenuTitles(main);
    // Twelve entries become thirteen. Fines goes in at index 7, between Reservations and Reports,
    // and so moves the later entries by one; Requests, switched on below, goes to the end instead.
    ASSERT_EQ(titles.size(), ten.size() + 1);
    EXPECT_EQ(titles[6], "Reservations");
    EXPECT_EQ(titles[7], "Fines");
    EXPECT_EQ(titles[8], "Reports");

    m.settings.modify([](LibrarySettings& s) { s.studentRequests = true; });
    main.update();
    EXPECT_EQ(goMenuTitles(main).back(), "Requests");
}

TEST_F(ShellTest, ChoosingTheShownSectionReloadsItInPlace) {
    vvtest::LibraryFile library;
    AppModel& m = app.model();
    m.store = library.store;
    ui::testing::TestWindow main(scene(""));
    int64_t book = vvtest::addBook(*library.store, "B1", "Holes");
    // The loan goes straight into the store after the window was made, so it gets into the model's
    // list only if choosing Desk reads the store again.
    library.store->checkOut(book, vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace"), {}, vvdesktop::fixedNow);
    // A leftover suggestion, planted to show that choosing the section again clears it.
    m.suggestions = std::vector<Suggestion>{{.id = "x"}};

    ASSERT_TRUE(main.chooseMenuBarItem({"Go", "Desk"}));
    EXPECT_EQ(m.section.peek(), Section::desk);
    EXPECT_EQ(m.activeLoans.peek().size(), 1u) << "the desk's lists reloaded";
    EXPECT_TRUE(m.navigationHistory.peek().empty()) << "no history entry";
    EXPECT_FALSE(m.pendingLeave.peek()) << "no question";
    EXPECT_TRUE(m.suggestions.peek().empty());

    ASSERT_TRUE(main.chooseMenuBarItem({"Go", "Books"}));
    EXPECT_EQ(m.section.peek(), Section::books);
    // Going to another section records the one that was left, so the single entry is Desk.
    ASSERT_EQ(m.navigationHistory.peek().size(), 1u);
    EXPECT_EQ(m.navigationHistory.peek()[0].section, Section::desk);

    ASSERT_TRUE(main.chooseMenuBarItem({"Go", "Back"}));
    EXPECT_EQ(m.section.peek(), Section::desk);
    // Back takes its entry off the history and adds none for Books; otherwise the next Back would
    // return there.
    EXPECT_TRUE(m.navigationHistory.peek().empty());
    ASSERT_TRUE(main.chooseMenuBarItem({"Go", "Back"})) << "an empty history changes nothing";
    EXPECT_EQ(m.section.peek(), Section::desk);
}

TEST_F(ShellTest, TheMainWindowIsDrawnInBothAppearances) {
    for (auto [appearance, name] :
         {std::pair{AppAppearance::light, "desktop-main-light"}, std::pair{AppAppearance::dark, "desktop-main-dark"}}) {
        // Set before the window is made, so that it is drawn in this appearance from the start.
        app.model().appearance = appearance;
        ui::testing::TestWindow main(scene(""));
        EXPECT_EQ(main.window().appearance(),
                  appearance == AppAppearance::dark ? ui::Appearance::dark : ui::Appearance::light);
        EXPECT_TRUE(main.findText("Desk"));
        EXPECT_TRUE(std::filesystem::exists(main.writePNG(name)));
    }
}

// The settings window goes with Escape or Ctrl+W, from a field as from the window; a question
// it asks takes Escape for itself.
TEST_F(ShellTest, TheSettingsWindowClosesWithEscapeAndCtrlW) {
    vvtest::LibraryFile library;
    // Marked before the model adopts the store, so the library counts as set up by the time the
    // app sees it.
    library.store->setOnboardingDone();
    app.model().adopt(library.store);
    // Shows the form that holds the "connectAddress" field; the cases that press a key in a field
    // need it to take the focus.
    app.model().showConnectForm = true;
    struct Case {
        const char* name;
        bool inField;
        std::function<void(ui::testing::TestWindow&)> press;
    };
    const Case cases[] = {
        {"Escape", false, [](ui::testing::TestWindow& w) { w.press(ui::Key::escape); }},
        {"Escape in a field", true, [](ui::testing::TestWindow& w) { w.press(ui::Key::escape); }},
        {"Ctrl+W", false, [](ui::testing::TestWindow& w) { w.pressShortcut("w", {.ctrl = true}); }},
        {"Ctrl+W in a field", true, [](ui::testing::TestWindow& w) { w.pressShortcut("w", {.ctrl = true}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case closes its window, so the next needs a new one.
        ui::testing::TestWindow settings(scene("settings"));
        ASSERT_TRUE(settings.window().isOpen());
        if (c.inField) {
            ASSERT_TRUE(settings.focus("connectAddress"));
        }
        c.press(settings);
        // The window's open state is read only after an update, so that the effect of the key has
        // been carried out.
        settings.update();
        EXPECT_FALSE(settings.window().isOpen());
    }
    ui::testing::TestWindow asking(scene("settings"));
    // This flag makes the settings window ask its question. The first Escape must clear the flag
    // and go no further; with the question gone, Ctrl+W closes the window as usual.
    app.model().confirmRollover = true;
    asking.update();
    asking.press(ui::Key::escape);
    asking.update();
    EXPECT_FALSE(app.model().confirmRollover.peek()) << "Escape cancels the question";
    EXPECT_TRUE(asking.window().isOpen()) << "and leaves the window open";
    asking.pressShortcut("w", {.ctrl = true});
    asking.update();
    EXPECT_FALSE(asking.window().isOpen());
}

}  // namespace
