/*
 * Drives the controls the way a user would: tests build a view from a closure over local state,
 * hand it to a TestWindow, send typing, clicks and keys to views found by id, and read the state
 * back with peek(). Data makes a round trip, from an Observed value through its binding into the
 * view and, on input, through the binding's setter back to the value. A value changed by the test
 * itself reaches the window at update(), so that call comes before the checks. The closures
 * capture locals by reference, which is why state is declared before the window that uses it.
 * Later tests cover gestures, alerts, sheets and the queries of the test kit itself.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"
#include "platform/ui/tests/Support/Found.hpp"

using namespace ui;
using ui::testing::TestWindow;

namespace {

// Works on its own copy, byte by byte. The cast matters because toupper is undefined for negative
// values, which a plain char holding a non-ASCII byte can be. It suits the ASCII codes used here;
// a letter stored in several bytes is not converted as a whole.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The setter stores something other than what was typed, so after an edit the field has to read
// its text back from the getter and still keep a sensible cursor. Typing "c" at position 1 of "AB"
// gives "AcB", the model stores "ACB", and the cursor belongs at 2; a rewrite that put it at the
// end would give 3.
TEST(TextField, ControlledBindingRewritesTheTextAndTheCursorStays) {
    Observed<std::string> code{""};
    int submitted = 0;
    TestWindow w([&] {
        // The model keeps codes in capitals, whatever is typed.
        Binding<std::string> text([&] { return *code; }, [&](std::string s) { code = upper(s); });
        return AnyView(TextField("Code", text, [&] { ++submitted; }).id("code").frame(200, std::nullopt));
    });
    // Without the focus the typed text would reach no field, so nothing after this line would mean
    // anything.
    ASSERT_TRUE(w.focus("code"));
    w.type("ab");
    EXPECT_EQ(code.peek(), "AB");
    EXPECT_EQ(w.fieldText("code"), "AB");
    w.setCursorPosition("code", 1);
    w.type("c");
    EXPECT_EQ(w.fieldText("code"), "ACB");
    EXPECT_EQ(w.cursorPosition("code"), 2) << "the rewrite leaves the cursor after the typed letter";
    // The id is set inside the frame, so this measures the field itself: it must fill the 200 it
    // is offered.
    EXPECT_DOUBLE_EQ(w.frame("code").width, 200);

    code = "XYZ";  // a change from elsewhere shows at the next frame
    w.update();
    EXPECT_EQ(w.fieldText("code"), "XYZ");

    // Neither typing nor a change of the model counts as submitting; the action runs on Return
    // alone.
    EXPECT_EQ(submitted, 0);
    w.press(Key::enter);
    EXPECT_EQ(submitted, 1);
}

TEST(TextField, KeyHandlersSeeKeysBeforeTheFocusedField) {
    Observed<std::string> text{""};
    std::vector<Key> seen;
    // A plain bool is enough: the handler reads it when a key arrives, not when the view is built,
    // so changing it later needs no update().
    bool useReturn = true;
    int submitted = 0;
    TestWindow w([&] {
        return AnyView(VStack({
            EmptyView().onKeyPress([&](const KeyPress& k) {
                seen.push_back(k.key);
                // The result tells whether the key was used up. Down and Escape are, whatever
                // useReturn says; Return is passed on to the field once useReturn is false, and
                // the field then submits.
                return k.key != Key::enter || useReturn;
            }),
            TextField("Search", text.binding(), [&] { ++submitted; }).id("search"),
        }));
    });
    w.focus("search");
    w.type("a");
    w.press(Key::down);
    w.press(Key::escape);
    w.press(Key::enter);
    // Compared before the last press, which adds another Return to the list. The typed "a" is
    // missing from it because the handler sits on an empty view beside the field and is not asked
    // about characters.
    EXPECT_EQ(seen, (std::vector<Key>{Key::down, Key::escape, Key::enter})) << "characters go straight to the field";
    EXPECT_EQ(submitted, 0) << "a used Return does not submit";
    useReturn = false;
    w.press(Key::enter);
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(text.peek(), "a");
}

TEST(TextField, TakesTheFocusWhenFirstShownIfAsked) {
    Observed<std::string> a{""}, b{""};
    TestWindow w([&] {
        return AnyView(VStack({
            TextField("A", a.binding()).id("a"),
            TextField("B", b.binding()).focusedOnAppear().id("b"),
        }));
    });
    // No click or focus() comes first, and the asking field is the second one, so neither the test
    // nor the order of the views can have put the focus here.
    EXPECT_EQ(w.focusedFieldId(), "b");
    w.type("q");
    EXPECT_EQ(b.peek(), "q");
    w.click("a");
    EXPECT_EQ(w.focusedFieldId(), "a");
}

TEST(TextField, PasswordFieldsAndEditorsWriteTheirBindings) {
    Observed<std::string> password{""}, notes{""};
    TestWindow w([&] {
        return AnyView(VStack({
            SecureField("Password", password.binding()).id("pw"),
            TextEditor(notes.binding()).frame(200, 60).id("notes"),
        }));
    });
    w.focus("pw");
    w.type("s3cret");
    EXPECT_EQ(password.peek(), "s3cret");
    // This id is on the frame round the editor, not on the editor, so focusing by it has to reach
    // the field inside.
    w.focus("notes");
    w.type("line");
    EXPECT_EQ(notes.peek(), "line");
    EXPECT_EQ(w.frame("notes").size(), (Size{200, 60}));
}

TEST(Menus, NestedSubmenusDividersAndDisabledItems) {
    std::vector<std::string> chosen;
    // Returns an action that adds s to the list. The action outlives the call to pick, so it holds
    // its own copy of s, while chosen is held by reference so that the test sees what was added.
    auto pick = [&](std::string s) { return [&chosen, s] { chosen.push_back(s); }; };
    TestWindow w([&] {
        return AnyView(MenuButton("Actions",
                                  {
                                      MenuItem::item("Open", pick("open")),
                                      MenuItem::separator(),
                                      MenuItem::submenu(
                                          "More",
                                          {
                                              MenuItem::submenu("Deeper", {MenuItem::item("Deepest", pick("deepest"))}),
                                              MenuItem::item("Plain", {}),
                                          }),
                                      MenuItem::disabled("Only a note"),
                                  })
                           .id("menu"));
    });
    ASSERT_TRUE(w.click("menu"));
    // The entries exist once the click has opened the menu, so the order of these two calls
    // matters.
    auto menu = w.openMenu();
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].title, "Open");
    EXPECT_TRUE(menu[1].isSeparator);
    ASSERT_EQ(menu[2].children.size(), 2u);
    ASSERT_EQ(menu[2].children[0].children.size(), 1u);
    EXPECT_EQ(menu[2].children[0].children[0].title, "Deepest");
    EXPECT_FALSE(menu[3].isEnabled);

    // A path names the titles from the top level down. The refused choice leaves the menu usable,
    // so the next path is taken without another click.
    EXPECT_FALSE(w.chooseMenuItem({"Only a note"}));
    EXPECT_TRUE(w.chooseMenuItem({"More", "Deeper", "Deepest"}));
    w.click("menu");
    EXPECT_TRUE(w.chooseMenuItem({"More", "Plain"})) << "an item without an action can be chosen";
    EXPECT_EQ(chosen, (std::vector<std::string>{"deepest"}));
}

TEST(Controls, ButtonsTogglesAndPickers) {
    // Pickers bind to a zero-based index, so "Blue" is 2 and "Two" is 1. The 5 lies outside the
    // three segments on purpose: such a value must simply select nothing.
    Observed<int> presses{0}, choice{0}, segment{5};
    Observed<bool> on{false};
    TestWindow w(
        [&] {
            return AnyView(VStack({
                Button("Go", [&] { presses = *presses + 1; }).id("go"),
                Button("Off", [&] { presses = 100; }).buttonStyle(ButtonStyle::borderless).disabled().id("off"),
                Toggle("", on.binding(), ToggleStyle::onOffSwitch).id("switch"),
                Picker({"Red", "Green", "Blue"}, choice.binding()).id("picker"),
                SegmentedPicker({"One", "Two", "Three"}, segment.binding()).id("segments"),
            }));
        },
        {400, 300});
    // Both actions write the same counter, so 1 shows that "go" ran once and "off" did not run;
    // had it run, the value would be 100.
    w.click("go");
    w.click("off");
    EXPECT_EQ(presses.peek(), 1) << "a disabled button does nothing";
    w.click("switch");
    EXPECT_TRUE(on.peek());
    EXPECT_DOUBLE_EQ(w.frame("switch").width, 32);

    ASSERT_TRUE(w.find("picker"));
    // The picker shows the title at the bound index. It is looked up again after the choice,
    // because the text belongs to the view as it was at the time of the search.
    EXPECT_EQ(w.find("picker")->text, "Red");
    w.click("picker");
    EXPECT_TRUE(w.chooseMenuItem({"Blue"}));
    EXPECT_EQ(choice.peek(), 2);
    EXPECT_EQ(w.find("picker")->text, "Blue");

    w.click("Two");  // no segment matches 5 until one is clicked
    EXPECT_EQ(segment.peek(), 1);
}

TEST(Controls, ColourWellStoresThePickedColourWithItsOpacity) {
    Observed<RGBA> colour{RGBA{1, 0, 0, 1}};
    std::optional<ColorDialogOptions> asked;
    // Answers the colour dialog without showing one, and notes what it was asked. It must be in
    // place before the click that opens the dialog.
    setDialogResponders({}, [&](const ColorDialogOptions& o) {
        asked = o;
        return std::optional<RGBA>(RGBA{0, 0, 1, 0.5});
    });
    TestWindow w([&] { return AnyView(ColorWell(colour.binding()).id("well")); });
    EXPECT_EQ(w.frame("well").size(), (Size{44, 22}));
    w.click("well");
    // The responder refers to the local variable asked and is not tied to this window, so it is
    // taken away before the ASSERT below, which can leave the test early.
    setDialogResponders({}, {});
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->supportsOpacity);
    EXPECT_EQ(asked->initial, (RGBA{1, 0, 0, 1}));
    EXPECT_EQ(colour.peek(), (RGBA{0, 0, 1, 0.5}));
}

TEST(Gestures, NearInvisibleFillsTakeClicksAndClearOnesDoNot) {
    int faint = 0, clear = 0;
    TestWindow w(
        [&] {
            // At 300 wide the spacer holds the two texts apart, so the middle of the row has
            // nothing but the background under the pointer. The two rows differ in that background
            // alone.
            auto row = [](const char* id) {
                return HStack(VerticalAlignment::center, 0, {Text("left"), Spacer(), Text("right")})
                    .frame(300, 30)
                    .id(id);
            };
            return AnyView(VStack({
                row("faint").background(Color(0, 0, 0, 0.0001)).onTapGesture([&] { ++faint; }),
                row("clear").background(Color::clear()).onTapGesture([&] { ++clear; }),
            }));
        },
        {300, 100});
    Rect f = w.frame("faint"), c = w.frame("clear");
    w.clickAt({f.midX(), f.midY()});  // between the two texts
    w.clickAt({c.midX(), c.midY()});
    EXPECT_EQ(faint, 1);
    EXPECT_EQ(clear, 0);
    // The texts start at the row's left edge, so 5 points in hits "left". The gesture does work on
    // the clear row; it was the empty middle that let the earlier click through.
    w.clickAt({c.x + 5, c.midY()});  // on its text
    EXPECT_EQ(clear, 1);
}

TEST(Gestures, AccessibleNamesAreKeptWithTheirFrames) {
    TestWindow w([] {
        return AnyView(
            Text("Books").padding(4).accessibility({"Books, selected", "Switches to this tab.", true}).id("tab"));
    });
    auto views = w.accessibleViews();
    // The text inside adds no entry of its own, and the frame reported is the padded one that
    // carries the id.
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].info.label, "Books, selected");
    EXPECT_EQ(views[0].info.hint, "Switches to this tab.");
    EXPECT_TRUE(views[0].info.isButton);
    EXPECT_EQ(views[0].frame, w.frame("tab"));
}

TEST(Gestures, HoverAndTooltips) {
    Observed<bool> hovering{false};
    TestWindow w([&] {
        return AnyView(HStack({
            Rectangle().frame(50, 50).onHover([&](bool h) { hovering = h; }).help("Square").id("sq"),
            Rectangle().frame(50, 50).id("plain"),
        }));
    });
    Rect sq = w.frame("sq"), plain = w.frame("plain");
    w.hover(sq.center());
    EXPECT_TRUE(hovering.peek());
    EXPECT_EQ(w.tooltipAt(sq.center()), "Square");
    EXPECT_FALSE(w.tooltipAt(plain.center()));
    // Entering the neighbour is what reports false to the square; no separate leaving step is
    // needed.
    w.hover(plain.center());
    EXPECT_FALSE(hovering.peek());
}

TEST(Alerts, BoundToOptionalTextWithOneToThreeButtons) {
    // The optional is both the switch and the title: a value shows the alert, and dismissing it
    // writes nullopt back.
    Observed<std::optional<std::string>> pending{std::nullopt};
    std::vector<std::string> ran;
    Observed<std::string> typed{""};
    TestWindow w([&] {
        return AnyView(TextField("Name", typed.binding()).id("name"))
            .alert(pending.binding(),
                   {
                       {"Lend Anyway", [&] { ran.push_back("lend:" + pending.peek().value_or("none")); }},
                       {"Cancel", [&] { ran.push_back("cancel"); }, AlertButton::Role::cancel},
                   });
    });
    EXPECT_FALSE(w.alert());
    pending = std::string("Lend it?");
    w.update();
    auto shown = w.alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Lend it?");
    EXPECT_EQ(shown->buttons, (std::vector<std::string>{"Lend Anyway", "Cancel"}));

    // The field exists beneath the alert, so it is the alert that must keep the letter from it.
    w.focus("name");
    w.type("x");
    EXPECT_EQ(typed.peek(), "") << "nothing under an alert takes keys";

    // The action reads pending itself. Since the dismissal comes first it finds nullopt and
    // records "lend:none"; run the other way round, it would record "lend:Lend it?".
    w.click("Lend Anyway");
    EXPECT_FALSE(pending.peek()) << "the button dismissed the alert first";
    EXPECT_FALSE(w.alert());

    pending = std::string("Again?");
    w.update();
    // Escape runs the button with the cancel role and Return the first one. Either key dismisses
    // the alert, so pending is set anew before the next press.
    w.press(Key::escape);
    pending = std::string("Once more?");
    w.update();
    w.press(Key::enter);
    EXPECT_EQ(ran, (std::vector<std::string>{"lend:none", "cancel", "lend:none"}));
}

TEST(Alerts, WithoutButtonsOfferOK) {
    // The message is set before the window is built, so the alert is there from the start without
    // an update().
    Observed<std::optional<std::string>> message{std::string("Saved.")};
    TestWindow w([&] { return AnyView(Text("page")).alert(message.binding()); });
    ASSERT_TRUE(w.alert());
    EXPECT_EQ(w.alert()->buttons, (std::vector<std::string>{"OK"}));
    EXPECT_TRUE(w.click("OK"));
    EXPECT_FALSE(message.peek());
}

TEST(Sheets, ShowWhileBoundAndCoverTheContent) {
    Observed<bool> shown{false};
    int behind = 0;
    TestWindow w([&] {
        return AnyView(Rectangle().onTapGesture([&] { ++behind; }).id("page")).sheet(shown.binding(), [&] {
            return AnyView(Button("Done", [&] { shown = false; }));
        });
    });
    shown = true;
    w.update();
    ASSERT_TRUE(w.find("sheet"));
    // The same point is clicked with the sheet up and after it has gone. The second click counts,
    // which proves that the page does lie there and that the sheet stopped the first.
    w.clickAt({5, 300});
    EXPECT_EQ(behind, 0);
    w.click("Done");
    EXPECT_FALSE(w.find("sheet"));
    w.clickAt({5, 300});
    EXPECT_EQ(behind, 1);
}

TEST(TestKit, InspectsTheBuiltTreeWithResolvedColours) {
    const Color ink = Color::adaptive(Color(0, 0, 0), Color::grey(0.66));
    auto view = [&] {
        return AnyView(Text("Title")
                           .font(Font::system(15, Font::Weight::bold))
                           .foregroundColor(ink)
                           .padding(EdgeInsets{1, 2, 3, 4})
                           .background(Color(1, 0, 0, 0.5))
                           .cornerRadius(7)
                           .help("tip")
                           .id("box"));
    };
    // The window resolves adaptive colours for its scheme, so the view is built once per scheme
    // and the text colour compared with the matching half of ink.
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        TestWindow w(view, {200, 100}, scheme);
        auto box = w.inspect("box");
        ASSERT_TRUE(box);
        auto text = box->firstText("Title");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->font, Font::system(15, Font::Weight::bold));
        EXPECT_EQ(text->foreground, scheme == ColorScheme::dark ? ink.dark() : ink.light());
        // Modifiers show up in the tree as nodes with a kind: a background colour is a "shape"
        // with a fill, a corner radius a "clip". The opacity of 0.5 must survive in the fill.
        EXPECT_EQ(found(box->firstOfKind("padding")).insets, (EdgeInsets{1, 2, 3, 4}));
        EXPECT_EQ(found(box->firstOfKind("shape")).fill, (RGBA{1, 0, 0, 0.5}));
        EXPECT_DOUBLE_EQ(found(box->firstOfKind("clip")).cornerRadius, 7);
        EXPECT_EQ(found(box->firstOfKind("help")).tooltip, "tip");
        // No view has this id; the text is found by what it says.
        ASSERT_TRUE(w.inspect("Title"));
        EXPECT_EQ(w.inspect("Title")->kind, "text");
    }
}

TEST(TestKit, ReplacesAFieldsWholeTextInOneEdit) {
    std::vector<std::string> edits;
    Observed<std::string> text{"old"};
    TestWindow w([&] {
        Binding<std::string> b([&] { return *text; },
                               [&](std::string s) {
                                   // Every call of the setter is recorded, so a replacement
                                   // carried out as several edits would leave extra entries such
                                   // as "1" or "10". Clearing the field counts as an edit too.
                                   edits.push_back(s);
                                   text = s;
                               });
        return AnyView(TextField("Value", b).id("field").frame(200, std::nullopt));
    });
    ASSERT_TRUE(w.replaceText("field", "100000"));
    EXPECT_TRUE(w.replaceText("field", ""));
    EXPECT_EQ(edits, (std::vector<std::string>{"100000", ""}));
    EXPECT_FALSE(w.replaceText("nothing", "x"));
}
