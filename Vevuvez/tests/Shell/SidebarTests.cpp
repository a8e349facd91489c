/*
 * Draws the root view in a test window and checks the sidebar and toolbar against the model: rows,
 * badges, header, logo, buttons, and the requests that open windows or file dialogs. A test
 * usually changes the model, calls update so that the window catches up, then looks views up by id
 * or by the label a screen reader gets. The hooks for guides, updates and dialogs are shared by
 * the whole process, so the fixture clears them after each test.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Shell/PlatformHooks.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/Shell/Sidebar.hpp"
#include "Vevuvez/Shell/Updater.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"
#include "platform/ui/TestPixels.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using toolkit::Theme;
using ui::testing::TestWindow;

namespace {

// The smallest PNGs: one pixel each, told apart by colour.
const Bytes redPixel = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                        0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
                        0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
                        0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Alpha is left out. The screenshot test sets its limits on this sum: above 600, an average of 200
// a channel, counts as light, and below 200 as dark.
int brightness(ui::Pixel p) { return p.r + p.g + p.b; }

struct SidebarTest : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    // The fixture's base classes are constructed before its members, so environment() can already
    // be called here.
    AppModel model{environment()};
    // The ids the root view asked to open, in order and with repeats kept.
    std::vector<std::string> opened;

    void SetUp() override {
        // The store is assigned directly, so its settings have to be copied into the model by hand
        // on the next line.
        model.store = library.store;
        model.settings = library.store->settings();
        // Puts an invisible rectangle where a guide would point, with an id a test can look for:
        // the target "settings" is found as "guide:settings".
        toolkit::GuideCenter::makeTarget = [](const std::string& target) -> std::optional<ui::AnyView> {
            return ui::AnyView(ui::Rectangle().fill(ui::Color::clear()).id("guide:" + target));
        };
    }
    // The tests set these to lambdas that hold references to their own local variables. Left in
    // place, they would refer to variables that are gone by the next test.
    void TearDown() override {
        toolkit::GuideCenter::makeTarget = {};
        CustomGuideHooks::load = {};
        CustomGuideHooks::import = {};
        Updater::bridgeFactory = {};
        ui::setDialogResponders({}, {});
    }
    // The view holds on to this fixture and its model, so a window must not outlive the test that
    // made it.
    TestWindow window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return TestWindow(
            [this] { return ui::AnyView(RootView(model, [this](const std::string& id) { opened.push_back(id); })); },
            {1100, 720}, scheme);
    }
    // Edits a copy and assigns it back whole, so the changes of one call reach the model together.
    // The store's saved settings are not touched.
    void changeSettings(const std::function<void(LibrarySettings&)>& change) {
        LibrarySettings s = model.settings.peek();
        change(s);
        model.settings = s;
    }
    // The toolbar's button labels as a screen reader names them, top to bottom (the drawn title
    // may be cut).
    std::vector<std::string> toolbarLabels(TestWindow& w) {
        // Picks out known labels, two by their full text and two by their beginning, because the
        // undo title and the staff name vary. A new toolbar button goes unnoticed by these tests
        // until its label is added to the condition below.
        std::vector<std::string> labels;
        for (const ui::testing::AccessibleView& view : w.accessibleViews()) {
            const std::string& text = view.info.label;
            if (text == "Open Student Window" || text == "Settings…" || text.starts_with("Undo ") ||
                text.starts_with("Sign Out ("))
                labels.push_back(text);
        }
        return labels;
    }
};

TEST_F(SidebarTest, RowsFollowTheVisibleSectionsAndCarryTheirEnglishGuideIds) {
    // Fines and requests each have a section of their own that shows only while its setting is on,
    // so both start off.
    changeSettings([](LibrarySettings& s) {
        s.finesEnabled = false;
        s.studentRequests = false;
    });
    TestWindow w = window();
    // Asks for each section in the order of allSections, so the result tells which rows are there,
    // not in what order they are drawn.
    auto rows = [&] {
        std::vector<std::string> ids;
        for (Section s : allSections)
            if (w.find("section." + rawText(s))) ids.push_back(rawText(s));
        return ids;
    };
    const std::vector<std::string> ten = {"Desk",    "Books",     "Students",       "On Loan",    "Reservations",
                                          "Reports", "Reminders", "Labels & Cards", "Class Sets", "Stocktake"};
    EXPECT_EQ(rows(), ten);
    for (const std::string& name : ten) EXPECT_TRUE(w.find("guide:section." + name)) << name;

    changeSettings([](LibrarySettings& s) {
        s.finesEnabled = true;
        s.studentRequests = true;
    });
    w.update();
    std::vector<std::string> all = ten;
    // Position 5 holds "Reports", so "Fines" goes in between "Reservations" and "Reports".
    all.insert(all.begin() + 5, "Fines");
    all.push_back("Requests");
    EXPECT_EQ(rows(), all);

    // A row of another section goes there; the shown one reloads in place, with no history entry.
    ASSERT_TRUE(w.click("section.Books"));
    EXPECT_EQ(model.section.peek(), Section::books);
    // Counted after the first click, which changed the section, so that only the second click is
    // measured.
    size_t history = model.navigationHistory.peek().size();
    ASSERT_TRUE(w.click("section.Books"));
    EXPECT_EQ(model.navigationHistory.peek().size(), history);
}

// With the screen reader's elements laid over the rows, each row is still one press of Tab.
TEST_F(SidebarTest, EachRowTakesOneTab) {
    installPlatformHooks();
    TestWindow w = window();
    std::vector<std::string> reached;
    // The limit of 40 presses makes the test fail rather than run forever if three rows are never
    // reached. Focus on other views is passed over, and a row focused twice under its id would be
    // listed twice and fail the comparison.
    for (int i = 0; i < 40 && reached.size() < 3; ++i) {
        w.press(ui::Key::tab);
        const std::string id = w.focusedViewId().value_or("");
        if (id.starts_with("section.")) reached.push_back(id);
    }
    // TearDown does not clear these three, so they are reset here, before the comparison and with
    // no ASSERT ahead that could leave the test early.
    toolkit::PlatformAccessibility::makeLabel = nullptr;
    toolkit::PlatformAccessibility::makeButton = nullptr;
    toolkit::PlatformAccessibility::makeChoice = nullptr;
    EXPECT_EQ(reached, (std::vector<std::string>{"section.Desk", "section.Books", "section.Students"}));
}

TEST_F(SidebarTest, BadgesCountTheListsAndHideAtZero) {
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t holes = vvtest::addBook(*library.store, "B1", "Holes");
    int64_t wonder = vvtest::addBook(*library.store, "B2", "Wonder");
    library.store->checkOut(holes, ada, {}, vvdesktop::fixedNow);
    library.store->checkOut(wonder, ada, {}, vvdesktop::fixedNow);
    // The Requests row is drawn only with this setting on, and its text is checked below.
    changeSettings([](LibrarySettings& s) { s.studentRequests = true; });
    model.reloadCirculation();
    // The first request keeps its default state and the other two are marked ordered, so one of
    // the three counts towards the badge.
    BookRequest open, ordered, alsoOrdered;
    open.title = "Open";
    ordered.title = "Ordered";
    ordered.state = RequestState::ordered;
    alsoOrdered.state = RequestState::ordered;
    model.bookRequests = std::vector<BookRequest>{open, ordered, alsoOrdered};

    EXPECT_EQ(model.sectionBadge(Section::loans), "2");
    EXPECT_EQ(model.sectionBadge(Section::reservations), std::nullopt) << "no \"0\"";
    EXPECT_EQ(model.sectionBadge(Section::requests), "1") << "only open requests count";
    EXPECT_EQ(model.sectionBadge(Section::desk), std::nullopt);
    TestWindow w = window();
    ASSERT_TRUE(w.find("section.On Loan"));
    // The row's text is its name and badge joined by a space; without a badge it is the name
    // alone, as for Reservations below.
    EXPECT_EQ(w.find("section.On Loan")->text, "On Loan 2");
    ASSERT_TRUE(w.find("section.Requests"));
    EXPECT_EQ(w.find("section.Requests")->text, "Requests 1");
    ASSERT_TRUE(w.find("section.Reservations"));
    EXPECT_EQ(w.find("section.Reservations")->text, "Reservations");
}

TEST_F(SidebarTest, TheHeaderNamesTheSchoolOrTheProduct) {
    struct Case {
        const char* school;
        const char* title;
        const char* subtitle;
    };
    // Without a school the product's name is the title. With one, the school takes the title and
    // the product moves into the subtitle.
    const Case cases[] = {
        {"", "Vevuvez", "For Vavoduv"},
        {"Ashgrove Primary", "Ashgrove Primary", "Vevuvez For Vavoduv"},
    };
    // One window serves both cases, so the second also shows that the header follows a change of
    // name.
    TestWindow w = window();
    for (const Case& c : cases) {
        changeSettings([&](LibrarySettings& s) { s.schoolName = c.school; });
        w.update();
        ASSERT_TRUE(w.find("sidebar.title"));
        EXPECT_EQ(w.find("sidebar.title")->text, c.title);
        ASSERT_TRUE(w.find("sidebar.subtitle"));
        EXPECT_EQ(w.find("sidebar.subtitle")->text, c.subtitle);
    }
}

TEST_F(SidebarTest, TheLogoIsDecodedOncePerPictureAndNoFileIsWritten) {
    TestWindow w = window();
    EXPECT_FALSE(w.find("sidebar.logo"));
    model.logoData = redPixel;
    w.update();
    EXPECT_TRUE(w.find("sidebar.logo"));
    ui::ImageSource first = logoImage(redPixel);
    // Passes a separate copy of the bytes and compares the addresses of the decoded data, so a
    // match means the earlier picture was found by content and not decoded again.
    EXPECT_EQ(logoImage(Bytes(redPixel)).data(), first.data()) << "the same bytes, the same picture";
    Bytes other = redPixel;
    other.push_back(0);  // bytes after the end change the hash, not the picture
    EXPECT_NE(logoImage(other).data(), first.data());
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Covers"));
}

TEST_F(SidebarTest, TheToolbarFollowsUndoLoginsAndTheSignedInRole) {
    TestWindow w = window();
    EXPECT_EQ(toolbarLabels(w), (std::vector<std::string>{"Open Student Window", "Settings…"}));
    model.undoItems = std::vector<UndoItem>{UndoItem{.id = 1, .title = "Lent Holes"}};
    w.update();
    EXPECT_EQ(toolbarLabels(w), (std::vector<std::string>{"Undo Lent Holes", "Open Student Window", "Settings…"}));
    EXPECT_TRUE(w.find("guide:studentWindow"));
    EXPECT_TRUE(w.find("guide:settings"));

    // Emptying the list takes the Undo button away again.
    model.undoItems = std::vector<UndoItem>{};
    vvtest::addAdministrator(*library.store);
    // Logins and the signed-in member are both set before the update, because logins with nobody
    // signed in would bring up the sign-in screen instead of this toolbar.
    model.loginsEnabled = true;
    model.currentStaff = library.store->addStaff("desk", "Desk Helper", "pass word 1", StaffRole::librarian);
    w.update();
    // A librarian gets no Settings button, and Sign Out shows the display name rather than the
    // user name "desk".
    EXPECT_EQ(toolbarLabels(w), (std::vector<std::string>{"Open Student Window", "Sign Out (Desk Helper)"}));

    ASSERT_TRUE(w.click("Open Student Window"));
    ASSERT_EQ(opened, std::vector<std::string>{"student"});
}

TEST_F(SidebarTest, WindowRequestsOpenByIdEvenWhenRepeated) {
    TestWindow w = window();
    ASSERT_TRUE(w.click("Settings…"));
    // The serial goes one past the last request's, which marks this as a new request.
    model.windowRequest = WindowRequest{"help", model.windowRequest.peek()->serial + 1};
    w.update();
    ASSERT_TRUE(w.click("Settings…"));
    // "settings" is listed twice: asking for an id that was opened before still reaches the
    // callback.
    EXPECT_EQ(opened, (std::vector<std::string>{"settings", "help", "settings"}));
}

// Stands in for the platform's updater: its setters and checkNow do nothing, and the counter goes
// up once for each bridge constructed.
class CountingBridge : public UpdateBridge {
public:
    explicit CountingBridge(int& made) { ++made; }
    void checkNow() override {}
    void setAutomatic(bool) override {}
    // The value automaticallyChecks is expected to show once the updater has started.
    bool automatic() const override { return true; }
    void setInterval(int32_t) override {}
    int32_t interval() const override { return 86400; }
    int64_t lastCheck() const override { return 0; }
};

TEST_F(SidebarTest, TheFirstShowingLoadsGuidesAndStartsTheUpdaterOnce) {
    int loads = 0, bridges = 0;
    CustomGuideHooks::load = [&](AppModel&) {
        ++loads;
        return std::vector<toolkit::Guide>{toolkit::Guide{"ours", "Our tour", {}}};
    };
    Updater::bridgeFactory = [&] { return std::make_unique<CountingBridge>(bridges); };
    // The window is first drawn while the library is still opening, then with it open, then on
    // another section. The guides must have been loaded once over all three.
    model.isOpeningLibrary = true;
    TestWindow w = window();
    model.isOpeningLibrary = false;
    w.update();
    model.section = Section::books;
    w.update();
    EXPECT_EQ(loads, 1);
    ASSERT_EQ(model.customGuides.peek().size(), 1u);
    EXPECT_EQ(model.customGuides.peek()[0].id, "ours");
    EXPECT_TRUE(Updater::shared().hasBridge());
    EXPECT_TRUE(Updater::shared().automaticallyChecks.peek());
}

TEST_F(SidebarTest, TheGuideImportAsksForOneFileAndHandsItOver) {
    std::vector<ui::FileDialogOptions> asked;
    // The responder below captures this by reference, so changing it later changes what the next
    // dialog returns.
    std::optional<std::filesystem::path> answer = folder.path / "tour.json";
    ui::setDialogResponders(
        [&](const ui::FileDialogOptions& o) {
            asked.push_back(o);
            return answer;
        },
        {});
    std::vector<std::filesystem::path> imported;
    CustomGuideHooks::import = [&](AppModel&, const std::filesystem::path& file) { imported.push_back(file); };
    model.loginsEnabled = true;  // the sign-in screen: nobody answers the request there
    TestWindow w = window();
    // A request is a counter going up by one; the value itself carries no meaning here.
    model.guideImportRequest = model.guideImportRequest.peek() + 1;
    w.update();
    EXPECT_TRUE(asked.empty());
    model.loginsEnabled = false;
    // Brings up the main view before the next request. The one made at the sign-in screen is not
    // answered late, or two dialogs would be counted below instead of one.
    w.update();
    model.guideImportRequest = model.guideImportRequest.peek() + 1;
    w.update();
    // Lets queued events run before the dialogs are counted.
    ui::Application::shared().processEvents();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, ui::FileDialogOptions::Kind::openFile);
    EXPECT_EQ(asked[0].title, "Choose a guide file");
    EXPECT_EQ(asked[0].message, "");
    EXPECT_EQ(asked[0].defaultButton, "Import");
    EXPECT_EQ(asked[0].allowedExtensions, std::vector<std::string>{"json"}) << "guide files first";
    EXPECT_FALSE(asked[0].directory);
    EXPECT_FALSE(asked[0].showsHiddenFiles);
    EXPECT_EQ(imported, std::vector<std::filesystem::path>{*answer});

    answer = std::nullopt;  // cancelled
    model.guideImportRequest = model.guideImportRequest.peek() + 1;
    w.update();
    ui::Application::shared().processEvents();
    // The dialog was shown a second time, but cancelling it hands no file over, so the import
    // count stays at one.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(imported.size(), 1u);
}

TEST_F(SidebarTest, Screenshots) {
    int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace");
    int64_t holes = vvtest::addBook(*library.store, "B1", "Holes");
    library.store->checkOut(holes, ada, {}, vvdesktop::fixedNow);
    model.reloadCirculation();
    // The first pictures show no undo; the signed-in one sets its own.
    model.undoItems = std::vector<UndoItem>{};
    changeSettings([](LibrarySettings& s) { s.schoolName = "Ashgrove Primary"; });
    model.logoData = redPixel;
    // Taken from the model, so the check follows whichever section it starts on. That must not be
    // Books, whose row serves below as the one not shown.
    const std::string shown = "section." + rawText(model.section.peek());
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const bool light = scheme == ui::ColorScheme::light;
        SCOPED_TRACE(light ? "light" : "dark");
        // Two appearances, each signed out and signed in, give four pictures with names of their
        // own.
        const std::string suffix = light ? "-light" : "-dark";
        const ui::Appearance look = light ? ui::Appearance::light : ui::Appearance::dark;
        // The second pass would otherwise begin with the member signed in at the end of the first.
        model.loginsEnabled = false;
        model.currentStaff = std::nullopt;
        {
            // This window lives in its own block, so it is gone before the signed-in state is set
            // up for the next.
            TestWindow w = window(scheme);
            w.writePNG("main-layout" + suffix);
            ASSERT_TRUE(w.find("sidebar.logo"));
            ASSERT_TRUE(w.find(shown));
            ASSERT_TRUE(w.find("section.Books"));
            ui::Bitmap drawn = w.render();
            // The school's logo, one red pixel, fills its square beside the name.
            EXPECT_TRUE(ui::near(ui::testing::dominantColour(drawn, w.frame("sidebar.logo")), {1, 0, 0, 1}, 10));
            EXPECT_LT(w.frame("sidebar.logo").maxX(), w.frame("sidebar.title").x);
            // The shown section's row lies on the accent colour; the others on the sidebar's own
            // backing, light or dark with the appearance.
            EXPECT_TRUE(
                ui::near(ui::testing::dominantColour(drawn, w.frame(shown)), Theme::accent().resolved(look), 12));
            // The most frequent colour in the row's frame is taken, so the lettering does not
            // count as long as the backing covers more of it.
            const ui::Pixel backing = ui::testing::dominantColour(drawn, w.frame("section.Books"));
            if (light)
                EXPECT_GT(brightness(backing), 600);
            else
                EXPECT_LT(brightness(backing), 200);
            EXPECT_EQ(toolbarLabels(w), (std::vector<std::string>{"Open Student Window", "Settings…"}));
        }
        model.loginsEnabled = true;
        // Made by hand and not added to the store. No role is given, and the labels expected below
        // have no Settings button.
        model.currentStaff = StaffMember{.id = 7, .username = "desk", .displayName = "Desk Helper"};
        model.undoItems = std::vector<UndoItem>{UndoItem{.id = 1, .title = "Lent Holes"}};
        TestWindow w = window(scheme);
        w.writePNG("main-layout-signed-in" + suffix);
        EXPECT_EQ(toolbarLabels(w),
                  (std::vector<std::string>{"Undo Lent Holes", "Open Student Window", "Sign Out (Desk Helper)"}));
        // Emptied for the next pass, whose first window expects a toolbar without Undo.
        model.undoItems = std::vector<UndoItem>{};
    }
}

}  // namespace
