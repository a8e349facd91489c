/*
 * Checks where the keyboard goes and when windows close. The focus tests lay out text fields and
 * drawn controls together, walk them with Tab and Shift+Tab, and compare the ids the window
 * reports, the actions that ran and, for the ring, a rendered pixel. Bindings are tested in both
 * directions: they ask for the focus and are written back when it moves. The closing tests build a
 * SceneSpec with hooks and then call the window directly to request a close, lock it as a kiosk or
 * open it again.
 */
#include <gtest/gtest.h>

#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"

using namespace ui;
using ui::testing::TestWindow;

namespace {

// State for the views, kept outside them because views are rebuilt. The closures hold a reference
// to it, so a Form is declared before its window and outlives it. ran lists the names of the
// actions in the order they ran, which shows a double press as well as a missing one.
struct Form {
    Observed<std::string> name{""}, notes{""};
    Observed<bool> lend{false};
    Observed<int> mode{0};
    Observed<bool> scanFocused{false};
    Observed<std::string> scan{""};
    std::vector<std::string> ran;
};

// Native fields and drawn controls mixed, with a disabled button that Tab passes over.
AnyView form(Form& f) {
    // The padding of 12 leaves room for a focus ring beside the controls, and the unlimited frame
    // pins the form to the top left. The fields are 200 wide, so the area right of x = 212 stays
    // empty for clicks that should hit nothing.
    return VStack(HorizontalAlignment::leading, 8,
                  {
                      TextField("Name", f.name.binding()).frame(200, std::nullopt).id("name"),
                      Button("Save", [&f] { f.ran.push_back("save"); }).id("save"),
                      Button("Gone", [&f] { f.ran.push_back("gone"); }).disabled().id("gone"),
                      Toggle("Lend", f.lend.binding()).id("lend"),
                      Text("A row").padding(4).onTapGesture([&f] { f.ran.push_back("row"); }).id("row"),
                      TextField("Notes", f.notes.binding()).frame(200, std::nullopt).id("notes"),
                  })
        .padding(12)
        .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
}

// Looks at one pixel, 2 points left of the view at half its height: for a view at x = 12 that is
// column 10. The wide tolerance of 60 accepts a ring that is not exactly the accent colour, and
// the second test rejects plain window background. The view needs at least 2 free points to its
// left, and the colours compared are those of the light scheme.
bool ringAround(TestWindow& w, const std::string& id) {
    Rect r = w.frame(id);
    Pixel p = w.render().pixel(int(r.x - 2), int(r.midY()));
    return near(p, Color::accent().light(), 60) && !near(p, Color::windowBackground().light(), 8);
}

}  // namespace

TEST(Focus, NoViewTakesTheFocusWhenAWindowAppearsUnlessAsked) {
    Form f;
    TestWindow w([&] { return form(f); });
    // The two queries differ: focusedFieldId is about text fields, while focusedViewId also
    // reports drawn controls such as buttons.
    EXPECT_FALSE(w.focusedFieldId());
    EXPECT_FALSE(w.focusedViewId());
    w.type("x");
    EXPECT_EQ(f.name.peek(), "") << "typing goes nowhere";
}

TEST(Focus, TabAndShiftTabGoThroughDrawnAndNativeViewsWithARing) {
    Form f;
    TestWindow w([&] { return form(f); });
    std::vector<std::string> order;
    // Five views can take the focus, so the sixth Tab shows the round starting again at "name".
    // "gone" is disabled and left out, while the plain text "row" is a stop because it has a tap
    // action. An empty focus is noted as "none" instead of being read from an empty optional.
    for (int i = 0; i < 6; ++i) {
        w.press(Key::tab);
        order.push_back(w.focusedViewId().value_or("none"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"name", "save", "lend", "row", "notes", "name"}));
    // Backwards from the first stop wraps round to the last.
    w.press(Key::tab, {.shift = true});
    EXPECT_EQ(w.focusedViewId(), "notes");
    w.type("hi");
    EXPECT_EQ(f.notes.peek(), "hi") << "a field reached with Tab takes typing";

    // Two steps back from "notes": first "row", then "lend".
    w.press(Key::tab, {.shift = true});
    w.press(Key::tab, {.shift = true});
    EXPECT_EQ(w.focusedViewId(), "lend");
    EXPECT_TRUE(ringAround(w, "lend"));
    EXPECT_FALSE(ringAround(w, "save"));
    w.type(" ");
    EXPECT_TRUE(f.lend.peek()) << "Space flips the focused toggle";
    // From "lend" straight to "save", since the disabled button is passed over in this direction
    // too. Return and Space then add one entry each.
    w.press(Key::tab, {.shift = true});
    w.press(Key::enter);
    w.type(" ");
    EXPECT_EQ(f.ran, (std::vector<std::string>{"save", "save"})) << "Return and Space press the focused button";
    EXPECT_TRUE(ringAround(w, "save"));
    w.writePNG("ui-focus-ring-light");
    // Lies to the right of the whole form, so no control is hit.
    w.clickAt({400, 300});
    EXPECT_FALSE(w.focusedViewId()) << "a click elsewhere takes the focus off the button";
    EXPECT_FALSE(ringAround(w, "save"));
}

