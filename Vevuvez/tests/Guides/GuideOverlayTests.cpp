/*
 * Checks the guide overlay in three stages: the rectangle arithmetic alone, the overlay over a
 * window holding one marked box, and then the program's own main and Settings windows. A window
 * test builds the window and updates it so that marks have frames, starts a guide, updates again,
 * and then reads frames, fills or pixels. The window tests share one runner, one application clock
 * and one set of installed hooks, so the fixture puts a manual clock in before a test and takes
 * everything back after it. Time passes only when a test advances that clock.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Vevuvez/Guides/BuiltInGuides.hpp"
#include "Vevuvez/Guides/GuideElements.hpp"
#include "Vevuvez/Guides/GuideOverlay.hpp"
#include "Vevuvez/Guides/GuideRunner.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/TestKit.hpp"
#include "platform/ui/TestPixels.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez::desktop;
using toolkit::Guide;
using toolkit::GuideStep;
using ui::testing::TestWindow;

namespace {

// The closure keeps its own copy of the steps and returns a fresh copy at each call, so the guide
// does not depend on the caller's vector and can be asked for its steps more than once.
Guide guideOf(std::string title, std::vector<GuideStep> steps) {
    return Guide{"test", std::move(title), [steps] { return steps; }};
}

TEST(GuideOverlayGeometry, ATargetInTheCornerHasEmptyTopAndLeftBandsAndAFullRing) {
    // The hole is the target grown by 6 on each side and then clamped to the host: left and top
    // would be -6 and become 0, right is 50 + 6 = 56, bottom is 20 + 6 = 26.
    GuideHole hole = guideHole({0, 0, 50, 20}, 800, 600);
    EXPECT_EQ(hole, (GuideHole{0, 0, 56, 26}));
    // Top and bottom bands run the full width, while left and right are only as high as the hole,
    // so the bands never overlap and no strip is dimmed twice. Here 26 + 574 = 600 and 56 + 744 =
    // 800.
    auto bands = guideDimBands(hole, 800, 600);
    EXPECT_EQ(bands[0], (ui::Rect{0, 0, 800, 0}));     // top
    EXPECT_EQ(bands[1], (ui::Rect{0, 26, 800, 574}));  // bottom
    EXPECT_EQ(bands[2], (ui::Rect{0, 0, 0, 26}));      // left
    EXPECT_EQ(bands[3], (ui::Rect{56, 0, 744, 26}));   // right
    // The ring's bars are 3 thick and lie inside the hole's edge: the bottom bar starts at 26 - 3
    // = 23 and the right one at 56 - 3 = 53. That keeps the ring whole even where the hole touches
    // the host's edge.
    auto ring = guideRingBars(hole);
    EXPECT_EQ(ring[0], (ui::Rect{0, 0, 56, 3}));
    EXPECT_EQ(ring[1], (ui::Rect{0, 23, 56, 3}));
    EXPECT_EQ(ring[2], (ui::Rect{0, 0, 3, 26}));
    EXPECT_EQ(ring[3], (ui::Rect{53, 0, 3, 26}));
}

TEST(GuideOverlayGeometry, AHoleAtTheFarCornerIsClippedToTheHost) {
    // Left is 780 - 6 = 774 and top is 590 - 6 = 584; right would be 826 and bottom 636, and both
    // are cut to the host's 800 and 600.
    GuideHole hole = guideHole({780, 590, 40, 40}, 800, 600);
    EXPECT_EQ(hole, (GuideHole{774, 584, 800, 600}));
    auto bands = guideDimBands(hole, 800, 600);
    // With the hole reaching the host's edges, the bands beyond it must come out as exactly 0, not
    // as a negative size.
    EXPECT_EQ(bands[1].height, 0);
    EXPECT_EQ(bands[3].width, 0);
}

TEST(GuideElementsRegistry, TheSameMarkTwiceIsOneEntryAndAnotherIsAppended) {
    // The registry is static and outlives a test, so entries left by an earlier one would spoil
    // the counts.
    GuideElements::targets().clear();
    auto first = std::make_shared<GuideElement>();
    auto second = std::make_shared<GuideElement>();
    GuideElements::registerTarget(first, "books.add");
    GuideElements::registerTarget(first, "books.add");
    ASSERT_EQ(GuideElements::targets()["books.add"].size(), 1u);
    GuideElements::registerTarget(second, "books.add");
    ASSERT_EQ(GuideElements::targets()["books.add"].size(), 2u);
    // Entries are weak pointers, so a mark has to be locked before it is compared, and order of
    // registration is kept.
    EXPECT_EQ(GuideElements::targets()["books.add"][1].lock(), second);
    // A gone mark is dropped at the next registration under its id.
    first.reset();
    // The second mark is already listed, so this call adds nothing; the count falls from 2 to 1
    // only because the expired first entry is swept out.
    GuideElements::registerTarget(second, "books.add");
    EXPECT_EQ(GuideElements::targets()["books.add"].size(), 1u);
    GuideElements::targets().clear();
}

// The real overlay over a window with one marked box, placed where a case needs it.
struct GuideOverlayTest : ::testing::Test {
    std::shared_ptr<ui::ManualClock> uiClock = std::make_shared<ui::ManualClock>(0);
    // This is the shared runner and not one of the test's own, because the overlay in the window
    // follows that one. Its state carries over from test to test unless it is stopped.
    GuideRunner& runner = GuideRunner::shared();

    void SetUp() override {
        ui::Application::shared().setClock(uiClock);
        GuideRunner::install();
    }
    // The runner is stopped while the manual clock is still in place. The pointer observer and the
    // target maker are global, so they are emptied here, or they would stay at work in tests that
    // never asked for them.
    void TearDown() override {
        runner.stop();
        ui::setPointerObserver({});
        toolkit::GuideCenter::makeTarget = {};
        ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
    }
    // Places the box by padding: r.y above it and r.x before it. The mark is put on inside the
    // padding, so its frame is the box alone. The spacer and the unbounded frame make the content
    // fill the window, and the overlay host on top of it therefore covers the whole window too.
    static ui::AnyView boxAt(ui::Rect r) {
        return ui::ZStack(ui::Alignment::topLeading(),
                          {toolkit::guideTarget(ui::Rectangle().fill(toolkit::Theme::blue()).frame(r.width, r.height),
                                                "books.add")
                               .padding(ui::EdgeInsets{r.y, r.x, 0, 0}),
                           ui::Spacer()})
            .frame(ui::FrameSpec{
                .maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = ui::Alignment::topLeading()})
            .overlay(GuideOverlayHost("main"));
    }
    // Finds the dim bands by their fill's opacity, 0.55, with a small tolerance for floating
    // point. If the overlay's opacity changes, this number must change with it, or the count drops
    // to 0.
    static int dimLayers(const TestWindow& w) {
        return int(w.tree()
                       .all([](const ui::testing::ViewNode& n) {
                           return n.kind == "shape" && n.fill && std::abs(n.fill->a - 0.55) < 1e-9;
                       })
                       .size());
    }
};

TEST_F(GuideOverlayTest, TheCardSitsBelowUnlessTheTargetIsNearTheBottom) {
    // The two gaps enclose the limit of 190 between the target's bottom and the window's. For 189
    // the box starts at 600 - 189 - 30 = 381 and ends at 411, which leaves too little room, so the
    // card goes to the top; for 191 it ends at 409 and the card stays at the bottom.
    struct Case {
        const char* what;
        double gapBelowTarget;
        bool atTop;
    } cases[] = {{"189 above the bottom", 189, true}, {"191 above the bottom", 191, false}};
    for (const Case& c : cases) {
        TestWindow w([&] { return boxAt({100, 600 - c.gapBelowTarget - 30, 80, 30}); }, {800, 600});
        // The box needs a layout before the guide starts, since the cutout is measured from the
        // mark's frame.
        w.update();
        runner.start(guideOf("T", {GuideStep("Look here.", "books.add")}));
        w.update();
        ASSERT_TRUE(runner.cutout.peek()) << c.what;
        ui::Rect card = w.frame("guide.card");
        if (c.atTop)
            EXPECT_EQ(card.y, 52) << c.what;
        else
            EXPECT_EQ(card.maxY(), 600 - 24) << c.what;
        EXPECT_EQ(dimLayers(w), 4) << c.what;
        // The runner outlives this case's window, so the guide is ended here and the next case
        // starts with none running.
        runner.stop();
    }
}

TEST_F(GuideOverlayTest, NoCutoutGivesNoDimLayerAndTheCardKeepsItsWidth) {
    // The wide window shows the card at its full 722, centred at (1400 - 722) / 2 = 339. The
    // narrow one leaves 24 at either side: 500 - 48 = 452.
    struct Case {
        double windowWidth, cardWidth;
    } cases[] = {{1400, 722}, {500, 452}};
    for (const Case& c : cases) {
        TestWindow w([&] { return boxAt({10, 10, 40, 20}); }, {c.windowWidth, 500});
        w.update();
        // The window does hold a marked box, but this step names no target, so there must be
        // neither hole nor dim.
        runner.start(guideOf("T", {GuideStep("Nothing to point at.")}));
        w.update();
        EXPECT_FALSE(runner.cutout.peek());
        EXPECT_EQ(dimLayers(w), 0);
        ui::Rect card = w.frame("guide.card");
        EXPECT_EQ(card.width, c.cardWidth);
        EXPECT_DOUBLE_EQ(card.x, (c.windowWidth - c.cardWidth) / 2);
        EXPECT_EQ(card.maxY(), 500 - 24);
        runner.stop();
        // Stopping changes only the runner's state; the card leaves the view tree at the next
        // update.
        w.update();
        EXPECT_FALSE(w.find("guide.card")) << "the card goes when the guide ends";
    }
}

TEST_F(GuideOverlayTest, TheCardsButtonsRunTheGuide) {
    TestWindow w([&] { return boxAt({100, 100, 80, 30}); }, {800, 600});
    w.update();
    // After the text, a step takes the target's id, an action run on entering it, a test for being
    // done, and whether it waits for a click on the target. The two empty arguments leave out the
    // action and the test.
    runner.start(guideOf("Tour", {GuideStep("Click the box.", "books.add", {}, {}, true), GuideStep("Last.")}));
    w.update();
    EXPECT_TRUE(w.findText("Step 1 of 2 \u00B7 Tour"));
    // A step that waits for a click has Skip in place of Next, unless it is the last one.
    EXPECT_FALSE(w.find("guide.next"));
    ASSERT_TRUE(w.click("guide.skip"));
    w.update();
    EXPECT_TRUE(w.findText("Last."));
    ASSERT_TRUE(w.click("guide.cancel"));
    w.update();
    EXPECT_FALSE(runner.isActive.peek());
    EXPECT_FALSE(w.find("guide.card"));
}

TEST_F(GuideOverlayTest, PicturesOfTheCardAtTheBottomAndAtTheTop) {
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        std::string suffix = scheme == ui::ColorScheme::light ? "light" : "dark";
        for (bool top : {false, true}) {
            TestWindow w(
                [&] {
                    // The upper box ends at 126 and leaves 474 below it, so the card sits at the
                    // bottom. The lower one ends at 516 and leaves 84, less than the 190 needed,
                    // so the card moves to the top.
                    return boxAt(top ? ui::Rect{300, 480, 160, 36} : ui::Rect{120, 90, 160, 36});
                },
                {800, 600}, scheme);
            w.update();
            runner.start(
                guideOf("Add a book", {GuideStep("Press Add Book to start a new record. The form opens on the right.",
                                                 "books.add", {}, {}, true),
                                       GuideStep("Then type the title.")}));
            w.update();
            // Makes sure the picture shows the case its file name claims: a card at the top begins
            // in the upper half of the 600 high window.
            EXPECT_EQ(w.frame("guide.card").y < 300, top);
            auto file = w.writePNG(std::string("guide-overlay-") + (top ? "top-" : "bottom-") + suffix);
            EXPECT_TRUE(std::filesystem::exists(file));
            runner.stop();
        }
    }
}

TEST_F(GuideOverlayTest, APartlyHiddenTargetIsScrolledIntoView) {
    TestWindow w(
        [] {
            ui::Views rows;
            // Twenty rows of 40 fill 800, so the marked row lies from 800 to 840 and its last 20
            // are cut off by the 820 high window.
            for (int i = 0; i < 20; ++i) rows.push_back(ui::Text("Row " + std::to_string(i)).frame(200, 40));
            rows.push_back(
                toolkit::guideTarget(ui::Rectangle().fill(toolkit::Theme::blue()).frame(200, 40), "books.add"));
            return ui::AnyView(ui::ScrollView(ui::VStack(ui::HorizontalAlignment::leading, 0, rows)))
                .overlay(GuideOverlayHost("main"));
        },
        {400, 820});
    w.update();
    runner.start(guideOf("T", {GuideStep("Here.", "books.add")}));
    ASSERT_TRUE(runner.cutout.peek());
    EXPECT_GT(runner.cutout.peek()->y + runner.cutout.peek()->height, 820) << "partly below the window at first";
    w.update();
    // The runner's tick comes every 0.2 s and measures the mark anew. The cutout's bottom goes
    // from 840 to exactly 820: the list scrolls just as far as it must.
    uiClock->advance(0.2);
    ASSERT_TRUE(runner.cutout.peek());
    EXPECT_EQ(runner.cutout.peek()->y + runner.cutout.peek()->height, 820);
}

// The program's own main and Settings windows, side by side.
struct GuideWindowsTest : GuideOverlayTest, vvdesktop::ModelFixture {
    // Declared before the model, so it is destroyed after it; the model holds this library's
    // store.
    vvtest::LibraryFile library;
    AppModel model{environment()};

    void SetUp() override {
        GuideOverlayTest::SetUp();
        model.store = library.store;
        model.settings = library.store->settings();
        GuideRunner::install();  // the model's start-up installed the hooks once more
    }
};

TEST_F(GuideWindowsTest, AClickInTheHoleAdvancesOnlyInTheWindowThatShowsTheCard) {
    TestWindow main([this] { return ui::AnyView(RootView(model)); }, {1100, 720});
    TestWindow settings([this] { return ui::AnyView(SettingsWindow(model)); }, {1100, 720});
    main.update();
    settings.update();
    // The second step's target lies on the General pane, so its entry action selects that pane
    // before the mark is looked for.
    runner.start(guideOf("Tour", {GuideStep("Open Books.", "section.Books", {}, {}, true),
                                  // The click in the Settings window below opened another pane.
                                  GuideStep("Name your school.", "settings.schoolName",
                                            [this] { model.settingsTab = SettingsTab::general; })}));
    main.update();
    ASSERT_TRUE(runner.cutout.peek());
    EXPECT_EQ(runner.hostKey.peek(), "main");
    // Copied, because the runner replaces its cutout when the step changes, while this point is
    // still needed for both windows.
    GuideRect hole = *runner.cutout.peek();
    ui::Point inside{hole.x + hole.width / 2, hole.y + hole.height / 2};

    // The Settings window is made active first, so the click is refused for being in a window
    // without the card and not merely for being in an inactive one.
    settings.window().activate();
    settings.update();
    settings.clickAt(inside);
    // Well past the 300 ms that a counted click takes to advance, so a late advance would show up
    // here.
    uiClock->advance(0.5);
    EXPECT_EQ(runner.stepIndex(), 0) << "a click in the other window";

    main.window().activate();
    main.update();
    ASSERT_TRUE(main.window().isActive());
    main.clickAt(inside);
    // 0.29 s and then 0.02 s fall on either side of the 0.3 s delay after the release.
    uiClock->advance(0.29);
    EXPECT_EQ(runner.stepIndex(), 0);
    uiClock->advance(0.02);
    EXPECT_EQ(runner.stepIndex(), 1);

    // The next step points into the Settings window and puts the keyboard in its field.
    settings.window().activate();
    settings.update();
    // One tick lets the runner find the mark in the pane just laid out; the update after it draws
    // the card in its new window.
    uiClock->advance(0.2);
    settings.update();
    EXPECT_EQ(runner.hostKey.peek(), "settings");
    EXPECT_TRUE(settings.find("guide.card"));
    EXPECT_FALSE(main.find("guide.card"));
    EXPECT_EQ(settings.focusedFieldId(), "schoolName");
}

// The tour over the real Desk, whose Student and Book fields are the platform's own: at the
// steps that point into the sidebar's foot the card sits at the top, across those fields. The
// card is drawn over them, every point of it (Next above all) takes its own clicks, and a field
// under the dim is dimmed and takes none.
TEST_F(GuideWindowsTest, OnTheDeskTheCardIsAboveTheFieldsAndNextIsWhole) {
    model.section = Section::desk;
    TestWindow main([this] { return ui::AnyView(RootView(model)); }, {1100, 720});
    main.update();
    // Taken before the guide starts, as the measure for both checks below: the fields must not
    // move under the overlay, and their undimmed colours come from the same places.
    const ui::Rect fieldsBefore[] = {main.frame("desk.student"), main.frame("desk.book")};
    const ui::Bitmap undimmed = main.render();
    runner.start(guideOf("Take the Tour", BuiltInGuides::tour()));
    // Steps count from 0, so two advances lead to index 2, the third step.
    for (int step = 0; step < 2; ++step) runner.advance();
    for (int step : {2, 3}) {
        SCOPED_TRACE("step " + std::to_string(step + 1));
        main.update();
        ASSERT_EQ(runner.stepIndex(), step);
        ASSERT_TRUE(runner.cutout.peek());
        const ui::Rect card = main.frame("guide.card"), next = main.frame("guide.next");
        const GuideHole hole = guideHole(*runner.cutout.peek(), 1100, 720);
        const ui::Bitmap shot = main.render();
        // Without this flag the loop would pass without checking anything if the card happened to
        // miss both fields.
        bool crossed = false;
        for (const ui::Rect& field : fieldsBefore) {
            ASSERT_EQ(main.frame(field == fieldsBefore[0] ? "desk.student" : "desk.book"), field);
            // Where the card lies over a field: the card's colour, and the card's click.
            const double top = std::max(card.y, field.y) + 2, bottom = std::min(card.maxY(), field.maxY()) - 2;
            // The overlap is drawn in by 2 on each side so that borders and smoothed edges do not
            // count. If the card and the field do not meet, left is not below right, or top not
            // below bottom, and the block is skipped.
            const double left = std::max(card.x, field.x) + 2, right = std::min(card.maxX(), field.maxX()) - 2;
            if (top < bottom && left < right) {
                crossed = true;
                // The reference colour comes from a strip 4 high just inside the card's bottom
                // edge. If the field were drawn through the card, its colour would dominate the
                // overlap instead.
                EXPECT_EQ(
                    ui::testing::dominantColour(shot, {left, top, right - left, bottom - top}),
                    ui::testing::dominantColour(ui::Bitmap(shot), {card.x + 8, card.maxY() - 6, card.width - 16, 4}))
                    << "the card's own colour over the field";
                for (double x = left; x < right; x += 20)
                    EXPECT_FALSE(main.nativeFieldAt({x, (top + bottom) / 2})) << "the field takes a click at " << x;
            }
            // Where the dim lies over a field: darker than the field undimmed, and no click for it.
            const ui::Point middle = field.center();
            // Right and bottom are outside the hole. A field whose middle lies in the hole is not
            // dimmed, and one under the card was checked above, so both are left out here.
            const bool inHole =
                middle.x >= hole.left && middle.x < hole.right && middle.y >= hole.top && middle.y < hole.bottom;
            if (!card.contains(middle) && !inHole) {
                const ui::Rect sample{middle.x - 4, middle.y - 2, 8, 4};
                const ui::Pixel now = ui::testing::dominantColour(shot, sample),
                                before = ui::testing::dominantColour(undimmed, sample);
                // The sum of the three channels must fall by more than 150, so a faint shade is
                // not enough to pass as dimmed.
                EXPECT_LT(now.r + now.g + now.b, before.r + before.g + before.b - 150) << "dimmed";
                EXPECT_FALSE(main.nativeFieldAt(middle)) << "a field under the dim takes no click";
            }
        }
        EXPECT_TRUE(crossed) << "the card lies across a field at this step";
        // Next takes a click at every point of its frame, and it is a full-size button.
        EXPECT_GE(next.height, 20);
        EXPECT_GE(next.width, 40);
        // Probes a grid from 1 inside the frame, 4 apart downwards and 6 across, so a field
        // covering even a small part of the button is caught.
        for (double y = next.y + 1; y < next.maxY(); y += 4)
            for (double x = next.x + 1; x < next.maxX(); x += 6)
                EXPECT_FALSE(main.nativeFieldAt({x, y})) << x << "," << y;
        main.writePNG("guide-tour-desk-step" + std::to_string(step + 1));
        // The click moves index 2 to 3 for the next round, and 3 to 4 in the last one, which is
        // what the final check expects.
        ASSERT_TRUE(main.click("guide.next"));
    }
    main.update();
    EXPECT_EQ(runner.stepIndex(), 4) << "Next moved the tour on";
}

// At a step whose card lies across the Desk's fields, Next has the keyboard at once, its focus ring
// drawn with the card, not under it; Tab goes round the card's buttons, never into the dimmed desk.
TEST_F(GuideWindowsTest, TheCardTakesTheKeyboardAndTabGoesRoundIt) {
    model.section = Section::desk;
    TestWindow main([this] { return ui::AnyView(RootView(model)); }, {1100, 720});
    main.update();
    runner.start(guideOf("Take the Tour", BuiltInGuides::tour()));
    for (int step = 0; step < 2; ++step) runner.advance();
    // Ticks by hand, so the runner does its regular work now and the clock can stand still.
    runner.tick();
    main.update();
    const ui::Rect next = main.frame("guide.next");
    // Two to the left of the button at half its height: outside its frame, where only the focus
    // ring can bring the accent colour.
    const ui::Point beside{next.x - 2, next.midY()};
    const ui::RGBA accent = ui::Color::accent().resolved(ui::Appearance::light);
    ASSERT_EQ(main.focusedViewId(), "guide.next");
    EXPECT_TRUE(ui::near(main.render().pixel(int(beside.x), int(beside.y)), accent, 60)) << "the ring beside Next";
    main.writePNG("guide-tour-desk-next-focused");
    std::vector<std::string> order;
    // With two buttons, four presses make two full rounds. They start from Next, so the first
    // press already wraps to Cancel, and they end on Next, ready for the Return below.
    for (int i = 0; i < 4; ++i) {
        main.press(ui::Key::tab);
        order.push_back(main.focusedViewId().value_or("none"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"guide.cancel", "guide.next", "guide.cancel", "guide.next"}));
    main.press(ui::Key::enter);
    EXPECT_EQ(runner.stepIndex(), 3) << "Return on Next moves the tour on";
}

// At a step that waits for a control it points at (Desk in the sidebar), Tab reaches that control
// as well as the card's buttons, and Return on it does the step; the next steps' rounds hold only
// the card's buttons and the field it points at.
TEST_F(GuideWindowsTest, TabReachesTheControlAStepWaitsFor) {
    // Starts away from the Desk, so that the first step, choosing Desk, is still to be done.
    model.section = Section::books;
    TestWindow main([this] { return ui::AnyView(RootView(model)); }, {1100, 720});
    main.update();
    runner.start(guideOf("Lend a Book", BuiltInGuides::lendABook(model)));
    runner.tick();
    main.update();
    ASSERT_TRUE(main.find("guide.card"));
    std::vector<std::string> order;
    // The round has three stops, so the fourth press comes back to Desk and leaves it focused for
    // the Return that follows.
    for (int i = 0; i < 4; ++i) {
        main.press(ui::Key::tab);
        order.push_back(main.focusedViewId().value_or("none"));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"section.Desk", "guide.cancel", "guide.skip", "section.Desk"}));
    main.press(ui::Key::enter);
    main.update();
    EXPECT_EQ(model.section.peek(), Section::desk) << "Return on Desk chose it";
    // A step's done test is not asked during its first 0.4 s, so the clock has to pass that before
    // the step can move on.
    uiClock->advance(0.5);
    runner.tick();
    main.update();
    ASSERT_EQ(runner.stepIndex(), 1) << "the step is done";
    for (int i = 0; i < 3; ++i) {
        main.press(ui::Key::tab);
        // The search is confined to position 0, so it gives 0 exactly when the id begins with
        // "section.".
        EXPECT_NE(main.focusedViewId().value_or("none").rfind("section.", 0), 0u)
            << "the sidebar is out of the round where the card has Next";
    }
}

// Escape ends a guide wherever the keyboard is: at the first step of lending a book, with the card
// waiting for Desk to be chosen, and with a field of the screen behind it holding the keyboard.
TEST_F(GuideWindowsTest, EscapeEndsTheGuide) {
    model.section = Section::books;
    TestWindow main([this] { return ui::AnyView(RootView(model)); }, {1100, 720});
    main.update();
    runner.start(guideOf("Lend a Book", BuiltInGuides::lendABook(model)));
    runner.tick();
    main.update();
    ASSERT_TRUE(main.find("guide.card"));
    main.press(ui::Key::escape);
    main.update();
    EXPECT_FALSE(runner.isActive.peek()) << "Escape on the card";
    EXPECT_FALSE(main.find("guide.card"));

    // Started again in the same window, this time with the keyboard moved out of the card, so
    // Escape has to work from an ordinary field.
    runner.start(guideOf("Lend a Book", BuiltInGuides::lendABook(model)));
    runner.tick();
    main.update();
    ASSERT_TRUE(main.focus("books.search"));
    main.press(ui::Key::escape);
    main.update();
    EXPECT_FALSE(runner.isActive.peek()) << "Escape in a field behind the card";
}

// The card had the keyboard: Escape gives it back to the field that had it before the guide, else
// to the screen's first field, so the next key lands somewhere.
TEST_F(GuideWindowsTest, EscapeOnTheCardLeavesTheKeyboardWhereTheNextKeyBelongs) {
    model.section = Section::books;
    TestWindow main([this] { return ui::AnyView(RootView(model)); }, {1100, 720});
    main.update();
    // The first pass has no field to return to and falls back to the screen's first one; the
    // second returns to the field focused before. Both are the search field, so the same id is
    // expected twice.
    for (bool fieldBefore : {false, true}) {
        SCOPED_TRACE(fieldBefore ? "the search had the keyboard" : "nothing had it");
        if (fieldBefore) {
            ASSERT_TRUE(main.focus("books.search"));
        }
        runner.start(guideOf("Lend a Book", BuiltInGuides::lendABook(model)));
        runner.tick();
        main.update();
        // Checks that the card really took the keyboard, since otherwise the field would simply
        // have kept it and nothing would be shown to be given back.
        ASSERT_EQ(main.focusedViewId().value_or("none").rfind("guide.", 0), 0u) << "the card has the keyboard";
        main.press(ui::Key::escape);
        main.update();
        ASSERT_FALSE(runner.isActive.peek());
        EXPECT_EQ(main.focusedFieldId(), "books.search");
        main.type("Hol");
        EXPECT_EQ(main.fieldText("books.search"), "Hol") << "the next keys land";
        // Empties the field, so that "Hol" is again its whole text in the second pass.
        ASSERT_TRUE(main.replaceText("books.search", ""));
        main.update();
    }
}

}  // namespace
