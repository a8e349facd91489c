/*
 * Checks the building blocks of a settings page: groups, labelled rows, notes, check rows, tool
 * buttons and switches. Most tests place a control of known size inside a block and measure where
 * the block puts it, so the expected numbers are sums of margins and columns. The interactive
 * tests click and then read the bound value. Tests that look at accessible views call
 * installLabelHook before building their window.
 */
#include "platform/ui/Controls.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"
#include "shared-ui/tests/Support/ToolkitTest.hpp"

using namespace toolkit;
using namespace toolkit::testing;
using namespace ui;
using ui::testing::TestWindow;

namespace {

class SettingsTest : public ToolkitTest {};

// A plain rectangle of known size stands in for a control, and its id lets a test ask for its
// frame.
AnyView box(const char* id, double w, double h) { return Rectangle().fill(Color(0.5, 0.5, 0.5)).frame(w, h).id(id); }

}  // namespace

TEST_F(SettingsTest, GroupInsetsItsContentByTheGroupSpacingAndDrawsAHairline) {
    // The spacing is a static setting, so it is fixed here, before the window is built, for the
    // sums below to hold.
    SettingsLayout::groupSpacing = 24;
    TestWindow w(
        [] {
            return AnyView(
                VStack(HorizontalAlignment::leading, 0,
                       {
                           SettingsGroup("Loans", true, [] { return box("content", 100, 20); }).id("titled"),
                           SettingsGroup(std::nullopt, false, [] { return box("bare", 100, 20); }).id("bare-group"),
                       }));
        },
        {300, 200});
    Rect group = w.frame("titled"), content = w.frame("content");
    auto title = w.inspect("Loans");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->font, Theme::smallBoldFont());
    EXPECT_FALSE(title->foreground) << "no text colour of its own";
    EXPECT_DOUBLE_EQ(title->frame.x - group.x, 24);
    // The inset is the full spacing of 24 at the sides but half of it, 12, above and below.
    EXPECT_DOUBLE_EQ(title->frame.y - group.y, 12);
    EXPECT_DOUBLE_EQ(content.x - group.x, 24);
    EXPECT_DOUBLE_EQ(content.y, title->frame.maxY() + 8);

    auto titled = w.inspect("titled");
    auto lines = titled->all([](const ViewNode& v) { return v.kind == "shape" && v.frame.height == 1; });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].fill, rgba(0, 0, 0, 0.1));
    // The line lies below the lower inset and, unlike the content, is not indented.
    EXPECT_DOUBLE_EQ(lines[0].frame.y, content.maxY() + 12);
    EXPECT_DOUBLE_EQ(lines[0].frame.width, 300) << "the full width on offer";

    Rect bare = w.frame("bare-group"), bareContent = w.frame("bare");
    // The width is 100 plus twice 24 and the height 20 plus twice 12, which leaves no room for a
    // title or a line. The origin is copied from the frame itself, so just the size is tested
    // here.
    EXPECT_EQ(bare, (Rect{bare.x, bare.y, 100 + 48, 20 + 24})) << "no title, no line";
    EXPECT_DOUBLE_EQ(bareContent.x - bare.x, 24);
    EXPECT_DOUBLE_EQ(bareContent.y - bare.y, 12);
    EXPECT_EQ(w.texts(), (std::vector<std::string>{"Loans"}));
}

TEST_F(SettingsTest, RowsKeepA76PointLabelColumnAndA22PointUnitColumn) {
    TestWindow w(
        [] {
            return AnyView(VStack(
                HorizontalAlignment::leading, 4,
                {
                    SettingsRow("Due", "days", [] { return box("a", 50, 20); }).id("row-a"),
                    SettingsRow("A label far too long for its column", std::nullopt, [] { return box("b", 50, 20); })
                        .id("row-b"),
                }));
        },
        {400, 200});
    Rect a = w.frame("a"), b = w.frame("b"), rowA = w.frame("row-a"), rowB = w.frame("row-b");
    // The control starts after the 76-point label column and a gap of 8, at 84. Another gap and
    // the 22-point unit column bring the row to 164.
    EXPECT_DOUBLE_EQ(a.x - rowA.x, 76 + 8);
    EXPECT_DOUBLE_EQ(b.x, a.x) << "controls line up whatever the label";
    EXPECT_DOUBLE_EQ(rowA.width, 76 + 8 + 50 + 8 + 22);
    EXPECT_DOUBLE_EQ(rowB.width, rowA.width) << "a row without a unit keeps its column";

    auto label = w.inspect("Due"), unit = w.inspect("days");
    EXPECT_EQ(label->foreground, rgba(0, 0, 0));
    EXPECT_EQ(unit->foreground, rgba(0, 0, 0));
    EXPECT_DOUBLE_EQ(unit->frame.x, a.maxX() + 8);
    // "days" needs more than 22 points and runs past its column. Equal heights show that it did
    // not wrap into a second line.
    EXPECT_DOUBLE_EQ(unit->frame.height, label->frame.height) << "wider than its column, still one line";
    ASSERT_TRUE(w.inspect("A label far too long for its column"));
    EXPECT_DOUBLE_EQ(w.inspect("A label far too long for its column")->frame.x, rowB.x);
    EXPECT_LE(w.inspect("A label far too long for its column")->frame.width, 76) << "wraps inside its column";
    EXPECT_EQ(w.tooltipAt(a.center()), "Due");

    auto tree = w.inspect("row-b");
    // The unit column of a row without a unit is held open by a fully transparent shape, found
    // here by its alpha of 0. It is 1 point high, so it reserves width without making the row
    // taller.
    auto spacer = tree->first([](const ViewNode& v) { return v.kind == "shape" && v.fill && v.fill->a == 0; });
    ASSERT_TRUE(spacer);
    EXPECT_EQ(spacer->frame.size(), (Size{22, 1}));
}