// A card above the platform's fields (a guide's) with its buttons reached by Tab: the ring is
// drawn with the card, over the field beneath, not under the card's layer.
TEST(Focus, TheRingOfAButtonAboveTheNativeFieldsIsDrawnWithItsCard) {
    Form f;
    TestWindow w([&] {
        AnyView card = VStack(HorizontalAlignment::leading, 10,
                              {
                                  Text("Step 3 of 5"),
                                  HStack(VerticalAlignment::center, 8,
                                         {Button("Back", [&f] { f.ran.push_back("back"); }).id("back"),
                                          Button("Next", [&f] { f.ran.push_back("next"); }).id("next")}),
                              })
                           .padding(16)
                           .background(Color::white())
                           .aboveNativeControls();
        // The field covers 20 to 380 across and 20 to 140 down, and the card starts at 40, 40, so
        // the buttons lie over the field. A ring drawn in the window's own layer would be hidden
        // by the card.
        return AnyView(ZStack(Alignment::topLeading(),
                              {
                                  TextField("Book", f.scan.binding()).frame(360, 120).padding(20).id("book"),
                                  card.padding(EdgeInsets{40, 40, 0, 0}),
                              })
                           .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()}));
    });
    w.update();
    // Taken before anything has the focus: the sampled pixel is not ring-coloured by itself, so a
    // later match comes from the ring.
    EXPECT_FALSE(ringAround(w, "next"));
    // The limit of 4 keeps a broken Tab order from looping without end; the assertion after it
    // then reports the failure.
    for (int i = 0; i < 4 && w.focusedViewId() != "next"; ++i) w.press(Key::tab);
    ASSERT_EQ(w.focusedViewId(), "next");
    EXPECT_TRUE(ringAround(w, "next")) << "the ring shows beside Next, over the field";
    EXPECT_FALSE(ringAround(w, "back"));
    w.press(Key::tab, {.shift = true});
    ASSERT_EQ(w.focusedViewId(), "back");
    EXPECT_TRUE(ringAround(w, "back"));
    EXPECT_FALSE(ringAround(w, "next")) << "and goes with the focus";
    w.writePNG("ui-focus-ring-raised-light");
    w.press(Key::enter);
    EXPECT_EQ(f.ran, (std::vector<std::string>{"back"}));
}

// A card above the native fields covers a dimmed window: Tab goes round the card's buttons only,
// and a field outside that has the keyboard (one the card points at) stays in the round.
TEST(Focus, TabGoesRoundARaisedCardAndTheFieldItPointsAt) {
    Form f;
    TestWindow w([&] {
        // These buttons do nothing when pressed, as this test is about the order of the stops
        // only.
        AnyView card = HStack(VerticalAlignment::center, 8,
                              {Button("Cancel", [] {}).id("cancel"), Button("Next", [] {}).id("next")})
                           .padding(16)
                           .background(Color::white())
                           .aboveNativeControls();
        // Insets are given as top, leading, bottom, trailing, so the card is 200 down and 40
        // across, on top of the whole form.
        return AnyView(ZStack(Alignment::topLeading(), {form(f), card.padding(EdgeInsets{200, 40, 0, 0})}));
    });
    w.update();
    std::vector<std::string> order;
    // Four Tabs for two buttons go round twice. Any of the form's own five stops turning up here
    // would mean that Tab had escaped the card.
    for (int i = 0; i < 4; ++i) {
        w.press(Key::tab);
        order.push_back(w.focusedViewId().value_or("none"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"cancel", "next", "cancel", "next"}));
    w.press(Key::tab, {.shift = true});
    EXPECT_EQ(w.focusedViewId(), "cancel");

    // The focus now starts in a field beneath the card. The first Tab leads into the card, and the
    // third goes back to "cancel" and not to "name".
    ASSERT_TRUE(w.focus("name"));
    order.clear();
    for (int i = 0; i < 3; ++i) {
        w.press(Key::tab);
        order.push_back(w.focusedViewId().value_or("none"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"cancel", "next", "cancel"})) << "a field clicked in leaves the round";

    // The same kind of field, but given the keyboard by the window for an area, as a card pointing
    // at it would do. That is what makes it part of the round: after "cancel" and "next" comes
    // "notes" again.
    EXPECT_EQ(w.window().focusFirstField(w.frame("notes")), Window::FieldFocus::focused);
    order.clear();
    for (int i = 0; i < 3; ++i) {
        w.press(Key::tab);
        order.push_back(w.focusedViewId().value_or("none"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"cancel", "next", "notes"}));
}

