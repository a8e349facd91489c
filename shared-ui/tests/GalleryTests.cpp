// Renders every component in the light and the dark appearance into the screenshot folder
// ("toolkit-<component>-<appearance>.png"), to be looked at.

#include <filesystem>

#include "platform/ui/TestPixels.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Help/HelpView.hpp"
#include "shared-ui/Input/ColourWell.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Tabs/Tabs.hpp"
#include "shared-ui/Theme/Theme.hpp"
#include "shared-ui/tests/Support/ToolkitTest.hpp"

using namespace toolkit;
using namespace toolkit::testing;
using namespace ui;
using ui::testing::TestWindow;
using M = AppShortcut::Modifier;

namespace {

class GalleryTest : public ToolkitTest {};

// The state behind the bindings in the pictures. The view closures hold it by reference, so it has
// to outlive each window that shows them. One instance serves all the pictures of the test, so a
// changed starting value shows wherever that member is bound.
struct Model {
    Observed<bool> receipts{true}, sounds{false}, autoSave{true};
    Observed<double> fine{0.25};
    Observed<int64_t> loanDays{14};
    Observed<int> mode{0}, tab{1};
    Observed<std::string> search{""}, note{"Year 7"};
    Observed<ColourValue> school{ColourValue(0.16, 0.45, 0.76, 1)}, none{ColourValue::clear()};
};

AnyView swatchRow(const char* name, const Color& c) {
    // The border keeps a swatch visible when its fill matches what lies behind it, as the
    // `windowBackground` swatch does on a page of that same colour.
    return HStack(VerticalAlignment::center, 8,
                  {
                      Rectangle().fill(c).frame(28, 16).border(Theme::hairline()),
                      Text(name).foregroundColor(Theme::text()),
                  });
}

AnyView page(const AnyView& content) {
    // The order matters: the padding goes inside the stretched frame and the background comes
    // last, so the colour covers the margin and the whole window, however small the content is.
    return content.padding(16)
        .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .background(Theme::windowBackground());
}

// At namespace scope, so that the two help closures can read it without capturing anything. The
// last topic has no paragraphs of its own; its id is the one the "help-shortcuts" picture opens
// with.
const std::vector<HelpTopic> topics = {
    {"start",
     "Getting started",
     {"Open the desk to lend and return books by scanning.",
      "Scan a student's card first, then each book. The due date follows the library's loan period and skips the "
      "school holidays."}},
    {"books", "Books", {"Add books by scanning their ISBN."}},
    {"shortcuts", "Keyboard shortcuts", {}},
};
// Covers a key with one modifier, a key with two, and a sign in place of a letter.
const std::vector<ShortcutGroup> groups = {
    {"Desk", {AppShortcut("Check out", "o", {M::command}), AppShortcut("Find a student", "f", {M::command, M::shift})}},
    {"Books", {AppShortcut("New book", "n", {M::command}), AppShortcut("Back", "[", {M::command})}},
};

}  // namespace

