/*
 * Checks how state and observation drive a window's rebuilds. The tests assign to the Observed
 * fields of a model, call update() to run the next frame, and then read views by id, the build
 * count or the values their callbacks recorded. An assignment marks a change but rebuilds nothing
 * by itself, so update() has to stand between it and a check of the view. A tracker's callback, in
 * contrast, is told at once.
 */
#include <gtest/gtest.h>

#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"

using namespace ui;
using ui::testing::TestWindow;

namespace {

// Each test makes its own, and it must outlive the window, whose content closure refers to it.
struct Model {
    Observed<int> shown{0};
    Observed<int> unread{0};
    Observed<bool> showCounter{true};
    Observed<std::string> counterID{"a"};
    Observed<std::vector<std::string>> names{std::vector<std::string>{"ann", "bob"}};
};

// A component with a state of its own: a count that its button raises.
struct Counter {
    std::string name;
    AnyView body() const {
        // The handle is copied into the button's closure, so a click can still set the count after
        // body() has returned.
        auto count = localState(0);
        return HStack({
            Text(name + " " + std::to_string(*count)).id("label-" + name),
            Button("+", [count] { count.set(*count + 1); }).id("plus-" + name),
        });
    }
};

// A missing view gives "(none)", which lets a test compare for absence without opening an empty
// optional.
std::string label(TestWindow& w, const std::string& name) {
    auto f = w.find("label-" + name);
    return f ? f->text : "(none)";
}

}  // namespace

TEST(LocalState, SurvivesRebuildsAndIsFreshForANewlyShownView) {
    Model m;
    TestWindow w([&] {
        return AnyView(VStack({
            Text(std::to_string(*m.shown)),
            when(*m.showCounter, AnyView(Counter{"c"})),
        }));
    });
    w.click("plus-c");
    w.click("plus-c");
    EXPECT_EQ(label(w, "c"), "c 2");

    m.shown = 5;  // a rebuild for another reason keeps the count
    w.update();
    EXPECT_EQ(label(w, "c"), "c 2");

    m.showCounter = false;
    w.update();
    EXPECT_EQ(label(w, "c"), "(none)");
    m.showCounter = true;
    w.update();
    EXPECT_EQ(label(w, "c"), "c 0") << "shown anew, it starts again";
}

TEST(LocalState, FollowsTheExplicitIdAndTheListKey) {
    Model m;
    TestWindow w([&] {
        return AnyView(VStack({
            AnyView(Counter{"solo"}).id(*m.counterID),
            ForEach(
                *m.names, [](const std::string& n) { return n; }, [](const std::string& n) { return Counter{n}; }),
        }));
    });
    w.click("plus-solo");
    // Raises bob's count while he is second; after the reordering he is first and must still show
    // 1.
    w.click("plus-bob");
    EXPECT_EQ(label(w, "solo"), "solo 1");

    m.names = std::vector<std::string>{"bob", "cat", "ann"};  // reordered: the state goes with its key
    m.counterID = "b";                                        // a new id is a new view
    w.update();
    EXPECT_EQ(label(w, "bob"), "bob 1");
    EXPECT_EQ(label(w, "ann"), "ann 0");
    EXPECT_EQ(label(w, "cat"), "cat 0");
    EXPECT_EQ(label(w, "solo"), "solo 0");
}

TEST(Observation, AssignmentsNotifyAndRedrawsCoalesceToTheNextFrame) {
    Model m;
    TestWindow w([&] { return AnyView(Text(std::to_string(*m.shown)).id("t")); });
    // The window has been built before this point, so the checks count from here and not from
    // zero.
    int builds = w.window().buildCount();

    for (int i = 1; i <= 10; ++i) m.shown = i;
    EXPECT_EQ(w.window().buildCount(), builds) << "nothing is rebuilt before the next frame";
    w.update();
    EXPECT_EQ(w.window().buildCount(), builds + 1);
    ASSERT_TRUE(w.find("t"));
    EXPECT_EQ(w.find("t")->text, "10");

    m.shown = 10;  // an unchanged value still notifies
    w.update();
    EXPECT_EQ(w.window().buildCount(), builds + 2);

    m.unread = 3;  // a field the view never read
    w.update();
    EXPECT_EQ(w.window().buildCount(), builds + 2);
}

TEST(Observation, TrackerSeesOnlyWhatWasRead) {
    Model m;
    int changes = 0;
    ObservationTracker tracker([&] { ++changes; });
    int value = tracker.track([&] { return *m.shown; });
    EXPECT_EQ(value, 0);
    m.unread = 1;
    EXPECT_EQ(changes, 0);
    m.shown = 1;
    // A change in place notifies just as an assignment does: 1 becomes 2, and the tracker has been
    // told twice.
    m.shown.modify([](int& v) { v += 1; });
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(m.shown.peek(), 2);
    // After clear() the tracker no longer follows what it read, so the next assignment leaves the
    // count at 2.
    tracker.clear();
    m.shown = 3;
    EXPECT_EQ(changes, 2);
}

TEST(Lifecycle, OnAppearOncePerShowingAndOnChangeOnlyForNewValues) {
    Model m;
    int appeared = 0;
    std::vector<int> changes;
    TestWindow w([&] {
        return AnyView(VStack({
            when(*m.showCounter, Text("x").onAppear([&] { ++appeared; })),
            Text(std::to_string(*m.shown)).onChange<int>(*m.shown, [&](const int& v) { changes.push_back(v); }),
        }));
    });
    EXPECT_EQ(appeared, 1);
    EXPECT_TRUE(changes.empty()) << "no change reported when first shown";
    // Setting 4 twice rebuilds twice but reports once, since onChange compares values: 0, 4, 4, 7
    // gives {4, 7}.
    m.shown = 4;
    w.update();
    m.shown = 4;
    w.update();
    m.shown = 7;
    w.update();
    EXPECT_EQ(changes, (std::vector<int>{4, 7}));
    EXPECT_EQ(appeared, 1);
    m.showCounter = false;
    w.update();
    m.showCounter = true;
    w.update();
    EXPECT_EQ(appeared, 2);
}

TEST(Binding, ComputedPairsReadAndWriteThroughTheModel) {
    Model m;
    // Starts with the second bit set, so "one" is off and "two" is on.
    m.shown = 0b10;
    // Makes a binding for one bit that leaves the others alone: switching on mask 1 turns 0b10
    // into 0b11, and switching off mask 2 then gives 0b01. The mask is copied because the binding
    // outlives the call.
    auto bit = [&](int mask) {
        return Binding<bool>([&, mask] { return (*m.shown & mask) != 0; },
                             [&, mask](bool on) { m.shown = on ? (*m.shown | mask) : (*m.shown & ~mask); });
    };
    TestWindow w([&] { return AnyView(VStack({Toggle("one", bit(1)).id("one"), Toggle("two", bit(2)).id("two")})); });
    w.click("one");
    EXPECT_EQ(m.shown.peek(), 0b11);
    w.click("two");  // the label flips it as the box does
    EXPECT_EQ(m.shown.peek(), 0b01);
}