TEST_F(SettingsTest, FormRowAnnouncesItsControlByTheRowLabel) {
    installLabelHook();
    TestWindow w([] { return AnyView(FormRow("Title", [] { return box("control", 120, 22); })); });
    auto views = w.accessibleViews();
    // A single accessible view means that the row's label is not announced as an element of its
    // own; it becomes the name of the control, whose frame is the one reported.
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].info.label, "Title");
    EXPECT_FALSE(views[0].info.hint);
    EXPECT_FALSE(views[0].info.isButton);
    EXPECT_EQ(views[0].frame, w.frame("control"));
    EXPECT_EQ(w.tooltipAt(w.frame("control").center()), "Title");
}

TEST_F(SettingsTest, NotesWrapToTheirFullHeight) {
    const std::string text = "Books that are not returned by the end of the term are charged to the pupil's account.";
    TestWindow w(
        [&] {
            // The limit of 200 points forces the text to wrap. The one-letter text beside it
            // provides the height of a single line to measure against.
            return AnyView(VStack({SettingsNote(text).id("note"), Text("x").id("line")}).frame(200, std::nullopt));
        },
        {300, 300});
    auto note = w.inspect(text);
    EXPECT_EQ(note->foreground, rgba(0, 0, 0));
    EXPECT_LE(note->frame.width, 200);
    EXPECT_GE(note->frame.height, 3 * w.frame("line").height) << "as many lines as it needs, not cut";
}

TEST_F(SettingsTest, CheckRowFlipsFromItsBoxAndItsLabelAndShowsTheLabelAsTooltip) {
    installLabelHook();
    Observed<bool> on{false};
    TestWindow w([&] { return AnyView(CheckRow("Print a receipt", on.binding()).id("row")); });
    Rect label = w.frame("row");
    // The label is clicked first and the box second, with a check after each. The value goes to
    // true and back to false, so either click flips it exactly once; a click handled twice would
    // leave it unchanged.
    w.click("Print a receipt");
    EXPECT_TRUE(on.peek());
    auto row = w.inspect("row");
    auto box = row->first([](const ViewNode& v) { return v.kind == "component" && v.type == "Toggle"; });
    ASSERT_TRUE(box);
    w.clickAt(box->frame.center());
    EXPECT_FALSE(on.peek());
    EXPECT_EQ(w.tooltipAt(box->frame.center()), "Print a receipt");
    // This point is 2 points inside the row's right edge, over the label, so the tooltip covers
    // more than the box.
    EXPECT_EQ(w.tooltipAt({label.maxX() - 2, label.midY()}), "Print a receipt");
    ASSERT_TRUE(w.inspect("Print a receipt"));
    EXPECT_DOUBLE_EQ(w.inspect("Print a receipt")->frame.x, box->frame.maxX() + 6);

    auto views = w.accessibleViews();
    // Although the label can be clicked too, the box is the one element announced, under the
    // label's text.
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].info.label, "Print a receipt");
    EXPECT_FALSE(views[0].info.hint);
    EXPECT_EQ(views[0].frame, box->frame);
}

TEST_F(SettingsTest, ToolButtonIsBorderedOnlyWhileActive) {
    Observed<bool> active{true};
    int pressed = 0;
    TestWindow w([&] { return AnyView(ToolButton("Bold", *active, [&] { ++pressed; }).id("tool")); });
    // The tree is inspected afresh on each call, so the same check works before and after the
    // update. The border is recognised as a shape with a stroke.
    auto bordered = [&] {
        return w.inspect("tool")->first([](const ViewNode& v) { return v.kind == "shape" && v.stroke; }).has_value();
    };
    EXPECT_TRUE(bordered());
    w.click("tool");
    // The builder reads this value, so the update redraws the button as inactive.
    active = false;
    w.update();
    EXPECT_FALSE(bordered());
    ASSERT_TRUE(w.find("tool"));
    EXPECT_EQ(w.find("tool")->text, "Bold");
    w.click("tool");
    // One press came from each state, so losing the border does not disable the button.
    EXPECT_EQ(pressed, 2);
}

TEST_F(SettingsTest, ToggleSwitchFlipsItsBinding) {
    Observed<bool> on{false};
    TestWindow w([&] { return AnyView(ToggleSwitch(on.binding()).id("switch")); });
    w.click("switch");
    EXPECT_TRUE(on.peek());
    // The switch draws no text, so a caller who wants a caption has to add it.
    EXPECT_TRUE(w.texts().empty()) << "no label";
}
