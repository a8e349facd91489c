// The student window's shell over a real library: its layout for the width it is given, the
// search tab, the header, the tab row, the one sheet, and locking when it appears.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "Vevuvez/StudentWindow/HomeTab.hpp"
#include "Vevuvez/StudentWindow/KioskLock.hpp"
#include "Vevuvez/StudentWindow/StudentWindow.hpp"
#include "Vevuvez/tests/StudentWindow/StudentViewsSupport.hpp"
#include "platform/ui/tests/Support/Found.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using namespace vvkiosk;
using ui::testing::TestWindow;
using ui::testing::ViewNode;

namespace {

// Gives the tests one way to build the window around a model they keep. The content closure holds
// the model by reference, so the model must outlive each window made from this scene, while the
// colour scheme is copied. Tests set the model before or after the window is built, call update()
// so that the view catches up, then read either the view tree or the model. Light is the default,
// which is why colours are compared with the theme's light values further down.
ui::SceneSpec studentScene(KioskModel& kiosk, ui::Size size, ui::ColorScheme scheme = ui::ColorScheme::light) {
    ui::SceneSpec spec;
    spec.id = "studentTest";
    spec.title = [] { return std::string("Student Library"); };
    spec.content = [&kiosk, scheme] { return ui::AnyView(StudentWindow(kiosk)).preferredColorScheme(scheme); };
    spec.defaultSize = size;
    return spec;
}

// A feed the store never makes: its going shows that the feed was read again.
HomeFeed sentinelFeed() {
    HomeFeed feed;
    feed.shelves.push_back(HomeShelf{.id = "sentinel", .title = "Sentinel"});
    return feed;
}

// Matches on the fully qualified type name as text, so renaming BookCard or moving it to another
// namespace makes this count 0 without a compile error.
size_t cardsIn(const ViewNode& node) {
    return node.all([](const ViewNode& n) { return n.type == "vevuvez::desktop::BookCard"; }).size();
}

// The lock is shared by the whole process, so it is released here even when an assertion ends a
// test early. This body runs before the base fixture's members go, so the model still exists while
// the lock lets go.
struct StudentShell : StudentViews {
    ~StudentShell() override { KioskLock::shared().unlock(); }
    // Numbering from 100 keeps three digits in each title, so text order and number order agree:
    // "Title 100", "Title 101" and so on. It writes to the store only; the model shows the books
    // after kiosk.reload().
    void addTitles(int count) {
        for (int i = 0; i < count; ++i)
            vvtest::addBook(store(), "B" + std::to_string(i), "Title " + std::to_string(100 + i));
    }
};

// Pins the two sizing functions at their ends. The field is 551 wide at both 900 and 1200, so it
// stops growing, and it never goes under 220 in these cases. A width close to zero still gives one
// card per row, so a row is never empty.
TEST(StudentWindowLayout, TheWidthGivesTheCardsPerRowAndTheSearchFieldsWidth) {
    struct Case {
        double width;
        int cards;
        double field;
    } cases[] = {{900, 4, 551}, {1200, 6, 551}, {400, 1, 220}, {220, 1, 220}, {100, 1, 220}, {1e-9, 1, 220}};
    for (const Case& c : cases) {
        EXPECT_EQ(searchCardsPerRow(c.width), c.cards) << c.width;
        EXPECT_DOUBLE_EQ(searchFieldWidth(c.width), c.field) << c.width;
    }
    // A new width is kept only when it is a real change and a plausible window. Against a stored
    // 900, 901 differs by exactly 1 and is dropped while 901.5 is kept; 100 is dropped and 101
    // kept, however far both are from 900. Infinity is far from 900 and above the lower bound, so
    // it has to be turned away by itself.
    struct Stored {
        double laidOut, stored;
        bool stores;
    } widths[] = {{100, 900, false},
                  {99, 900, false},
                  {900.5, 900, false},
                  {901, 900, false},
                  {901.5, 900, true},
                  {101, 900, true},
                  {std::numeric_limits<double>::infinity(), 900, false},
                  {std::numeric_limits<double>::quiet_NaN(), 900, false}};
    for (const Stored& w : widths) EXPECT_EQ(storesWindowWidth(w.laidOut, w.stored), w.stores) << w.laidOut;
}

// Seven books leave a part-filled last row at two of the widths: 4 + 3 at 900, 6 + 1 at 1200, and
// seven rows of one at 400. Counting row.0 checks the width rule, and counting all the results
// checks that the short last row is not lost.
TEST_F(StudentShell, TheResultsFillRowsForTheWindowsWidthAndTheFieldFollows) {
    addTitles(7);
    kiosk.tab = StudentTab::search;
    kiosk.reload();
    const std::pair<double, size_t> rows[] = {{900, 4}, {1200, 6}, {400, 1}};
    for (const auto& [width, perRow] : rows) {
        SCOPED_TRACE(width);
        TestWindow w(studentScene(kiosk, {width, 900}));
        w.update();
        // The window has written its own laid-out width into the model during update(); the test
        // never sets it.
        EXPECT_DOUBLE_EQ(kiosk.windowWidth.peek(), width);
        ASSERT_TRUE(w.inspect("row.0"));
        EXPECT_EQ(cardsIn(*w.inspect("row.0")), perRow);
        EXPECT_EQ(cardsIn(*w.inspect("results")), 7u);
        EXPECT_DOUBLE_EQ(w.frame("search").width, searchFieldWidth(width));
        EXPECT_FALSE(shows(w, "Type in the box to find more books."));
    }
}

// The fields draw at the sizes they are built at, and the field a pupil or a member of staff types
// into next takes the keyboard focus as it appears, so a scanned card is never lost.
TEST_F(StudentShell, TheFieldsDrawAtTheirSizesAndTheNextOneTakesTheFocus) {
    vvtest::addBook(store(), "B1", "Holes");
    kiosk.reload();
    // Looks for the text field inside the view with this id, since the id may sit on a wrapper.
    // With no field it gives 0, which fails the size comparison instead of reading an empty list.
    auto fieldSize = [](TestWindow& w, const std::string& id) {
        auto fields = w.inspect(id)->all([](const ViewNode& n) { return n.kind == "textField"; });
        return fields.empty() ? 0.0 : fields.front().font.size;
    };
    {
        kiosk.tab = StudentTab::search;
        TestWindow w(studentScene(kiosk, {980, 720}));
        w.update();
        EXPECT_EQ(fieldSize(w, "search"), 20);
    }
    {
        // HomeTab stands here without the window around it, and it is the window's appearing that
        // loads the feed, so the test loads it by hand.
        kiosk.loadFeed();
        TestWindow w([&] { return ui::AnyView(HomeTab(kiosk)); }, {900, 700});
        w.update();
        ASSERT_TRUE(w.find("homeCode"));
        EXPECT_EQ(fieldSize(w, "homeCode"), 16);
    }
    {
        kiosk.select(listing("Holes"));
        kiosk.step = KioskStep::enterID(KioskAction::borrow);
        TestWindow w([&] { return ui::AnyView(BookSheet(kiosk)); }, {600, 520});
        w.update();
        EXPECT_EQ(fieldSize(w, "studentCode"), 20);
        EXPECT_EQ(w.focusedFieldId(), "studentCode") << "after Borrow the ID field has the keyboard";
    }
    {
        // Sets the model's flag alone. The exit sheet needs no more than that, and the real lock
        // on the window is not engaged.
        kiosk.locked = true;
        kiosk.exitOpen = true;
        TestWindow w(studentScene(kiosk, {980, 720}));
        w.update();
        ASSERT_TRUE(w.find("exitSheet"));
        EXPECT_EQ(w.focusedFieldId(), "exitSecret") << "the staff exit's PIN field has the keyboard";
        kiosk.cancelExit();
        kiosk.locked = false;
    }
}

// A pupil with a screen reader meets the book's sheet at every step of borrowing, inside the
// sheet's dialog: the actions, the ID field and the outcome.
TEST_F(StudentShell, TheBooksSheetReachesAScreenReaderAtEveryStep) {
    vvtest::addBook(store(), "B1", "Holes");
    kiosk.reload();
    TestWindow w(studentScene(kiosk, {980, 720}));
    w.update();
    // Goes through the nodes in the order they are listed and remembers the depth of the dialog
    // last met. A later node counts as inside when it is deeper: with the dialog at depth 3, a
    // button at 4 is found and one at 3 is not. Anything listed before the dialog, such as the
    // page behind it, can't match.
    auto inSheet = [&](const std::string& role, const std::string& name) {
        std::optional<int> dialog;
        for (const auto& n : w.screenReaderNodes()) {
            if (n.role == "dialog") dialog = n.depth;
            if (dialog && n.depth > *dialog && n.role == role && n.name == name) return true;
        }
        return false;
    };
    // The same window is kept through all the steps, so each check also shows that the open sheet
    // follows a change of step.
    kiosk.select(listing("Holes"));
    w.update();
    EXPECT_TRUE(inSheet("text", "Holes"));
    EXPECT_TRUE(inSheet("button", "Borrow"));
    EXPECT_TRUE(inSheet("button", "Close"));
    kiosk.step = KioskStep::enterID(KioskAction::borrow);
    w.update();
    EXPECT_TRUE(inSheet("field", "Your student ID"));
    EXPECT_TRUE(inSheet("button", "Borrow"));
    EXPECT_TRUE(inSheet("button", "Back"));
    kiosk.step = KioskStep::finished(true, "Enjoy it!");
    w.update();
    EXPECT_TRUE(inSheet("text", "All done!"));
    EXPECT_TRUE(inSheet("button", "OK"));
}

TEST_F(StudentShell, AResizeOfAPointOrLessLeavesTheStoredWidth) {
    TestWindow w(studentScene(kiosk, {900, 700}));
    w.update();
    ASSERT_DOUBLE_EQ(kiosk.windowWidth.peek(), 900);
    // 0.6 of a point is within the tolerance, so the stored width stays 900 although the window
    // itself is now wider. The move to 640 that follows shows that resizes are still being
    // listened to.
    w.window().resize({900.6, 700});
    w.update();
    EXPECT_DOUBLE_EQ(kiosk.windowWidth.peek(), 900);
    w.window().resize({640, 700});
    w.update();
    EXPECT_DOUBLE_EQ(kiosk.windowWidth.peek(), 640);
}

TEST_F(StudentShell, FortyEightResultsAskForMoreTypingAndFortySevenDoNot) {
    addTitles(48);
    kiosk.tab = StudentTab::search;
    kiosk.reload();
    ASSERT_EQ(kiosk.listings->size(), 48u);
    TestWindow w(studentScene(kiosk, {900, 700}));
    w.update();
    EXPECT_TRUE(shows(w, "Type in the box to find more books."));
    // 48 books at 4 a row make 12 rows, so row.11 is the last one and it is full.
    EXPECT_EQ(cardsIn(*w.inspect("row.11")), 4u);

    // Takes one row off a copy of the listings and puts the copy back, leaving the store with its
    // 48 books. The hint therefore has to follow the number of rows shown, not the size of the
    // catalogue.
    auto shorter = kiosk.listings.peek();
    shorter.pop_back();
    kiosk.listings = shorter;
    w.update();
    EXPECT_FALSE(shows(w, "Type in the box to find more books."));
}

TEST_F(StudentShell, AnEmptyCatalogueShowsTheEmptyStateAndTypingSearchesAtEachKeystroke) {
    kiosk.tab = StudentTab::search;
    kiosk.reload();
    TestWindow w(studentScene(kiosk, {900, 700}));
    w.update();
    EXPECT_TRUE(shows(w, "No books found"));
    EXPECT_TRUE(shows(w, "Try typing a different word."));
    ASSERT_TRUE(w.inspect("search"));
    EXPECT_EQ(found(w.inspect("search")->first([](const ViewNode& n) { return !n.placeholder.empty(); })).placeholder,
              "Type a title, author or topic\u2026");

    // The books go in after the reload and nothing reloads the model, so only the typing can bring
    // them into view. "Ho" fits Holes but not Heidi, which tells a filtered search from a plain
    // re-read.
    vvtest::addBook(store(), "H1", "Holes");
    vvtest::addBook(store(), "H2", "Heidi");
    ASSERT_TRUE(w.focus("search"));
    w.type("Ho");
    w.update();
    EXPECT_EQ(kiosk.search.peek(), "Ho");
    ASSERT_EQ(kiosk.listings->size(), 1u);
    EXPECT_EQ(kiosk.listings->front().book.title, "Holes");
    EXPECT_FALSE(shows(w, "No books found"));

    // A lent copy leaves the shelf: the check hides it at once.
    const int64_t pupil = vvtest::addStudent(store(), "S1", "Ada", "Lovelace");
    // Goes straight to the store, so the rows on show don't know of the loan until the check box
    // makes the model read again. The search "Ho" still stands, and Holes was its only match, so
    // the list becomes empty.
    lend(store().listings("Holes", false, true).front().book.id, pupil, clock);
    w.click("Only books on the shelf");
    w.update();
    EXPECT_TRUE(kiosk.onShelfOnly.peek());
    EXPECT_TRUE(shows(w, "No books found"));
}

// An empty name falls back to "Library", a single letter is enough to be used, and characters that
// look like markup must appear exactly as they were typed.
TEST_F(StudentShell, TheHeaderNamesTheSchoolOrTheLibrary) {
    for (const std::string& name : {std::string(), std::string("Q"), std::string("<b>Hill & Dale</b>")}) {
        changeSettings([&](LibrarySettings& s) { s.schoolName = name; });
        kiosk.reload();
        TestWindow w(studentScene(kiosk, {900, 700}));
        w.update();
        ASSERT_TRUE(w.inspect("schoolName"));
        EXPECT_EQ(found(w.inspect("schoolName")->firstOfKind("text")).text, name.empty() ? "Library" : name);
        EXPECT_TRUE(shows(w, "Look for a book"));
        EXPECT_FALSE(w.find("staffExit")) << "no way out is shown while not locked";
    }
}

TEST_F(StudentShell, TheTabRowNamesTheShownTabAndPressingItAgainSelectsItAgain) {
    kiosk.tab = StudentTab::search;
    TestWindow w(studentScene(kiosk, {900, 700}));
    // Also asks for the spoken hint, so a tab that lost its description counts as missing.
    w.update();
    // Each tab reaches a screen reader as a page tab, the shown one selected.
    auto tab = [&](const std::string& name) -> std::optional<ui::testing::ScreenReaderNode> {
        for (const auto& n : w.screenReaderNodes())
            if (n.role == "page tab" && n.name == name && n.description == "Switches to this tab.") return n;
        return std::nullopt;
    };
    ASSERT_TRUE(tab("Search"));
    EXPECT_TRUE(tab("Search")->selected);
    ASSERT_TRUE(tab("Home"));
    EXPECT_FALSE(tab("Home")->selected);
    const ViewNode search = *w.inspect("tab.Search");
    EXPECT_EQ(found(search.firstText("Search")).color, toolkit::Theme::accent().light());
    EXPECT_EQ(found(search.firstText("Search")).font, ui::Font::system(16, ui::Font::Weight::semibold));
    ASSERT_TRUE(w.inspect("tab.Home"));
    EXPECT_EQ(found(w.inspect("tab.Home")->firstText("Home")).color, toolkit::Theme::secondaryText().light());

    w.click("Home");
    w.update();
    EXPECT_EQ(kiosk.tab.peek(), StudentTab::home);
    // Home pressed while it is shown reads the home feed again.
    kiosk.feed = sentinelFeed();
    w.click("Home");
    w.update();
    EXPECT_NE(kiosk.feed.peek(), sentinelFeed());
    ASSERT_TRUE(tab("Home"));
    EXPECT_TRUE(tab("Home")->selected);
    EXPECT_FALSE(tab("Search")->selected);
}

// The name depends on the bytes alone, so the same logo finds its file again after a restart. The
// expected name for "abc" is fixed here: a change to the hash fails this test, and would also
// leave files written under earlier names unused.
TEST_F(StudentShell, TheLogoIsShownFromAFileNamedByItsHash) {
    const Bytes abc{'a', 'b', 'c'};
    const auto named = studentLogoFile(abc);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->filename(), "draft-e71fa2190541574b.jpg");

