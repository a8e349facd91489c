/*
 * Checks the hooks through which the shared toolkit reaches the desktop's accessibility, accent
 * colour and window styling. A small screen built with the toolkit's helpers is shown in a test
 * window, then examined twice: as the views that carry accessibility details, and as the nodes a
 * screen reader is given. The hooks are static and outlast a test, so the tests that install them,
 * directly or through the model, also clear them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Vevuvez/Shell/Icons.hpp"
#include "Vevuvez/Shell/PlatformHooks.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

// Installs the hooks before each test and takes away the accessibility and accent hooks
// afterwards, so that tests run later in the same process do not inherit them.
struct PlatformHooksTest : ::testing::Test {
    void SetUp() override { installPlatformHooks(); }
    void TearDown() override {
        toolkit::PlatformAccessibility::makeLabel = nullptr;
        toolkit::PlatformAccessibility::makeButton = nullptr;
        toolkit::SystemAccent::provider = nullptr;
    }
};

// A small screen: a labelled count, a drawn button, a decorative glyph beside a labelled title,
// and a labelled text field.
struct SmallScreen {
    // body() reads this, so changing it makes the window build the screen again.
    ui::Observed<int> generation{1};
    ui::Observed<std::string> name{""};
    // The build number of each press, which shows both how often the button's action ran and which
    // build it belonged to.
    std::vector<int> pressed;

    ui::AnyView body() {
        // Copied into the button's action, so an action left over from an earlier build would
        // record the older number.
        int built = generation.get();
        ui::AnyView drawnButton =
            ui::ZStack({ui::AnyView(ui::RoundedRectangle(6).fill(toolkit::Theme::blue())), ui::AnyView(ui::Text("Go"))})
                .frame(80, 30);
        return ui::VStack(
            ui::HorizontalAlignment::leading, 8,
            {
                toolkit::accessibleLabel(ui::Text("Loans: 3"), "Loans today", "How many books went out today.")
                    .id("count"),
                toolkit::accessibleButton(drawnButton, "Start scanning", "Opens the scanner.",
                                          [this, built] { pressed.push_back(built); })
                    .id("scan"),
                toolkit::accessibleLabel(ui::HStack({ui::AnyView(GlyphView(0xE8EF, 15, toolkit::Theme::text())),
                                                     ui::AnyView(ui::Text("Fines"))}),
                                         "Fines owed")
                    .id("fines"),
                toolkit::accessibleLabel(ui::TextField("Name", name.binding()).frame(160, std::nullopt), "Student name",
                                         "Type part of a name.")
                    .id("name"),
            });
    }
};

TEST_F(PlatformHooksTest, ScreenReaderNamesHintsRolesAndTheButton) {
    SmallScreen screen;
    TestWindow w([&] { return screen.body(); });

    auto views = w.accessibleViews();
    struct Row {
        std::string label, hint;
        bool button;
    };
    // In the order in which body() lists its children, as the views are matched by position.
    const Row expected[] = {
        {"Loans today", "How many books went out today.", false},
        {"Start scanning", "Opens the scanner.", true},
        {"Fines owed", "", false},
        {"Student name", "Type part of a name.", false},
    };
    // Fatal, because the loop indexes both lists with the same number.
    ASSERT_EQ(views.size(), std::size(expected));
    for (size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(views[i].info.label, expected[i].label);
        // A missing hint and an empty one count as the same; "Fines owed" is given none.
        EXPECT_EQ(views[i].info.hint.value_or(""), expected[i].hint);
        EXPECT_EQ(views[i].info.role == ui::Accessibility::Role::button, expected[i].button);
    }
    // The label lies over what it describes.
    EXPECT_EQ(views[1].frame, w.frame("scan"));

    // Tab reaches the drawn button; Space runs the action of the latest rebuild.
    screen.generation = 2;
    // The rebuild has to happen before the keys are pressed. The expected list {2} then rules out
    // both an old action, which would add 1, and one that runs twice.
    w.update();
    w.press(ui::Key::tab);
    EXPECT_EQ(w.focusedViewId(), "scan");
    w.type(" ");
    w.update();
    EXPECT_EQ(screen.pressed, std::vector<int>{2});
}

TEST_F(PlatformHooksTest, TheBridgeReadsTheNamesAndHidesWhatALabelCovers) {
    SmallScreen screen;
    TestWindow w([&] { return screen.body(); });

    auto nodes = w.screenReaderNodes();
    // Gives an iterator into nodes, or the end when no node has that name, so the list must stay
    // unchanged while the results are in use.
    auto named = [&](const std::string& name) {
        return std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return n.name == name; });
    };
    auto loans = named("Loans today");
    ASSERT_NE(loans, nodes.end());
    EXPECT_EQ(loans->description, "How many books went out today.");
    auto scan = named("Start scanning");
    ASSERT_NE(scan, nodes.end());
    EXPECT_EQ(scan->role, "button");
    EXPECT_EQ(scan->description, "Opens the scanner.");
    EXPECT_NE(named("Fines owed"), nodes.end());
    EXPECT_NE(named("Student name"), nodes.end());
    // The covered drawn texts are not read a second time; the field stays reachable.
    for (const char* covered : {"Loans: 3", "Go", "Fines"}) EXPECT_EQ(named(covered), nodes.end()) << covered;
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const auto& n) { return n.role == "field"; }));

    // A screen reader presses the button through the bridge.
    ASSERT_TRUE(w.screenReaderPress(size_t(scan - nodes.begin())));
    EXPECT_EQ(screen.pressed, std::vector<int>{1});
}

TEST_F(PlatformHooksTest, AccentAndWindowHooks) {
    // An override wins over the system's colour, so it is cleared before the other path is
    // checked.
    toolkit::SystemAccent::override.reset();
    // The provider is installed and can be called, but gives no colour, so value() has to fall
    // back.
    EXPECT_FALSE(toolkit::SystemAccent::provider());
    EXPECT_EQ(toolkit::SystemAccent::value(), toolkit::SystemAccent::fallback());
    toolkit::SystemAccent::override = toolkit::ColourValue(0.1, 0.5, 0.2, 1);
    EXPECT_EQ(toolkit::SystemAccent::value(), toolkit::ColourValue(0.1, 0.5, 0.2, 1));
    // The override is static and TearDown does not reset it; left set, it would colour later
    // tests.
    toolkit::SystemAccent::override.reset();
    EXPECT_FALSE(toolkit::WindowStyler::sidebarBackdrop);
    EXPECT_FALSE(toolkit::WindowStyler::titleBarAccessory);
    EXPECT_FALSE(toolkit::WindowStyler::titleStrip);
}

// Uses no hook fixture: with both hooks cleared first, finding them set shows that constructing
// the model installed them. With no TearDown here, the test clears them again itself.
TEST(PlatformHooksModel, TheModelInstallsTheHooks) {
    toolkit::PlatformAccessibility::makeLabel = nullptr;
    toolkit::PlatformAccessibility::makeButton = nullptr;
    vvdesktop::ModelFixture fixture;
    AppModel model(fixture.environment());
    EXPECT_TRUE(toolkit::PlatformAccessibility::makeLabel);
    EXPECT_TRUE(toolkit::PlatformAccessibility::makeButton);
    toolkit::PlatformAccessibility::makeLabel = nullptr;
    toolkit::PlatformAccessibility::makeButton = nullptr;
}

}  // namespace
