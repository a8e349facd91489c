/*
 * Checks the segmented strip and the tabs built on it by drawing them in a test window, reading
 * the view tree and clicking. The selection lives in an observed value outside the view: a click
 * writes through the binding, and the next look at the tree shows the new state. Colours follow
 * the process-wide accent and the screen reader elements follow the process-wide hooks, so a test
 * sets these before it creates its window.
 */
#include "platform/ui/tests/Support/Found.hpp"
#include "shared-ui/Tabs/Tabs.hpp"
#include "shared-ui/Theme/Theme.hpp"
#include "shared-ui/tests/Support/ToolkitTest.hpp"

using namespace toolkit;
using namespace toolkit::testing;
using namespace ui;
using ui::testing::found;
using ui::testing::TestWindow;

namespace {

class TabsTest : public ToolkitTest {};

enum class Mode { checkOut, checkIn };
const std::vector<std::pair<Mode, std::string>> modes = {{Mode::checkOut, "Check Out"}, {Mode::checkIn, "Check In"}};

// The segment of a strip: the tap-taking view around a title's text.
std::optional<ViewNode> segmentOf(const ViewNode& strip, const std::string& title) {
    // Asking for a tap view that contains the title finds the whole segment with its fill and
    // padding, not just the text. The result is empty when no segment has that title.
    return strip.first([&](const ViewNode& v) { return v.kind == "tap" && v.firstText(title); });
}

}  // namespace

TEST_F(TabsTest, StripAndSegmentsHaveTheirSizesColoursAndFonts) {
    Observed<Mode> mode{Mode::checkIn};
    TestWindow w(
        [&] { return AnyView(SegmentedTabs<Mode>(modes, mode.binding()).frame(300, std::nullopt).id("tabs")); },
        {400, 100});
    auto strip = w.inspect("tabs");
    ASSERT_TRUE(strip);
    // Corner radius 10 tells the track's clip from those of the segments, which use 7.
    auto track = strip->first([](const ViewNode& v) { return v.kind == "clip" && v.cornerRadius == 10; });
    ASSERT_TRUE(track);
    EXPECT_EQ(found(track->firstOfKind("decoration")).children[1].fill, grey(1)) << "the card background";
    EXPECT_EQ(found(track->firstOfKind("padding")).insets, EdgeInsets::all(3));
    EXPECT_DOUBLE_EQ(found(track->firstOfKind("hstack")).spacing, 2);

    auto out = segmentOf(*strip, "Check Out"), in = segmentOf(*strip, "Check In");
    ASSERT_TRUE(out && in);
    EXPECT_DOUBLE_EQ(out->frame.width, in->frame.width) << "the segments share the strip";
    // The width adds up from both segments, the gap of 2 and the inset of 3 on each side: 300 - 2
    // - 6 leaves 292, so 146 for each segment.
    EXPECT_DOUBLE_EQ(out->frame.width + in->frame.width + 2 + 6, 300);
    auto outText = out->firstText("Check Out"), inText = in->firstText("Check In");
    EXPECT_EQ(inText->font, Font::system(12, Font::Weight::semibold));
    EXPECT_EQ(outText->font, Font::system(12));
    EXPECT_EQ(inText->foreground, rgba(1, 1, 1)) << "on the fallback purple";
    EXPECT_EQ(outText->foreground, grey(0.05));
    EXPECT_DOUBLE_EQ(out->frame.height, outText->frame.height + 12);
    EXPECT_EQ(found(in->firstOfKind("clip")).cornerRadius, 7);
    EXPECT_EQ(found(in->firstOfKind("shape")).fill, rgba(0.62, 0.32, 0.70));
    // An unselected segment keeps a fill too faint to see, so that its whole area takes clicks and
    // not only its letters.
    EXPECT_EQ(found(out->firstOfKind("shape")).fill, rgba(0, 0, 0, 0.0001));

    w.click("Check Out");
    EXPECT_EQ(mode.peek(), Mode::checkOut);
}

TEST_F(TabsTest, AnEmptyStripIsOnlyItsRoundedTrack) {
    Observed<int> choice{0};
    TestWindow w([&] { return AnyView(SegmentedTabs<int>({}, choice.binding()).id("tabs")); });
    // With no segments only the inset remains, 3 on each side, which makes 6 by 6.
    EXPECT_EQ(w.frame("tabs").size(), (Size{6, 6}));
    EXPECT_TRUE(w.texts().empty());
}