    // Equal in length and different in content, so names made from the size alone would clash.
    Bytes one(40, 1), two(40, 2);
    const auto first = studentLogoFile(one), second = studentLogoFile(two);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // A restart finds the file already written and keeps it as it is.
    std::ofstream(*first, std::ios::trunc) << "kept";
    EXPECT_EQ(studentLogoFile(one), first);
    std::ifstream in(*first);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "kept");
    // These files outlast the test. Left behind, the one holding "kept" would be taken for an
    // already written logo by the window below and by the next run.
    std::filesystem::remove(*first);
    std::filesystem::remove(*second);
    std::filesystem::remove(*named);

    // The file was removed just above, so finding it again shows that the window wrote it through
    // the same function. Forty equal bytes are no picture, so the width of 48 comes from the
    // layout and not from the image.
    kiosk.logoData = one;
    TestWindow w(studentScene(kiosk, {900, 700}));
    w.update();
    ASSERT_TRUE(w.find("logo"));
    EXPECT_DOUBLE_EQ(w.frame("logo").width, 48);
    EXPECT_TRUE(std::filesystem::exists(*first));
    std::filesystem::remove(*first);
}

// Stands in for the platform's guard and notes each request in order: true to hold the session
// open, false to let it end.
struct RecordingSessionGuard : SessionEndGuard {
    std::vector<bool> calls;
    void refuseSessionEnd(bool refusing) override { calls.push_back(refusing); }
};