// Works from a table: each entry names a picture, its window size and a closure that builds its
// view, and the loop at the end draws each entry once per appearance. The ten entries give twenty
// files. The test itself checks only that the files exist, so how they look is judged by eye. A
// new component needs just a new entry.
TEST_F(GalleryTest, EveryComponentInBothAppearances) {
    Model m;
    struct Shot {
        // Becomes part of the file name, so it must be unique in the table; two equal names would
        // write to the same file.
        const char* name;
        Size size;
        // A function rather than a finished view, so the light and the dark window can each build
        // their own.
        std::function<AnyView()> view;
    };
    const std::vector<Shot> shots = {
        {"theme",
         {360, 330},
         [] {
             // The last row sets text in `onAccent` over the accent itself, which shows whether
             // the chosen black or white can be read there.
             return page(VStack(
                 HorizontalAlignment::leading, 6,
                 {
                     swatchRow("windowBackground", Theme::windowBackground()),
                     swatchRow("panelBackground", Theme::panelBackground()),
                     swatchRow("cardBackground", Theme::cardBackground()),
                     swatchRow("popupBackground", Theme::popupBackground()),
                     swatchRow("accent", Theme::accent()),
                     swatchRow("accentTint", Theme::accentTint()),
                     HStack({Text("red").foregroundColor(Theme::red()), Text("orange").foregroundColor(Theme::orange()),
                             Text("green").foregroundColor(Theme::green()),
                             Text("blue").foregroundColor(Theme::blue())}),
                     Text("Secondary text").foregroundColor(Theme::secondaryText()),
                     Text("Small bold").font(Theme::smallBoldFont()).foregroundColor(Theme::text()),
                     Text("On the accent").foregroundColor(Theme::onAccent()).padding(6).background(Theme::accent()),
                 }));
         }},
        {"settings",
         {460, 400},
         [&] {
             return page(VStack(
                 HorizontalAlignment::leading, 0,
                 {
                     SettingsGroup(
                         "Loans", true,
                         [&] {
                             // The two fields are bound to different types: the loan period is a
                             // 64-bit whole number and the fine a `double`, so 0.25 keeps its
                             // fraction.
                             return AnyView(VStack(
                                 HorizontalAlignment::leading, 8,
                                 {
                                     SettingsRow("Loan period", "days",
                                                 [&] { return AnyView(IntField("Days", m.loanDays.binding(), 80)); }),
                                     FormRow("Daily fine",
                                             [&] { return AnyView(NumberField("Amount", m.fine.binding(), 80)); }),
                                     SettingsNote("Fines start the day after a book is due and stop at the cap."),
                                 }));
                         }),
                     SettingsGroup(
                         "Desk", false,
                         [&] {
                             // `receipts` starts true and `sounds` false, and the two tool buttons
                             // differ in the same way, so one picture holds both states of each
                             // control.
                             return AnyView(VStack(
                                 HorizontalAlignment::leading, 8,
                                 {
                                     CheckRow("Print a receipt for every loan", m.receipts.binding()),
                                     CheckRow("Play sounds", m.sounds.binding()),
                                     HStack({ToggleSwitch(m.autoSave.binding()), Text("Save edits automatically")}),
                                     HStack({ToolButton("Active", true, [] {}), ToolButton("Inactive", false, [] {})}),
                                 }));
                         }),
                 }));
         }},
        {"tabs",
         {420, 130},
         [&] {
             // `mode` is 0 and `tab` is 1, so the upper strip shows a selected segment at its edge
             // and the lower one in the middle. The upper strip is 300 wide; less 3 of padding on
             // both sides and a gap of 2, it leaves 292 points for its two segments.
             return page(
                 VStack(HorizontalAlignment::leading, 12,
                        {
                            Tabs<int>({{0, "Check Out"}, {1, "Check In"}}, m.mode.binding()).frame(300, std::nullopt),
                            SegmentedTabs<int>({{0, "Books"}, {1, "Students"}, {2, "Staff"}}, m.tab.binding())
                                .frame(300, std::nullopt),
                        }));
         }},
        {"sidebar",
         {260, 200},
         [] {
             // Does not go through `page`, which would paint the window background: a sidebar has
             // to be seen on its own backing, applied last so that it also fills the padding.
             return VStack(HorizontalAlignment::leading, 2,
                           {
                               SidebarTitle("Library"),
                               SidebarRow("Desk", std::nullopt, std::nullopt, std::nullopt, true, [] {}),
                               SidebarRow("Books", "1,204", std::nullopt, std::nullopt, false, [] {}),
                               SidebarRow("Loans", "3", std::nullopt, std::nullopt, false, [] {}),
                               SidebarRow("Reservations", std::nullopt, std::nullopt, std::nullopt, false, [] {}),
                           })
                 .padding(EdgeInsets{14, 14, 12, 14})
                 .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
                 .background(SidebarBacking());
         }},
        {"chrome",
         {420, 140},
         [] {
             // The title bar gets the panel colour here so that its extent stands out from the
             // page. `WindowTitleStrip` takes no room unless a `titleStrip` hook is installed, and
             // this test installs none.
             return page(VStack(HorizontalAlignment::leading, 10,
                                {
                                    ContentTitleBar("Books", 0).background(Theme::panelBackground()),
                                    GlassBar(10.7).frame(300, 30),
                                    WindowTitleStrip(false, "Vevuvez"),
                                }));
         }},
        {"menus",
         {440, 130},
         [&] {
             // The menus are drawn closed and nothing is clicked, so empty actions are enough.
             // `IconTabs` is bound to the same `m.tab` as the segmented strip in the "tabs"
             // picture; another starting value would change both.
             return page(
                 VStack(HorizontalAlignment::leading, 12,
                        {
                            HStack({
                                IconButton("xmark.circle", "×", "Clear", false, false, false, [] {}),
                                IconMenu("ellipsis.circle", "…", "More", {PopupEntry("Edit", [] {})}),
                                ButtonMenu("Actions", "", {PopupEntry("Export", [] {})}),
                                PopupMenu("Dewey number",
                                          {PopupEntry("Dewey number", [] {}), PopupEntry("Title", [] {})}, 180.9),
                            }),
                            IconTabs({"book", "person"}, {"Covers", "List"}, m.tab.binding()).frame(200, std::nullopt),
                        }));
         }},
        {"text-input",
         {380, 110},
         [&] {
             // One field is empty and the other filled. `RenameField` takes the current text of
             // `note`, not a binding, and hands text back through its callback, which ignores it
             // here, so `note` stays as it is.
             return page(VStack(HorizontalAlignment::leading, 10,
                                {
                                    TextInput("Search books", m.search.binding(), 240),
                                    RenameField(*m.note, [](const std::string&) {}).frame(240, std::nullopt),
                                }));
         }},
        {"colour-well",
         {380, 100},
         [&] {
             // `school` is opaque while `none` has an opacity of 0, so the wells are drawn once
             // with a visible colour and once with a clear one.
             return page(VStack(HorizontalAlignment::leading, 10,
                                {
                                    ColourWell("School", true, m.school.binding()),
                                    ColourWell("Highlight", true, m.none.binding()),
                                    ColourSwatch("Accent", m.school.binding()),
                                }));
         }},
        {"help", {820, 380}, [] { return AnyView(HelpView(topics, groups, "start", {})); }},
        {"help-shortcuts", {820, 380}, [] { return AnyView(HelpView(topics, groups, "shortcuts", {})); }},
    };
    for (const auto& shot : shots) {
        for (auto [scheme, suffix] : {std::pair{ColorScheme::light, "light"}, std::pair{ColorScheme::dark, "dark"}}) {
            TestWindow w(shot.view, shot.size, scheme);
            // The entry "tabs" in the dark gives "toolkit-tabs-dark".
            auto file = w.writePNG(std::string("toolkit-") + shot.name + "-" + suffix);
            // `EXPECT_TRUE` rather than `ASSERT_TRUE`, so one file that fails to appear does not
            // stop the pictures after it.
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
        }
    }
}

