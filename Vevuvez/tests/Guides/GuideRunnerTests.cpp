/*
 * Drives a runner directly, with no views: hosts and marks are plain rectangles put into the
 * registry, and presses are handed straight to the runner. A test registers its marks, starts a
 * guide, moves the manual clock and reads the values that a card would show. The runner's timing
 * is what the waits are built around: a tick every 0.2 s, and an advance 0.3 s after a click's
 * release. The registry is static, so the fixture empties it before and after a test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Vevuvez/Guides/GuideElements.hpp"
#include "Vevuvez/Guides/GuideRunner.hpp"

using namespace vevuvez::desktop;
using toolkit::Guide;
using toolkit::GuideStep;

namespace {

// Windows, hosts and marks as plain rectangles, with a clock that moves only when told.
struct GuideRunnerTest : ::testing::Test {
    std::shared_ptr<ui::ManualClock> clock = std::make_shared<ui::ManualClock>(0);  // small times add up exactly
    GuideRunner runner;
    int mainWindow = 0, settingsWindow = 0;  // their addresses are the windows' identities
    bool settingsOpen = true;
    // The registry holds its elements weakly. Without this list a mark would expire as soon as a
    // test dropped the pointer that the helper returned.
    std::vector<std::shared_ptr<GuideElement>> kept;

    void SetUp() override {
        ui::Application::shared().setClock(clock);
        GuideElements::targets().clear();
        GuideElements::hosts().clear();
        host("main", &mainWindow, {0, 0, 800, 600});
        // The closure reads the flag whenever it is asked, so a test closes the Settings window
        // just by setting it to false.
        host("settings", &settingsWindow, {0, 0, 640, 480}, [this] { return settingsOpen; });
    }
    // The runner is stopped first, while its hosts, marks and clock are still the ones it was
    // started with.
    void TearDown() override {
        runner.stop();
        GuideElements::targets().clear();
        GuideElements::hosts().clear();
        ui::Application::shared().setClock(std::make_shared<ui::SystemClock>());
    }

    std::shared_ptr<GuideElement> host(const std::string& key, const void* window, ui::Rect frame,
                                       std::function<bool()> open = {}) {
        auto e = std::make_shared<GuideElement>(GuideElement{window, frame, std::move(open), {}, {}});
        kept.push_back(e);
        GuideElements::registerHost(e, key);
        return e;
    }
    // The element is returned so that a test can still change it after registration, for example
    // to give it a focus handler.
    std::shared_ptr<GuideElement> mark(const std::string& id, const void* window, ui::Rect frame) {
        auto e = std::make_shared<GuideElement>(GuideElement{window, frame, {}, {}, {}});
        kept.push_back(e);
        GuideElements::registerTarget(e, id);
        return e;
    }
    void wait(double seconds) {
        // In 10 ms steps, so every timer falls due in its own turn as on screen.
        for (int i = 0; i < int(seconds * 100 + 0.5); ++i) clock->advance(0.01);
    }
    static Guide guideOf(std::string title, std::vector<GuideStep> steps) {
        return Guide{"test", std::move(title), [steps] { return steps; }};
    }
    // A null window stands for the main one. The point is in window coordinates, not relative to
    // the host.
    void press(ui::Point at, const void* window = nullptr, bool active = true) {
        runner.pointer(window ? window : &mainWindow, true, at, active);
    }
    void release(ui::Point at, const void* window = nullptr) {
        runner.pointer(window ? window : &mainWindow, false, at, true);
    }
};

TEST_F(GuideRunnerTest, OneStepShowsDoneEvenWhileWaitingAndDoneEnds) {
    // The step waits for a click and its test never succeeds, which elsewhere would bring up Skip.
    // As the last step it offers Done instead, so the guide can always be ended from the card.
    runner.start(guideOf("Add a book", {GuideStep(
                                           "Press Add.", "books.add", {}, [] { return false; }, true)}));
    EXPECT_TRUE(runner.isActive.peek());
    EXPECT_EQ(runner.stepLabel.peek(), "Step 1 of 1 \u00B7 Add a book");
    EXPECT_EQ(runner.nextTitle.peek(), "Done");
    EXPECT_TRUE(runner.showNext.peek());
    EXPECT_FALSE(runner.showSkip.peek());
    runner.advance();
    EXPECT_FALSE(runner.isActive.peek());
    // What the card showed stays; the hole goes.
    EXPECT_EQ(runner.text.peek(), "Press Add.");
    EXPECT_FALSE(runner.cutout.peek());
}

TEST_F(GuideRunnerTest, AStepAlreadyDoneMovesOnAtTheFirstTickAfterSettling) {
    int tested = 0;
    // The test succeeds the first time it is asked, so the counter shows when that happens and not
    // only whether the step moves on.
    runner.start(guideOf("T", {GuideStep("One", std::nullopt, {}, [&] { return ++tested > 0; }), GuideStep("Two")}));
    clock->advance(0.2);
    clock->advance(0.2);  // the tick at exactly 0.4 s is not later than 0.4 s
    EXPECT_EQ(runner.stepIndex(), 0);
    EXPECT_EQ(tested, 0) << "the test is not asked within the first 0.4 s";
    // The tick at 0.6 s is the first one later than 0.4 s, so it is the first to ask.
    clock->advance(0.2);
    EXPECT_EQ(runner.stepIndex(), 1);
    EXPECT_EQ(runner.text.peek(), "Two");
}

TEST_F(GuideRunnerTest, AWaitingStepOffersSkipWhichAdvancesLikeNext) {
    std::vector<std::string> entered;
    // The entry actions record their order: A runs at the start, B on the advance, and neither
    // runs again.
    runner.start(guideOf("T", {GuideStep(
                                   "A", "books.add", [&] { entered.push_back("A"); }, {}, true),
                               GuideStep("B", std::nullopt, [&] { entered.push_back("B"); }), GuideStep("C")}));
    EXPECT_TRUE(runner.showSkip.peek());
    EXPECT_FALSE(runner.showNext.peek());
    runner.advance();  // Skip
    EXPECT_EQ(runner.stepLabel.peek(), "Step 2 of 3 \u00B7 T");
    EXPECT_FALSE(runner.showSkip.peek());
    EXPECT_TRUE(runner.showNext.peek());
    EXPECT_EQ(runner.nextTitle.peek(), "Next");
    EXPECT_EQ(entered, (std::vector<std::string>{"A", "B"}));
}

TEST_F(GuideRunnerTest, StartingAnotherGuideStopsTheFirstAndItsTimers) {
    int firstTests = 0;
    // The comma counts the call and then yields false, so this guide keeps asking and never moves
    // on by itself.
    runner.start(guideOf("First", {GuideStep("1", std::nullopt, {}, [&] { return ++firstTests, false; })}));
    wait(1.0);
    ASSERT_GT(firstTests, 0);
    runner.start(guideOf("Second", {GuideStep("2"), GuideStep("3")}));
    int before = firstTests;
    wait(1.0);
    EXPECT_EQ(firstTests, before) << "the first guide's tick still runs";
    EXPECT_EQ(runner.stepLabel.peek(), "Step 1 of 2 \u00B7 Second");

    // A guide without steps still ends the one before it, but does not become active itself.
    runner.start(guideOf("Empty", {}));
    EXPECT_FALSE(runner.isActive.peek());
    EXPECT_EQ(runner.stepCount(), 0u);
}

TEST_F(GuideRunnerTest, TheFirstLiveVisibleMarkWinsAndTheSecondTakesOverWhenItsWindowCloses) {
    // Both marks carry the same id, and the Settings one wins because it was registered first.
    mark("settings.Loans", &settingsWindow, {10, 40, 120, 24});
    mark("settings.Loans", &mainWindow, {300, 200, 50, 20});
    runner.start(guideOf("T", {GuideStep("Open Loans", "settings.Loans")}));
    EXPECT_EQ(runner.hostKey.peek(), "settings");
    EXPECT_EQ(runner.cutout.peek(), (GuideRect{10, 40, 120, 24}));
    EXPECT_EQ(runner.hostWidth.peek(), 640);

    settingsOpen = false;
    // Long enough for the tick at 0.2 s, at which the runner sees that the host is closed and
    // looks for the mark again.
    wait(0.25);
    EXPECT_EQ(runner.hostKey.peek(), "main");
    EXPECT_EQ(runner.cutout.peek(), (GuideRect{300, 200, 50, 20}));
    EXPECT_EQ(runner.hostHeight.peek(), 600);
}

TEST_F(GuideRunnerTest, MarksThatAreTooSmallOrOffTheHostShowNoHole) {
    // More than 2 of the mark must lie within the host in both directions. From -40, a width of 42
    // reaches only to 2 and is refused, while 43 reaches to 3 and is accepted.
    struct Case {
        const char* what;
        ui::Rect frame;
        bool visible;
    } cases[] = {
        {"1 wide", {100, 100, 1, 30}, false},
        {"1 high", {100, 100, 30, 1}, false},
        {"within 2 of the left edge", {-40, 100, 42, 20}, false},
        {"within 2 of the bottom edge", {100, 598, 40, 20}, false},
        {"within 2 of the right edge", {798, 100, 40, 20}, false},
        {"3 into the left edge", {-40, 100, 43, 20}, true},
        {"just under 2 from the bottom", {100, 597.5, 40, 20}, true},
    };
    for (const Case& c : cases) {
        // The fixture keeps earlier marks alive, so without this a visible mark from a previous
        // case would be found before the new one.
        GuideElements::targets().clear();
        mark("books.add", &mainWindow, c.frame);
        runner.start(guideOf("T", {GuideStep("x", "books.add")}));
        EXPECT_EQ(runner.cutout.peek().has_value(), c.visible) << c.what;
    }
}

TEST_F(GuideRunnerTest, AMarkInAWindowWithoutAHostShowsTheCardInTheLastHost) {
    // No host is registered under this variable's address, so the mark's position cannot be
    // related to one. The card still needs a place and is shown in the main host without a hole.
    int strayWindow = 0;
    mark("books.add", &strayWindow, {10, 10, 50, 20});
    runner.start(guideOf("T", {GuideStep("x", "books.add")}));
    EXPECT_FALSE(runner.cutout.peek());
    EXPECT_EQ(runner.hostKey.peek(), "main");
    EXPECT_EQ(runner.hostWidth.peek(), 800);
}

TEST_F(GuideRunnerTest, ClickOnTheTargetAdvancesAfterTheRelease) {
    mark("books.add", &mainWindow, {100, 100, 80, 30});
    auto clickGuide = [] {
        return guideOf("T", {GuideStep("Click Add", "books.add", {}, {}, true), GuideStep("Then"), GuideStep("End")});
    };
    // The target spans 100 to 180 across and 100 to 130 down. With the margin of 6, presses count
    // from 94 to 186 and from 94 to 136, edges included: x = 94 is in, x = 93 is out.
    struct Case {
        const char* what;
        ui::Point pressAt;
        bool advances;
    } cases[] = {
        {"inside", {140, 115}, true},
        {"6 left of the target", {94, 115}, true},
        {"6 below the target", {140, 136}, true},
        {"7 left of the target", {93, 115}, false},
        {"7 above the target", {140, 93}, false},
    };
    for (const Case& c : cases) {
        runner.start(clickGuide());
        press(c.pressAt);
        // Only the place of the press decides; the release may be far from the target and merely
        // starts the delay.
        release({700, 500});  // anywhere
        wait(0.29);
        EXPECT_EQ(runner.stepIndex(), 0) << c.what << ": not before 300 ms";
        wait(0.02);
        EXPECT_EQ(runner.stepIndex(), c.advances ? 1 : 0) << c.what;
    }
}

TEST_F(GuideRunnerTest, AStepMovedOnMeanwhileIsNotAdvancedAgain) {
    mark("books.add", &mainWindow, {100, 100, 80, 30});
    // Three steps leave room for a wrong second advance to show up as index 2.
    runner.start(
        guideOf("T", {GuideStep("Click Add", "books.add", {}, {}, true), GuideStep("Then"), GuideStep("End")}));
    press({120, 110});
    release({120, 110});
    // The step changes while the click's advance is still pending. When that falls due, it must
    // notice that its step is gone and do nothing.
    runner.advance();  // "Skip" within the 300 ms
    wait(0.5);
    EXPECT_EQ(runner.stepIndex(), 1);
}

TEST_F(GuideRunnerTest, OnlyAPressInTheActiveWindowThatShowsTheCardCounts) {
    mark("books.add", &mainWindow, {100, 100, 80, 30});
    auto start = [&] {
        runner.start(guideOf("T", {GuideStep("Click Add", "books.add", {}, {}, true), GuideStep("Then")}));
    };
    start();
    // The same place in the settings window.
    press({120, 110}, &settingsWindow);
    release({120, 110}, &settingsWindow);
    wait(0.5);
    EXPECT_EQ(runner.stepIndex(), 0);
    // The card's own window, but while another window is the active one.
    press({120, 110}, &mainWindow, false);
    release({120, 110});
    wait(0.5);
    EXPECT_EQ(runner.stepIndex(), 0);
    // The same press and release as before, now in the right window while it is active. That it
    // works shows that the two refusals came from the window and not from the place.
    press({120, 110});
    release({120, 110});
    wait(0.5);
    EXPECT_EQ(runner.stepIndex(), 1);
}

TEST_F(GuideRunnerTest, PositionsAreRelativeToTheHost) {
    GuideElements::hosts().clear();
    host("main", &mainWindow, {0, 40, 800, 560});  // below a title strip
    mark("books.add", &mainWindow, {100, 140, 80, 30});
    runner.start(guideOf("T", {GuideStep("Click Add", "books.add", {}, {}, true), GuideStep("Then")}));
    // The host's origin is taken off the mark's: 140 - 40 = 100 down, and nothing across.
    EXPECT_EQ(runner.cutout.peek(), (GuideRect{100, 100, 80, 30}));
    // Less the host's 40 this is 110, inside the target's 100 to 130. Taken as it stands, 150
    // would lie beyond the margin's end at 136 and the click would not count.
    press({120, 150});  // window coordinates
    release({120, 150});
    wait(0.35);
    EXPECT_EQ(runner.stepIndex(), 1);
}

TEST_F(GuideRunnerTest, FocusIsTriedAgainWhileRefusedThenLeft) {
    auto m = mark("students.name", &mainWindow, {100, 100, 200, 24});
    int tries = 0;
    bool refuses = true;
    m->focusField = [&](ui::Rect r) {
        ++tries;
        EXPECT_EQ(r, (ui::Rect{100, 100, 200, 24}));
        return refuses ? ui::Window::FieldFocus::refused : ui::Window::FieldFocus::focused;
    };
    runner.start(guideOf("T", {GuideStep("Type", "students.name"), GuideStep("Next")}));
    wait(0.5);  // the ticks at 0.2 and 0.4 s
    // One try at the start and one at each of the two ticks.
    EXPECT_EQ(tries, 3);
    refuses = false;
    wait(0.2);
    EXPECT_EQ(tries, 4);
    wait(1.0);
    EXPECT_EQ(tries, 4) << "a focused step is not focused again";

    // A field that never takes the focus: the first try and 15 more.
    tries = 0;
    refuses = true;
    runner.start(guideOf("T", {GuideStep("Type", "students.name")}));
    // Five seconds hold about 25 ticks, far more than the 15 repeats, so it is the limit on tries
    // that ends them and not the end of the wait.
    wait(5);
    EXPECT_EQ(tries, 16);
}

}  // namespace