// Locking needs both a request and a model that isn't locked yet, so only the third case locks;
// the feed is read in all three. The guard is called just twice, for that lock and its release:
// the unlock() that ends the first two rounds has nothing to release and must not reach it.
TEST_F(StudentShell, AppearingLocksWhenAskedAndAlwaysLoadsTheFeed) {
    auto guard = std::make_shared<RecordingSessionGuard>();
    KioskLock::shared().sessionGuard = guard;
    struct Case {
        bool asked, alreadyLocked, locks;
    } cases[] = {{false, false, false}, {true, true, false}, {true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + std::to_string(c.alreadyLocked));
        kiosk.lockRequested = [&] { return c.asked; };
        kiosk.locked = c.alreadyLocked;
        kiosk.feed = sentinelFeed();
        TestWindow w(studentScene(kiosk, {900, 700}));
        w.update();
        // The lock looks for its window on a timer, so a single update is not enough. Only the
        // case expected to lock waits.
        if (c.locks) settle(w, [] { return KioskLock::shared().isLocked(); });
        EXPECT_EQ(KioskLock::shared().isLocked(), c.locks);
        EXPECT_EQ(w.window().isKioskLocked(), c.locks);
        EXPECT_EQ(kiosk.locked.peek(), c.alreadyLocked || c.locks);
        EXPECT_NE(kiosk.feed.peek(), sentinelFeed()) << "the feed is loaded";
        KioskLock::shared().unlock();
        w.update();
    }
    EXPECT_EQ(guard->calls, (std::vector<bool>{true, false}));
    // The shared lock lives on after this test, so the platform's guard is put back for the tests
    // that follow.
    KioskLock::shared().sessionGuard = std::make_shared<PlatformSessionEndGuard>();
}

}  // namespace