TEST_F(GalleryTest, HoverAndASchoolColour) {
    // Set before a window exists, so the first drawing already uses it. Its luminance is about
    // 0.21 + 0.60 + 0.01 = 0.83, above 0.6, so `onAccent` answers black, where the fallback accent
    // gets white.
    SystemAccent::override = ColourValue(1, 0.84, 0.2, 1);
    Observed<int> mode{1};
    for (auto [scheme, suffix] : {std::pair{ColorScheme::light, "light"}, std::pair{ColorScheme::dark, "dark"}}) {
        TestWindow w(
            [&] {
                return page(
                    VStack(HorizontalAlignment::leading, 8,
                           {
                               Tabs<int>({{0, "Check Out"}, {1, "Check In"}}, mode.binding()).frame(260, std::nullopt),
                               SidebarRow("Desk", std::nullopt, std::nullopt, std::nullopt, true, [] {})
                                   .frame(200, std::nullopt)
                                   .id("selected"),
                               SidebarRow("Books", "12", std::nullopt, std::nullopt, false, [] {})
                                   .frame(200, std::nullopt)
                                   .id("hovered"),
                           }));
            },
            {300, 150}, scheme);
        // Everything below measures these two rows, so the test stops here if either is missing.
        ASSERT_TRUE(w.find("selected"));
        ASSERT_TRUE(w.find("hovered"));
        // Has to be taken before the pointer moves, as it is the resting colour that the hovered
        // one is compared with. The fill covers more of the row than the letters do, so the
        // dominant colour is the fill.
        const Pixel before = ui::testing::dominantColour(w.render(), w.frame("hovered"));
        w.hover(w.frame("hovered").center());
        w.update();
        w.writePNG(std::string("toolkit-school-colour-") + suffix);
        SCOPED_TRACE(suffix);
        // Rendered once after the hover, so the selected and the hovered row are measured in the
        // same picture.
        const Bitmap drawn = w.render();
        // The selected row takes the school's colour in both appearances, and its title the
        // colour that reads on it; the hovered row lays the hover fill over the backing.
        EXPECT_TRUE(near(ui::testing::dominantColour(drawn, w.frame("selected")), {1, 0.84, 0.2, 1}, 6));
        const Pixel hovered = ui::testing::dominantColour(drawn, w.frame("hovered"));
        EXPECT_NE(hovered, before) << "hovering shows";
        // The tolerance is much wider than the 6 used for the selected row: the hover fill must be
        // well away from the school colour, not just slightly off it.
        EXPECT_FALSE(near(hovered, {1, 0.84, 0.2, 1}, 40)) << "hovering is not selecting";
        // Signed, so it tells darker from lighter. On light, a grey of 0.93 is about 237 and a
        // black wash of 0.07 takes it to about 220, a lift near -50 over three channels. On dark,
        // 0.12 is about 31 and a white wash of 0.1 brings it to about 53, a lift near +67.
        const int lift = (hovered.r + hovered.g + hovered.b) - (before.r + before.g + before.b);
        if (scheme == ColorScheme::light)
            EXPECT_LT(lift, 0) << "a shade darker on light";
        else
            EXPECT_GT(lift, 0) << "a shade lighter on dark";
    }
}
