/*
 * Checks the menu entries, the buttons that open menus, the icon controls and the key views,
 * mostly by clicking them in a TestWindow. A list of PopupEntry values goes into a menu view, a
 * click opens it, and openMenu and chooseMenuItem then show what became of each entry. State is
 * kept in Observed values that the builders read, so a choice made in a menu shows up in the next
 * drawing. The order of clicks matters, because choosing an item closes the menu.
 */
#include "shared-ui/Input/KeyViews.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/tests/Support/ToolkitTest.hpp"

using namespace toolkit;
using namespace toolkit::testing;
using namespace ui;
using ui::testing::TestWindow;

namespace {
class MenuTest : public ToolkitTest {};
}  // namespace

TEST_F(MenuTest, EntryConstructors) {
    int ran = 0;
    struct Case {
        const char* name;
        PopupEntry entry;
        const char* title;
        bool action;
        size_t children;
        bool separator, enabled;
    };
    // The full constructor takes the separator flag and then the enabled flag and stores both as
    // given. The short forms decide for themselves: an action or children make an entry enabled,
    // while a title alone gives a disabled line of text. The children are passed as a named vector
    // type so that the call picks that overload and not the one for an action.
    const Case cases[] = {
        {"full",
         PopupEntry(
             "A", [&] { ++ran; }, {PopupEntry("x")}, false, false),
         "A", true, 1, false, false},
        {"with action", PopupEntry("B", [&] { ++ran; }), "B", true, 0, false, true},
        {"with children", PopupEntry("C", std::vector<PopupEntry>{PopupEntry("x"), PopupEntry("y")}), "C", false, 2,
         false, true},
        {"text only", PopupEntry("D"), "D", false, 0, false, false},
        {"separator", PopupEntry::separator(), "", false, 0, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.entry.title, c.title) << c.name;
        EXPECT_EQ(bool(c.entry.action), c.action) << c.name;
        EXPECT_EQ(c.entry.children.size(), c.children) << c.name;
        EXPECT_EQ(c.entry.isSeparator, c.separator) << c.name;
        EXPECT_EQ(c.entry.isEnabled, c.enabled) << c.name;
    }
}

TEST_F(MenuTest, MenuTreeRules) {
    std::vector<std::string> ran;
    // The returned lambda copies the string, because the parameter is gone by the time an entry
    // runs. The log is captured by reference so that the entries write to the same list.
    auto note = [&](std::string s) { return [&ran, s] { ran.push_back(s); }; };
    // Most entries set two things that compete: an action and children, a separator with a title
    // and an action, or a disabled entry with children. "Plain" passes an empty function of the
    // full type, since the title alone would make it a heading that cannot be chosen.
    std::vector<PopupEntry> items = {
        PopupEntry("Heading"),
        PopupEntry("Export", note("export"), {PopupEntry("CSV", note("csv"))}, false, true),
        PopupEntry("Divider title", note("divider"), {}, true, true),
        PopupEntry("Locked", {}, {PopupEntry("Inside", note("inside"))}, false, false),
        PopupEntry("Plain", std::function<void()>{}),
        PopupEntry("Deep", std::vector<PopupEntry>{PopupEntry(
                               "Deeper", std::vector<PopupEntry>{PopupEntry("Deepest", note("deepest"))})}),
    };
    TestWindow w([&] { return AnyView(ButtonMenu("Actions", "", items).id("menu")); });
    ASSERT_TRUE(w.click("menu"));
    auto menu = w.openMenu();
    // One row for each of the six entries, so none is dropped or merged. The later indexing relies
    // on this check.
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu[0].title, "Heading");
    EXPECT_FALSE(menu[0].isEnabled);
    EXPECT_FALSE(w.chooseMenuItem({"Heading"})) << "a line of text cannot be chosen";
    ASSERT_EQ(menu[1].children.size(), 1u) << "children win over an action";
    EXPECT_TRUE(menu[2].isSeparator);
    EXPECT_EQ(menu[2].title, "") << "a separator shows only a divider";
    EXPECT_EQ(menu[3].children.size(), 1u) << "a disabled entry with children still opens";
    ASSERT_EQ(menu[5].children.size(), 1u);
    ASSERT_EQ(menu[5].children[0].children.size(), 1u);
    EXPECT_EQ(menu[5].children[0].children[0].title, "Deepest");

    // The refused heading left the menu open, so this choice needs no click first. After a
    // successful choice the menu has to be opened again.
    EXPECT_TRUE(w.chooseMenuItem({"Export", "CSV"}));
    w.click("menu");
    EXPECT_TRUE(w.chooseMenuItem({"Locked", "Inside"}));
    w.click("menu");
    EXPECT_TRUE(w.chooseMenuItem({"Plain"})) << "can be chosen and does nothing";
    w.click("menu");
    EXPECT_TRUE(w.chooseMenuItem({"Deep", "Deeper", "Deepest"}));
    // "export" is absent because its submenu took the place of the action. "inside" is present
    // because the disabled flag on "Locked" does not reach its child.
    EXPECT_EQ(ran, (std::vector<std::string>{"csv", "inside", "deepest"}));
}

