/*
 * Drives the text fields and colour controls as a user would, with typing, Enter and clicks, and
 * then compares what reached the caller with what is on screen. The plain field writes straight
 * through its binding, while the rename field holds a draft and hands it over on Enter. The colour
 * well shows or clears an observed colour, and its swatch asks the colour dialog, which a test
 * answers through a responder set beforehand.
 */
#include "shared-ui/Input/ColourWell.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/tests/Support/ToolkitTest.hpp"

#include "platform/ui/Application.hpp"
#include "platform/ui/tests/Support/Found.hpp"

using namespace toolkit;
using namespace toolkit::testing;
using namespace ui;
using ui::testing::TestWindow;

namespace {
class TextInputTest : public ToolkitTest {};
class ColourWellTest : public ToolkitTest {};
}  // namespace

TEST_F(TextInputTest, WritesEveryKeystrokeAndSubmitsOnlyWhenAsked) {
    Observed<std::string> text{""};
    std::vector<std::string> writes;
    int submitted = 0;
    TestWindow w(
        [&] {
            // Recording each write shows that typing "ab" arrives as "a" and then "ab", not as one
            // write at the end.
            Binding<std::string> b([&] { return *text; },
                                   [&](std::string s) {
                                       writes.push_back(s);
                                       text = s;
                                   });
            return AnyView(
                VStack({
                           TextInput("Search books", b, 200.5).id("sized"),
                           TextInput("Scan", b, std::nullopt, 20, true, true, [&] { ++submitted; }).id("submits"),
                       })
                    .frame(300, std::nullopt));
        },
        {400, 200});
    EXPECT_DOUBLE_EQ(w.frame("sized").width, 200.5);
    // The stack is 300 wide in a window of 400, so it starts at 50; half of the remaining 99.5
    // puts the field at 99.75. The fractional width also shows that sizes are not rounded.
    EXPECT_DOUBLE_EQ(w.frame("sized").x, 50 + (300 - 200.5) / 2) << "centred in its space";
    EXPECT_DOUBLE_EQ(w.frame("submits").width, 300) << "the width offered";
    EXPECT_EQ(w.focusedFieldId(), "submits") << "autofocus takes the keyboard";
    w.focus("sized");
    w.type("ab");
    EXPECT_EQ(writes, (std::vector<std::string>{"a", "ab"}));
    w.press(Key::enter);
    EXPECT_EQ(text.peek(), "ab");
    // The first field was given no submit action, so Enter leaves both its text and the counter
    // alone.
    EXPECT_EQ(submitted, 0);
    w.focus("submits");
    w.press(Key::enter);
    EXPECT_EQ(submitted, 1);
    ASSERT_TRUE(w.inspect("sized"));
    EXPECT_EQ(found(w.inspect("sized")->firstOfKind("textField")).placeholder, "Search books");
}

TEST_F(TextInputTest, RenameFieldEditsACopyTakenWhenShown) {
    Observed<std::string> name{"Year 7"};
    std::vector<std::string> commits;
    TestWindow w(
        [&] { return AnyView(RenameField(*name, [&](const std::string& s) { commits.push_back(s); }).id("rename")); });
    EXPECT_EQ(w.fieldText("rename"), "Year 7");
    ASSERT_TRUE(w.inspect("rename"));
    EXPECT_EQ(found(w.inspect("rename")->firstOfKind("textField")).placeholder, "Name");
    name = "Year 8";  // an open field keeps its draft
    w.update();
    EXPECT_EQ(w.fieldText("rename"), "Year 7");
    w.focus("rename");
    // Enter without an edit still commits, and what it commits is the draft "Year 7", not the
    // newer "Year 8" in the model.
    w.press(Key::enter);
    w.replaceText("rename", "  Year 9 ");
    w.press(Key::enter);
    w.replaceText("rename", "");
    w.press(Key::enter);
    // The draft is passed on exactly as typed: spaces are not trimmed and an empty name is not
    // held back, so any such rule is up to the caller.
    EXPECT_EQ(commits, (std::vector<std::string>{"Year 7", "  Year 9 ", ""}));
}