namespace {

// Locked, the window is the pupils': the ID field has the keyboard as it locks, and again once
// the staff's exit sheet is cancelled.
TEST_F(StudentShell, TheLockedWindowsIDFieldHasTheKeyboard) {
    kiosk.lockRequested = [] { return true; };
    kiosk.tab = StudentTab::home;
    TestWindow w(studentScene(kiosk, {900, 700}));
    settle(w, [&] { return kiosk.locked.peek(); });
    w.update();
    ASSERT_TRUE(w.window().isKioskLocked());
    EXPECT_EQ(w.focusedFieldId(), "homeCode");
    // Opens the staff's sheet directly on the model. The focus must move to it and, after
    // cancelExit() closes it, return to the ID field without a click, or a card scanned next would
    // be typed into nothing.
    kiosk.exitOpen = true;
    w.update();
    ASSERT_EQ(w.focusedFieldId(), "exitSecret");
    kiosk.cancelExit();
    w.update();
    EXPECT_EQ(w.focusedFieldId(), "homeCode");
    KioskLock::shared().unlock();
    w.update();
}

// Draws 18 pictures: four tabs, locked and unlocked, in light and dark, and the exit sheet once in
// each appearance. A name reads like "StudentWindow-home-locked-light". What is asserted is that
// the way out is there exactly when the model is locked, on every tab; the rest is for the eye.
TEST_F(StudentShell, EveryTabAndTheExitSheetRenderLockedAndUnlockedInBothAppearances) {
    changeSettings([](LibrarySettings& s) {
        s.schoolName = "Hillside Primary";
        s.readingJourney = true;
        s.leaderboard = LeaderboardMode::school;
    });
    for (const char* title : {"Holes", "The Iron Man", "Matilda", "Wonder", "Coraline", "Skellig"})
        vvtest::addBook(store(), std::string("C-") + title, title);
    kiosk.reload();
    const std::pair<StudentTab, const char*> tabs[] = {{StudentTab::home, "home"},
                                                       {StudentTab::search, "search"},
                                                       {StudentTab::reading, "reading"},
                                                       {StudentTab::leaders, "leaders"}};
    for (ui::ColorScheme scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string appearance = scheme == ui::ColorScheme::light ? "light" : "dark";
        for (bool locked : {false, true}) {
            kiosk.locked = locked;
            TestWindow w(studentScene(kiosk, {980, 720}, scheme));
            for (const auto& [tab, name] : tabs) {
                kiosk.select(tab);
                w.update();
                EXPECT_EQ(bool(w.find("staffExit")), locked);
                w.writePNG(std::string("StudentWindow-") + name + (locked ? "-locked-" : "-unlocked-") + appearance);
            }
        }
        kiosk.locked = true;
        kiosk.exitOpen = true;
        kiosk.exitProblem = std::string("That isn't right. Try again.");
        TestWindow w(studentScene(kiosk, {980, 720}, scheme));
        w.update();
        ASSERT_TRUE(w.find("exitSheet"));
        w.writePNG("StudentWindow-exit-sheet-" + appearance);
        // Both appearances share one model, so a sheet left open here would lie over the dark
        // pictures of the tabs.
        kiosk.cancelExit();
        kiosk.locked = false;
    }
}

}  // namespace