TEST_F(MenuTest, MenuButtonsTooltipsAndWidth) {
    // The popup's title is read from this value, and its entries write to it, so choosing "Title"
    // leads to a rebuild under the new name.
    Observed<std::string> choice{"Dewey"};
    TestWindow w(
        [&] {
            return AnyView(VStack({
                ButtonMenu("Actions", "", {PopupEntry("Go", [] {})}).id("untold"),
                ButtonMenu("Actions", "More actions", {PopupEntry("Go", [] {})}).id("told"),
                PopupMenu(
                    *choice,
                    {PopupEntry("Dewey", [&] { choice = "Dewey"; }), PopupEntry("Title", [&] { choice = "Title"; })},
                    180.9)
                    .id("popup"),
                PopupMenu("Any", {PopupEntry("Any", [] {})}, std::nullopt, "Which shelf").id("helped"),
                IconMenu("ellipsis.circle", "…", "More", {PopupEntry("Go", [] {})}).id("icon"),
            }));
        },
        {400, 300});
    // An empty or missing tooltip falls back to the text on the button, which for a popup is the
    // current choice. A tooltip that was given wins.
    EXPECT_EQ(w.tooltipAt(w.frame("untold").center()), "Actions");
    EXPECT_EQ(w.tooltipAt(w.frame("told").center()), "More actions");
    EXPECT_EQ(w.tooltipAt(w.frame("popup").center()), "Dewey");
    EXPECT_EQ(w.tooltipAt(w.frame("helped").center()), "Which shelf");
    // The fraction of the requested width is dropped, not rounded: 180.9 gives 180.
    EXPECT_DOUBLE_EQ(w.frame("popup").width, 180);
    auto popup = w.inspect("popup");
    // The outline is the shape with a stroke. Measuring it shows that the drawn button is
    // stretched, which the outer frame alone would not prove.
    auto bezel = popup->first([](const ViewNode& v) { return v.kind == "shape" && v.stroke; });
    ASSERT_TRUE(bezel);
    EXPECT_DOUBLE_EQ(bezel->frame.width, 180) << "the button itself, not only its frame";
    ASSERT_TRUE(w.find("icon"));
    EXPECT_EQ(w.find("icon")->text, "…");
    EXPECT_FALSE(w.tooltipAt(w.frame("icon").center())) << "an icon menu's help is not drawn";

    w.click("popup");
    EXPECT_TRUE(w.chooseMenuItem({"Title"}));
    ASSERT_TRUE(w.find("popup"));
    EXPECT_EQ(w.find("popup")->text, "Title");
    EXPECT_EQ(w.tooltipAt(w.frame("popup").center()), "Title");
}

TEST_F(MenuTest, IconButtonShowsItsFallbackAndRuns) {
    int pressed = 0;
    TestWindow w([&] {
        return AnyView(IconButton("xmark.circle", "×", "Clear", true, true, true, [&] { ++pressed; }).id("b"));
    });
    ASSERT_TRUE(w.find("b"));
    // The button draws the fallback text and not the symbol's name.
    EXPECT_EQ(w.find("b")->text, "×");
    w.click("b");
    EXPECT_EQ(pressed, 1);
}

TEST_F(MenuTest, IconTabsUsePositionsAsValues) {
    // Three tabs have the values 0 to 2, so 5 selects none of them. The control has to accept that
    // and draw each title unselected.
    Observed<int> selection{5};
    TestWindow w([&] {
        return AnyView(
            IconTabs({"book", "person", "gear"}, {"Books", "Students", "Settings"}, selection.binding()).id("tabs"));
    });
    for (const char* title : {"Books", "Students", "Settings"})
        EXPECT_EQ(w.inspect(title)->foreground, grey(0.05)) << title << ": not selected";
    w.click("Students");
    // The second tab writes its position, 1, over the value that matched no tab.
    EXPECT_EQ(selection.peek(), 1);
    ASSERT_TRUE(w.inspect("Students"));
    EXPECT_EQ(w.inspect("Students")->foreground, rgba(1, 1, 1));
}

TEST_F(MenuTest, KeyViewsTakeNoRoomAndHearNothing) {
    Observed<std::string> text{""};
    int heard = 0;
    // The same field alone serves as the reference. With a spacing of 0, any room taken by the key
    // views would move the field in the second window.
    TestWindow plain(
        [&] { return AnyView(VStack(HorizontalAlignment::leading, 0, {TextInput("Find", text.binding()).id("f")})); });
    TestWindow keyed([&] {
        return AnyView(VStack(HorizontalAlignment::leading, 0,
                              {
                                  SuggestionKeys([&](SuggestionKey) {
                                      // Each handler counts its calls, so a single event reaching
                                      // one of the three views would show in the total.
                                      ++heard;
                                      return true;
                                  }),
                                  NudgeKeys([&](double, double) {
                                      ++heard;
                                      return true;
                                  }),
                                  PinchZoom([&](double) { ++heard; }),
                                  TextInput("Find", text.binding()).id("f"),
                              }));
    });
    EXPECT_EQ(keyed.frame("f"), plain.frame("f"));
    keyed.focus("f");
    keyed.type("ab");
    // These are keys that lists of suggestions and nudging commonly use. The field has the focus
    // and none of them may change its text.
    for (Key k : {Key::up, Key::down, Key::enter, Key::escape, Key::left}) keyed.press(k);
    EXPECT_EQ(text.peek(), "ab");
    EXPECT_EQ(heard, 0);
}