TEST_F(ColourWellTest, ClearButtonOrNoneByVisibility) {
    struct Case {
        double opacity;
        bool clearButton;
    };
    // The limit itself counts as invisible: 0.001 shows "none", while 0.0011 already shows the
    // clear button.
    for (Case c : {Case{0.001, false}, Case{0.0011, true}, Case{1, true}, Case{0, false}}) {
        Observed<ColourValue> colour{ColourValue(0.2, 0.4, 0.6, c.opacity)};
        TestWindow w([&] { return AnyView(ColourWell("Accent", true, colour.binding()).id("well")); });
        EXPECT_EQ(bool(w.findText("×")), c.clearButton) << c.opacity;
        // Together with the line above, this demands exactly one of the two marks for each
        // opacity.
        EXPECT_EQ(!w.findText("none"), c.clearButton) << c.opacity;
    }
    Observed<ColourValue> colour{ColourValue(0.2, 0.4, 0.6, 1)};
    TestWindow w([&] { return AnyView(ColourWell("Accent", true, colour.binding()).id("well")); });
    w.click("×");
    // Clearing writes zero to all four channels, so the old red, green and blue are lost along
    // with the opacity.
    EXPECT_EQ(colour.peek(), ColourValue(0, 0, 0, 0));
    auto none = w.inspect("none");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->font, Font::system(10));
    EXPECT_EQ(none->foreground, rgba(0, 0, 0));
}

TEST_F(ColourWellTest, TitlesAndTooltips) {
    Observed<ColourValue> colour{ColourValue(1, 0, 0, 1)};
    // With false as the second argument neither mark appears, although this colour is fully opaque
    // and would otherwise get a clear button.
    TestWindow titled([&] { return AnyView(ColourWell("Accent", false, colour.binding()).id("well")); });
    TestWindow untitled([&] { return AnyView(ColourWell("", false, colour.binding()).id("well")); });
    EXPECT_EQ(titled.texts(), (std::vector<std::string>{"Accent"})) << "neither clear button nor none";
    EXPECT_TRUE(untitled.texts().empty());
    // The well's own frame also covers its title, so the swatch is looked up by its component type
    // to measure it alone.
    auto swatchOf = [](const TestWindow& w) {
        auto tree = w.inspect("well");
        return found(found(tree).first(
                         [](const ViewNode& v) { return v.kind == "component" && v.type == "toolkit::ColourSwatch"; }))
            .frame;
    };
    Rect a = swatchOf(titled), b = swatchOf(untitled);
    EXPECT_DOUBLE_EQ(a.width, 44);
    ASSERT_TRUE(titled.inspect("Accent"));
    EXPECT_DOUBLE_EQ(a.x, titled.inspect("Accent")->frame.maxX() + 4);
    EXPECT_EQ(titled.tooltipAt(a.center()), "Accent colour");
    // Without a title there is no name to build the tooltip from, so a general phrase takes its
    // place.
    EXPECT_EQ(untitled.tooltipAt(b.center()), "Choose a colour");
}

TEST_F(ColourWellTest, SwatchStoresThePickedColourWidenedFromSinglePrecision) {
    Observed<ColourValue> colour{ColourValue(0.25, 0.5, 0.75, 1)};
    std::optional<ColorDialogOptions> asked;
    // The responder answers in place of the dialog and keeps what it was asked in a local variable
    // of this test.
    setDialogResponders({}, [&](const ColorDialogOptions& o) {
        asked = o;
        return std::optional<RGBA>(RGBA{0.1, 0.2, 0.3, 0.4});
    });
    TestWindow w([&] { return AnyView(ColourSwatch("Accent", colour.binding()).id("swatch")); });
    EXPECT_DOUBLE_EQ(w.frame("swatch").width, 44);
    EXPECT_TRUE(w.texts().empty()) << "the title is not drawn";
    w.click("swatch");
    // Removed straight after the click, because resetHooks does not cover it and a failing ASSERT
    // below would leave the test early with a responder that points to a dead local.
    setDialogResponders({}, {});
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->supportsOpacity);
    EXPECT_EQ(asked->initial, (RGBA{0.25, 0.5, 0.75, 1}));
    // The picked channels pass through float on their way in, so 0.1 is stored as about
    // 0.10000000149 and would not equal the double 0.1.
    EXPECT_EQ(colour.peek(), ColourValue(double(0.1f), double(0.2f), double(0.3f), double(0.4f)));
}
