/*
 * Checks when a guide step moves on by itself and how GuideCenter behaves before and after its
 * hooks are installed. The hooks are static members, so the lambdas put into them here act as the
 * tour runner and the marker source and log what they receive. The second and third tests first
 * check the state without hooks, so those assertions have to stay above the assignments.
 */
#include "platform/ui/Controls.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/tests/Support/ToolkitTest.hpp"

using namespace toolkit;
using namespace toolkit::testing;
using ui::testing::TestWindow;

namespace {
class GuideTest : public ToolkitTest {};
}  // namespace

TEST_F(GuideTest, StepsAdvanceOnClickOnlyWithATargetAndWaitWhenTheUserMustAct) {
    struct Case {
        const char* name;
        std::optional<std::string> target;
        bool isDone, flag;
        bool storedFlag, waits;
    };
    // The stored flag is the requested flag and a target together, and a step waits if that stored
    // flag or a test is present. "flag without target" therefore stores false and does not wait,
    // while adding a test makes the same step wait.
    const Case cases[] = {
        {"flag without target", std::nullopt, false, true, false, false},
        {"flag without target, with a test", std::nullopt, true, true, false, true},
        {"target and flag", "books.add", false, true, true, true},
        {"target, test, no flag", "section.Books", true, false, false, true},
        {"target only", "section.Books", false, false, false, false},
        {"nothing", std::nullopt, false, false, false, false},
    };
    for (const auto& c : cases) {
        std::function<bool()> test;
        // A step without a test gets an empty std::function, so its presence alone tells the two
        // kinds apart.
        if (c.isDone) test = [] { return false; };
        GuideStep step("Click Add.", c.target, {}, test, c.flag);
        EXPECT_EQ(step.advancesOnClick, c.storedFlag) << c.name;
        EXPECT_EQ(step.waitsForAction(), c.waits) << c.name;
        EXPECT_EQ(step.target, c.target) << c.name;
    }
}

TEST_F(GuideTest, TheCentreDoesNothingWithoutItsHooksAndCallsThemOtherwise) {
    Guide tour{"tour", "Tour", [] { return std::vector<GuideStep>{GuideStep("Welcome.")}; }};
    // No run or stop hook exists yet, so both calls have to return without calling one.
    GuideCenter::start(tour);
    GuideCenter::end();
    EXPECT_FALSE(GuideCenter::tourIsRunning());
    EXPECT_EQ(GuideCenter::targetView("books.add").node(), ui::AnyView().node()) << "an empty view";

    bool running = false;
    std::vector<std::string> started;
    GuideCenter::run = [&](const Guide& g) {
        started.push_back(g.id + ":" + g.steps().front().text);
        running = true;
    };
    GuideCenter::stop = [&] { running = false; };
    GuideCenter::isRunning = [&] { return running; };
    GuideCenter::start(tour);
    EXPECT_TRUE(GuideCenter::tourIsRunning());
    GuideCenter::end();
    EXPECT_FALSE(GuideCenter::tourIsRunning());
    // One entry also shows that the start made before the hook existed was not kept and replayed.
    EXPECT_EQ(started, (std::vector<std::string>{"tour:Welcome."}));
}

TEST_F(GuideTest, ATargetMarkerLiesOverTheMarkedViewOnlyWhenTheHookGivesOne) {
    // The builder reads this value just to depend on it. Writing to it later forces the rebuild
    // that lets the view ask the new hook.
    ui::Observed<int> redraw{0};
    auto view = [&] {
        (void)*redraw;
        return ui::AnyView(ui::HStack({
            ui::Text("Books"),
            guideTarget(ui::Button("Add", [] {}).id("add"), "books.add"),
        }));
    };
    TestWindow plain([] { return ui::AnyView(ui::HStack({ui::Text("Books"), ui::Button("Add", [] {}).id("add")})); });
    TestWindow marked(view);
    EXPECT_EQ(marked.frame("add"), plain.frame("add"));
    ui::Bitmap a = plain.render(), b = marked.render();
    // Equal frames would not reveal an overlay that paints something, so the two bitmaps are
    // compared pixel by pixel.
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) differing += !(a.pixel(x, y) == b.pixel(x, y));
    EXPECT_EQ(differing, 0) << "without the hook the view is exactly as it was";

    std::vector<std::string> asked;
    GuideCenter::makeTarget = [&](const std::string& id) {
        asked.push_back(id);
        // The marker is clear but has a size and an id, so its position can be measured.
        return std::optional<ui::AnyView>(ui::Rectangle().fill(ui::Color::clear()).frame(10, 10).id("marker"));
    };
    EXPECT_FALSE(marked.find("marker"));
    redraw = 1;  // a hook installed later takes effect at the next redraw
    marked.update();
    ASSERT_TRUE(marked.find("marker"));
    EXPECT_EQ(asked.back(), "books.add");
    EXPECT_EQ(marked.frame("marker").center(), marked.frame("add").center());
}