namespace {

TEST_F(StudentShell, EachOpeningOfTheWindowLocksItAgainAndLoadsTheFeed) {
    kiosk.lockRequested = [] { return true; };
    ui::Application& app = ui::Application::shared();
    // The application keeps a scene's window for the process, built over this test's model: a
    // scene of this run's own, so a repeated run never opens the last one's.
    ui::SceneSpec scene = studentScene(kiosk, {900, 700});
    static int runs = 0;
    scene.id += "." + std::to_string(++runs);
    app.addScene(scene);
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        kiosk.feed = sentinelFeed();
        ui::Window& w = app.openWindow(scene.id);
        // Waits up to a second (40 times 25 ms) like settle(), but the application owns this
        // window, so its own event loop is turned instead of a test window's update().
        for (int i = 0; i < 40 && !kiosk.locked.peek(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            app.processEvents();
        }
        EXPECT_TRUE(kiosk.locked.peek());
        EXPECT_TRUE(w.isKioskLocked());
        EXPECT_NE(kiosk.feed.peek(), sentinelFeed());
        // Leaving has to close the window, or the second round would only find it still open and
        // prove nothing about opening it again.
        kiosk.requestExit();
        app.processEvents();
        EXPECT_FALSE(w.isOpen());
    }
}

}  // namespace
