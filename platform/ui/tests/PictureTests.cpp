// The layer's controls rendered in the light and the dark appearance into the screenshot folder
// ("ui-<picture>-<appearance>.png"), to be looked at: an open menu with a submenu and a disabled
// item, an alert over fields, and the controls.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"

using namespace ui;
using ui::testing::TestWindow;

namespace {

// The name goes into the file name, so the dark picture does not overwrite the light one.
const std::pair<ColorScheme, const char*> schemes[] = {{ColorScheme::light, "light"}, {ColorScheme::dark, "dark"}};

// Fills the window and keeps the content at the top left, 16 points in from the edges.
AnyView page(const AnyView& v) {
    return v.padding(16).frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
}

// The order matters to the test below, which expects five entries and the disabled one at index 3.
// The separator counts as an entry, and the submenu counts as one whatever it holds. The actions
// are empty because the items are only shown, never chosen.
std::vector<MenuItem> bookMenu() {
    return {
        MenuItem::item(
            "Edit Book…", [] {}, KeyboardShortcut{"e", {.ctrl = true}}),
        MenuItem::submenu("Copy As", {MenuItem::item("Title", [] {}), MenuItem::item("Citation", [] {}),
                                      MenuItem::item("ISBN", [] {})}),
        MenuItem::separator(),
        MenuItem::disabled("Print Label"),
        MenuItem::item("Delete", [] {}),
    };
}

}  // namespace

TEST(Pictures, AnOpenMenuWithASubmenuAndADisabledItem) {
    for (auto [scheme, suffix] : schemes) {
        TestWindow w([] { return page(MenuButton("Actions", bookMenu()).id("menu")); }, {420, 220}, scheme);
        // The menu has to be open before its submenu can be, and both before the picture is
        // written. A failed ASSERT leaves the whole test, so the appearances still to come are not
        // drawn.
        ASSERT_TRUE(w.click("menu"));
        ASSERT_TRUE(w.openSubmenu("Copy As"));
        auto file = w.writePNG(std::string("ui-menu-open-") + suffix);
        // Only the file's existence is checked here; how it looks is left to whoever opens it.
        EXPECT_TRUE(std::filesystem::exists(file));
        auto shown = w.openMenu();
        // Has to be an ASSERT, since the next line indexes entry 3 and must not run on a shorter
        // list.
        ASSERT_EQ(shown.size(), 5u);
        EXPECT_FALSE(shown[3].isEnabled);
    }
}

TEST(Pictures, TheControls) {
    // Declared outside the loop and bound by reference, so both appearances draw the same state
    // and the values outlive either window.
    Observed<bool> lend{true}, sounds{false}, on{true};
    Observed<double> volume{0.35};
    Observed<int64_t> days{14};
    Observed<int> segment{1}, pick{0};
    Observed<std::string> name{"Ada"}, empty{""};
    // Matches the row whose id is the int 3, so the list is drawn with a selected row.
    Observed<std::optional<std::string>> selected{std::string("3")};
    std::vector<int> rows{1, 2, 3, 4, 5, 6, 7, 8};
    for (auto [scheme, suffix] : schemes) {
        TestWindow w(
            [&] {
                Views cells;
                // Five cells in a grid of three columns leave the second row short by one. The
                // unlimited width lets the background fill the column and not just the text.
                for (const char* c : {"Fiction", "Science", "History", "Poetry", "Art"})
                    cells.push_back(Text(c)
                                        .padding(4)
                                        .frame({.maxWidth = infinity})
                                        .background(RoundedRectangle(4).fill(Color::controlBackground())));
                // Two columns side by side: the controls on the left, and on the right a list in a
                // fixed 160 by 200 frame.
                return page(HStack(
                    VerticalAlignment::top, 20,
                    {
                        VStack(
                            HorizontalAlignment::leading, 12,
                            {
                                HStack({Button("Cancel", [] {}),
                                        Button("Lend", [] {}).buttonStyle(ButtonStyle::prominent),
                                        Button("Delete", [] {}).destructive()}),
                                TextField("Student name", name.binding()).frame(220, std::nullopt),
                                TextField("Search the catalogue", empty.binding()).frame(220, std::nullopt),
                                HStack({Toggle("Lend", lend.binding()), Toggle("Sounds", sounds.binding()),
                                        Toggle("", on.binding(), ToggleStyle::onOffSwitch)}),
                                SegmentedPicker({"Books", "Students", "Staff"}, segment.binding())
                                    .frame(280, std::nullopt),
                                Picker({"Dewey number", "Title"}, pick.binding()),
                                ProgressBar(0.62).frame(220, std::nullopt),
                                Slider(volume.binding(), 0, 1).frame(220, std::nullopt),
                                Stepper("Loan days", days.binding(), 1, 60),
                                Grid(3, 6, 6, cells).frame(240, std::nullopt),
                                HStack({Circle().fill(Color::accent()).frame(18, 18).border(Color::primaryText(), 1.5),
                                        ProgressView(16)}),
                            }),
                        LazyList(
                            rows, [](int i) { return i; },
                            [](int i) { return Text("Row " + std::to_string(i)).padding(6); }, selected.binding())
                            .frame(160, 200)
                            .border(Color::controlBorder()),
                    }));
            },
            {560, 420}, scheme);
        // The first Tab lands on Cancel and the second on Lend. The window is new for each
        // appearance, so the count starts afresh, and the presses must come before the picture for
        // the ring to be in it.
        w.press(Key::tab);
        w.press(Key::tab);  // the ring on the prominent button
        auto file = w.writePNG(std::string("ui-controls-") + suffix);
        EXPECT_TRUE(std::filesystem::exists(file));
    }
}