TEST_F(TabsTest, SelectionMatchingNothingOrTwiceAndRepeatedClicks) {
    // Starts at 9, which is the value of no item, so nothing is selected at first.
    Observed<int> choice{9};
    std::vector<int> writes;
    const std::vector<std::pair<int, std::string>> items = {{1, "One"}, {2, "Two"}, {1, "Also one"}};
    TestWindow w([&] {
        // This binding notes each write before passing it on, so a click that leaves the value
        // unchanged can still be seen.
        Binding<int> b([&] { return *choice; },
                       [&](int v) {
                           writes.push_back(v);
                           choice = v;
                       });
        return AnyView(SegmentedTabs<int>(items, b).id("tabs"));
    });
    auto filled = [&] {
        auto strip = w.inspect("tabs");
        std::vector<std::string> out;
        // An opacity above 0.5 means the accent fill; unselected segments have 0.0001. The titles
        // are tried in strip order, so the result can be compared as a list.
        for (const char* t : {"One", "Two", "Also one"})
            if (found(found(found(segmentOf(found(strip), t)).firstOfKind("shape")).fill).a > 0.5) out.push_back(t);
        return out;
    };
    EXPECT_TRUE(filled().empty());
    w.click("Two");
    EXPECT_EQ(filled(), (std::vector<std::string>{"Two"}));
    w.click("One");
    EXPECT_EQ(filled(), (std::vector<std::string>{"One", "Also one"})) << "equal values are both selected";
    w.click("One");
    EXPECT_EQ(writes, (std::vector<int>{2, 1, 1})) << "the selected segment writes its value again";
}

TEST_F(TabsTest, SelectedTitleIsBlackOnALightSchoolColour) {
    // Yellow counts as a light colour, so white text would be hard to read on it. The unselected
    // title has no accent behind it and keeps the normal text colour.
    SystemAccent::override = ColourValue(1, 1, 0, 1);
    Observed<Mode> mode{Mode::checkOut};
    TestWindow w([&] { return AnyView(SegmentedTabs<Mode>(modes, mode.binding())); });
    ASSERT_TRUE(w.inspect("Check Out"));
    EXPECT_EQ(w.inspect("Check Out")->foreground, rgba(0, 0, 0));
    ASSERT_TRUE(w.inspect("Check In"));
    EXPECT_EQ(w.inspect("Check In")->foreground, grey(0.05));
}

TEST_F(TabsTest, TabsAreScreenReaderButtonsWithTheirState) {
    Observed<Mode> mode{Mode::checkOut};
    auto view = [&] {
        return AnyView(Tabs<Mode>({{Mode::checkOut, "Books"}, {Mode::checkIn, "Students"}}, mode.binding()));
    };
    {
        // Each window lives in its own block, so it is gone before the next set of hooks is
        // installed.
        TestWindow w(view);
        EXPECT_TRUE(w.accessibleViews().empty()) << "no hooks, no elements";
        w.click("Students");
        EXPECT_EQ(mode.peek(), Mode::checkIn) << "the segment takes the click itself";
    }
    installLabelHook();
    // The click above left checkIn selected; going back makes Books the selected tab and lets the
    // next click show a change.
    mode = Mode::checkOut;
    {
        TestWindow w(view);
        auto views = w.accessibleViews();
        ASSERT_EQ(views.size(), 2u);
        EXPECT_EQ(views[0].info.label, "Books, selected");
        EXPECT_EQ(views[1].info.label, "Students");
        for (const auto& v : views) {
            EXPECT_EQ(v.info.hint, "Switches to this tab.");
            EXPECT_TRUE(v.info.isButton);
        }
        w.click("Students");
        EXPECT_EQ(mode.peek(), Mode::checkIn) << "through the label to the segment";
    }
    installButtonHook();
    {
        TestWindow w(view);
        auto views = w.accessibleViews();
        ASSERT_EQ(views.size(), 2u);
        // The selection is still checkIn from the block before, so ending at checkOut proves that
        // this click did the work. The label hook is still installed too, which shows that the
        // button hook is preferred.
        w.clickAt(views[0].frame.center());
        EXPECT_EQ(mode.peek(), Mode::checkOut) << "the platform's button selects";
    }
}