// Asked for at once, the keyboard goes to the raised card, not to the field beneath it.
TEST(Focus, ARaisedCardsRequestWinsOverTheWindowsBeneath) {
    Form f;
    // Both bindings are true before the window is built, so the two requests compete in the same
    // first pass and neither gets ahead by coming earlier.
    Observed<bool> cardFocused{true};
    f.scanFocused = true;
    TestWindow w([&] {
        AnyView card = Button("Next", [] {}).focused(cardFocused.binding()).id("next").aboveNativeControls();
        return AnyView(ZStack(Alignment::topLeading(),
                              {TextField("Scan", f.scan.binding()).focused(f.scanFocused.binding()).id("scan"),
                               card.padding(EdgeInsets{80, 40, 0, 0})}));
    });
    w.update();
    EXPECT_EQ(w.focusedViewId(), "next");
    EXPECT_TRUE(cardFocused.peek());
    // The losing request must not stay true, or the state would claim a focus that the field does
    // not have.
    EXPECT_FALSE(f.scanFocused.peek()) << "the field's binding follows the focus away";
}

// A screen reader's button laid over a view that takes clicks (a sidebar row, a tab) stands for
// it: one stop for the row, not one for the row and another for its button.
TEST(Focus, AButtonLaidOverARowIsTheRowsOnlyStop) {
    std::vector<std::string> ran;
    // Builds a row in two layers with the same action: the text, and a clear rectangle over it
    // that screen readers see as a button. The id is put round both, so a second stop for the
    // overlay would show up as "Desk", "Desk", "Books".
    auto row = [&](const std::string& name) {
        // The name is copied because the action is kept after row returns, when the string passed
        // in may be gone.
        auto select = [&ran, name] { ran.push_back(name); };
        return AnyView(
            Text(name)
                .padding(6)
                .onTapGesture(select)
                .overlay(Rectangle()
                             .fill(Color::clear())
                             .onTapGesture(select)
                             .accessibility({.label = name, .isButton = true, .role = Accessibility::Role::listItem}))
                .id(name));
    };
    Observed<std::string> search{""};
    TestWindow w([&] {
        return AnyView(VStack(
            HorizontalAlignment::leading, 4,
            {row("Desk"), row("Books"), TextField("Search", search.binding()).frame(200, std::nullopt).id("search")}));
    });
    w.update();
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
        w.press(Key::tab);
        order.push_back(w.focusedViewId().value_or("none"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Desk", "Books", "search"}));
    // One step back from the search field is "Books". Both of its layers hold the action, so a key
    // handled by each would record the name twice.
    w.press(Key::tab, {.shift = true});
    w.press(Key::enter);
    EXPECT_EQ(ran, (std::vector<std::string>{"Books"})) << "Return presses the row once";
}

TEST(Focus, ABindingSetsAndFollowsTheFocusAndKeepsItAfterReturn) {
    Form f;
    std::vector<std::string> scanned;
    TestWindow w([&] {
        return AnyView(VStack({
            TextField("Scan", f.scan.binding(),
                      [&] {
                          // The text is taken before the field is cleared; the other way round, an
                          // empty string would be recorded.
                          scanned.push_back(f.scan.peek());
                          f.scan = "";
                      })
                .focused(f.scanFocused.binding())
                .id("scan"),
            TextField("Other", f.name.binding()).id("other"),
        }));
    });
    EXPECT_FALSE(w.focusedFieldId());
    // Setting the value is only a request; the field has the focus after the next update().
    f.scanFocused = true;
    w.update();
    EXPECT_EQ(w.focusedFieldId(), "scan");

    for (const char* code : {"111", "222"}) {
        w.type(code);
        w.press(Key::enter);
        // Submitting and clearing the text both change state and rebuild the view, and neither may
        // cost the field its focus. Otherwise "222" would be typed into nothing.
        EXPECT_EQ(w.focusedFieldId(), "scan") << "the desk keeps scanning into the same field";
        EXPECT_TRUE(f.scanFocused.peek());
    }
    EXPECT_EQ(scanned, (std::vector<std::string>{"111", "222"}));
    EXPECT_EQ(w.fieldText("scan"), "");

    w.click("other");
    EXPECT_FALSE(f.scanFocused.peek()) << "the binding follows the focus away";
    // The click elsewhere has put the binding back to false, so setting it to true is a new
    // request and not a repeat of the old one.
    f.scanFocused = true;
    w.update();
    EXPECT_EQ(w.focusedFieldId(), "scan");
}

TEST(Focus, ABindingFocusesADrawnControl) {
    Form f;
    Observed<bool> onSave{false};
    // Starts with the binding false and changes it once the window exists. Return then runs the
    // action, which shows that the button really has the keyboard and is not merely reported as
    // focused.
    TestWindow w(
        [&] { return AnyView(Button("Save", [&] { f.ran.push_back("save"); }).focused(onSave.binding()).id("save")); });
    onSave = true;
    w.update();
    EXPECT_EQ(w.focusedViewId(), "save");
    w.press(Key::enter);
    EXPECT_EQ(f.ran, (std::vector<std::string>{"save"}));
}

TEST(Closing, AHookMayKeepAWindowOpen) {
    Observed<bool> unsaved{true};
    int asked = 0;
    SceneSpec spec;
    spec.id = "edit";
    spec.content = [] { return AnyView(Text("Editing")); };
    // Returning true lets the window close. The hook reads the value with peek() when the request
    // comes, so the later change of unsaved counts without an update().
    spec.shouldClose = [&] {
        ++asked;
        return !unsaved.peek();
    };
    TestWindow w(spec);
    EXPECT_FALSE(w.window().requestClose());
    EXPECT_TRUE(w.window().isOpen());
    // One request asks the hook once; a hook that puts a question to the user must not do so
    // twice.
    EXPECT_EQ(asked, 1);
    unsaved = false;
    EXPECT_TRUE(w.window().requestClose());
    EXPECT_FALSE(w.window().isOpen());
}

TEST(Closing, TheKioskWindowIsFullScreenOnTopAndRefusesCloseUntilAllowed) {
    Observed<bool> mayLeave{false};
    SceneSpec spec;
    spec.id = "kiosk";
    spec.isKiosk = true;
    spec.content = [] { return AnyView(Text("Scan your card")); };
    spec.shouldClose = [&] { return mayLeave.peek(); };
    TestWindow w(spec);
    EXPECT_TRUE(w.window().isFullScreen());
    EXPECT_TRUE(w.window().staysOnTop());
    EXPECT_FALSE(w.window().requestClose());
    // Escape is no way out of a kiosk: the window stays open until the hook allows a requested
    // close.
    w.press(Key::escape);
    EXPECT_TRUE(w.window().isOpen());
    mayLeave = true;
    EXPECT_TRUE(w.window().requestClose());
    EXPECT_FALSE(w.window().isOpen());

    SceneSpec noHook = spec;
    // The copy differs in the hook alone. For a kiosk, having no hook means no, not yes.
    noHook.shouldClose = nullptr;
    TestWindow locked(noHook);
    EXPECT_FALSE(locked.window().requestClose()) << "a kiosk without a hook never closes at a request";
}

TEST(Closing, AnOpenWindowLockedAsAKioskKeepsItsPlaceAndKeysAndGetsItAllBackWhenUnlocked) {
    std::vector<std::string> reached;
    SceneSpec spec;
    spec.id = "locked later";
    spec.title = [] { return std::string("Pupils"); };
    spec.content = [&] {
        return AnyView(Text("Search")).onKeyPress([&](const KeyPress& k) {
            // Writes a key as its modifiers and its name, so Alt+Escape becomes "alt+esc" and
            // Ctrl+Tab "ctrl+tab"; keys other than Escape and Tab add their text. Returning true
            // marks them all as used.
            reached.push_back(std::string(k.modifiers.alt ? "alt+" : "") + (k.modifiers.ctrl ? "ctrl+" : "") +
                              (k.key == Key::escape ? "esc"
                               : k.key == Key::tab  ? "tab"
                                                    : k.text));
            return true;
        });
    };
    spec.defaultSize = {420, 300};
    TestWindow w(spec);
    // The whole title has to match: "Pupil" is the beginning of "Pupils" and still finds nothing.
    EXPECT_EQ(Application::shared().windowTitled("Pupils"), &w.window());
    EXPECT_EQ(Application::shared().windowTitled("Pupil"), nullptr);
    // Remembered before locking, because unlocking must bring back exactly this place and size.
    const Rect before = w.window().screenFrame();

    ASSERT_TRUE(w.window().lockAsKiosk());
    w.update();
    EXPECT_TRUE(w.window().isKioskLocked());
    EXPECT_TRUE(w.window().isFullScreen());
    EXPECT_TRUE(w.window().staysOnTop());
    EXPECT_FALSE(w.window().requestClose());
    EXPECT_TRUE(w.window().isOpen());
    const Rect covering = w.window().screenFrame();
    EXPECT_GT(covering.width, before.width);
    // The second lock must not take the covering frame for the one to restore, or unlocking would
    // leave the window as large as the screen.
    EXPECT_TRUE(w.window().lockAsKiosk()) << "a second lock changes nothing";
    EXPECT_EQ(w.window().screenFrame(), covering);
    // Something else sizes it: it goes back over the whole screen.
    w.window().resize({300, 200});
    w.update();
    EXPECT_EQ(w.window().screenFrame(), covering);

    // The first three combinations could lead out of the window and are held back while it is
    // locked. Plain Escape and Ctrl+Tab go through, so the list has two entries.
    w.press(Key::escape, {.alt = true});
    w.press(Key::escape, {.ctrl = true});
    w.press(Key::tab, {.alt = true});
    w.press(Key::escape);
    w.press(Key::tab, {.ctrl = true});
    EXPECT_EQ(reached, (std::vector<std::string>{"esc", "ctrl+tab"})) << "other keys still reach the content";

    w.window().unlockKiosk();
    w.update();
    EXPECT_FALSE(w.window().isKioskLocked());
    EXPECT_FALSE(w.window().isFullScreen());
    EXPECT_FALSE(w.window().staysOnTop());
    EXPECT_EQ(w.window().screenFrame(), before);
    // The combination held back before now arrives, so the lock on the keys went together with the
    // lock on the window.
    w.press(Key::escape, {.alt = true});
    EXPECT_EQ(reached.back(), "alt+esc");
    // Unlocking a window that is not locked changes nothing: the frame stays where the first
    // unlocking put it.
    w.window().unlockKiosk();
    EXPECT_EQ(w.window().screenFrame(), before);
    // The same window refused this request while locked. It has no hook, so as an ordinary window
    // it simply closes.
    EXPECT_TRUE(w.window().requestClose());
}

TEST(Closing, AWindowNotOnScreenIsNotLocked) {
    SceneSpec spec;
    spec.id = "hidden";
    spec.content = [] { return AnyView(Text("x")); };
    TestWindow w(spec);
    // A TestWindow is open once built, so it has to be closed first. The refused lock must leave
    // no trace in isKioskLocked().
    w.window().close();
    EXPECT_FALSE(w.window().lockAsKiosk());
    EXPECT_FALSE(w.window().isKioskLocked());
}

TEST(Closing, AWindowOpenedAgainRunsItsAppearActionsAgain) {
    int appeared = 0;
    SceneSpec spec;
    spec.id = "reopened";
    spec.content = [&] {
        return AnyView(
            VStack({Text("Pupils").onAppear([&] { ++appeared; }), TextField("Name", Binding<std::string>())}));
    };
    // Goes through the application because the window must be opened by its id several times; a
    // TestWindow stands for one that is opened once.
    Application& app = Application::shared();
    app.addScene(spec);
    Window& w = app.openWindow("reopened");
    // Events are processed before each count is read, so that the opening has taken effect.
    app.processEvents();
    EXPECT_EQ(appeared, 1);
    app.openWindow("reopened");
    app.processEvents();
    EXPECT_EQ(appeared, 1) << "bringing an open window to the front is no new appearance";
    w.close();
    app.openWindow("reopened");
    app.processEvents();
    EXPECT_EQ(appeared, 2);
    // The reference from the first opening is still the window to close. Closing it here ends its
    // use of appeared, a local of this test.
    w.close();
}
