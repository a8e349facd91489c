/*
 * Drives single controls in a test window and checks the values they write to their bindings, the
 * frames they are laid out in and, for the progress bar, the rendered pixels. Views are mostly
 * placed by a helper that pins them to the top left corner, so positions can be worked out by
 * hand. Mouse and key input goes through the window, and the bound value is then read back with
 * peek().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "platform/ui/Controls.hpp"
#include "platform/ui/Internal/WindowImpl.hpp"
#include "platform/ui/TestKit.hpp"

using namespace ui;
using ui::testing::TestWindow;

namespace {

// The outer frame fills the window and the padding is 10, so the view's top left corner is at (10,
// 10).
AnyView topLeft(const AnyView& v) {
    return v.padding(10).frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
}

// A press at `from`, a move to `to` with the button held, and the release there.
void drag(TestWindow& w, Point from, Point to) {
    QWidget* canvas = w.window().impl().canvas;
    auto send = [&](QEvent::Type type, Point p, Qt::MouseButtons held) {
        QPointF local(p.x, p.y);
        // Qt's buttons state on a release no longer includes the button let go, hence NoButton
        // there. sendEvent delivers before it returns, so the event can live on the stack.
        QMouseEvent e(type, local, canvas->mapToGlobal(local), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(canvas, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    w.update();
}

}  // namespace

TEST(ProgressBar, FillsItsShareOfTheWidthWithTheAccent) {
    struct Case {
        double value, total, filled;
    };
    // Besides two plain shares, 30 of 40 being 0.75, these cover a total of zero, which shows an
    // empty bar, and a value over the total, which shows a full one.
    for (auto c : {Case{0.25, 1, 0.25}, Case{30, 40, 0.75}, Case{5, 0, 0}, Case{2, 1, 1}}) {
        TestWindow w([&] { return topLeft(ProgressBar(c.value, c.total).frame(200, std::nullopt).id("bar")); },
                     {240, 40});
        Rect bar = w.frame("bar");
        EXPECT_EQ(bar.height, 6);
        Bitmap b = w.render();
        int y = int(bar.midY());
        auto accentAt = [&](double fraction) {
            return near(b.pixel(int(bar.x + bar.width * fraction), y), Color::accent().light(), 8);
        };
        // Samples lie 0.04 of the width, 8 points, either side of the fill's edge. An empty bar
        // has no filled side to sample and a full one no unfilled side, so those checks are
        // skipped.
        if (c.filled > 0.05) {
            EXPECT_TRUE(accentAt(c.filled - 0.04)) << c.value << "/" << c.total;
        }
        if (c.filled < 0.95) {
            EXPECT_FALSE(accentAt(c.filled + 0.04)) << c.value << "/" << c.total;
        }
    }
}

TEST(Slider, ClicksDragsAndArrowKeysSetTheValueInSteps) {
    Observed<double> v{0};
    // 216 wide less 8 at both ends leaves 200 points of travel for 0 to 100: 2 points a unit, 10 a
    // step. The drag to 0.81 means 81, which snaps to 80.
    TestWindow w([&] { return topLeft(Slider(v.binding(), 0, 100, 5).frame(216, std::nullopt).id("s")); }, {260, 60});
    Rect s = w.frame("s");
    // The knob's centre runs from 8 points in to 8 points before the end.
    w.clickAt({s.x + 8 + 200 * 0.5, s.midY()});
    EXPECT_DOUBLE_EQ(v.peek(), 50);
    drag(w, {s.x + 8 + 200 * 0.5, s.midY()}, {s.x + 8 + 200 * 0.81, s.midY()});
    EXPECT_DOUBLE_EQ(v.peek(), 80) << "snapped to a step of 5";
    drag(w, {s.x + 8 + 200 * 0.81, s.midY()}, {s.x + 400, s.midY()});
    EXPECT_DOUBLE_EQ(v.peek(), 100) << "held within the range";
    EXPECT_EQ(w.focusedViewId(), "s") << "a slider pressed takes the focus";
    w.press(Key::left);
    w.press(Key::left);
    EXPECT_DOUBLE_EQ(v.peek(), 90);
    w.press(Key::home);
    EXPECT_DOUBLE_EQ(v.peek(), 0);
}

TEST(Stepper, MovesByItsStepWithinItsRange) {
    Observed<int64_t> days{13};
    TestWindow w([&] { return topLeft(Stepper("Loan days", days.binding(), 1, 15, 2).id("st")); }, {300, 60});
    EXPECT_TRUE(w.findText("13"));
    w.click("+");
    EXPECT_EQ(days.peek(), 15);
    w.click("+");
    EXPECT_EQ(days.peek(), 15) << "no further than the maximum";
    // The button's label is the minus sign U+2212, not the ASCII hyphen.
    w.click("\u2212");
    EXPECT_EQ(days.peek(), 13);
    w.press(Key::tab);
    w.press(Key::down);
    EXPECT_EQ(days.peek(), 11) << "the arrows move the focused stepper";
    w.press(Key::up);
    EXPECT_EQ(days.peek(), 13);
    EXPECT_TRUE(w.findText("13"));
}

TEST(Grid, CellsFillRowsOfEqualColumnsAndAShortRowKeepsItsColumns) {
    TestWindow w(
        [] {
            Views cells;
            // Heights run from 10 to 16, so the rows' tallest cells are 12, 15 and 16. The last
            // check also pins cells to the top of their row: centred ones would put c6 20 points
            // below c3, not 21.
            for (int i = 0; i < 7; ++i) cells.push_back(Rectangle().frame(20, 10 + i).id("c" + std::to_string(i)));
            return topLeft(Grid(3, 10, 6, cells).frame(320, std::nullopt));
        },
        {340, 120});
    // 320 wide, two gaps of 10: columns of 100 at 10, 120 and 230; cells at their leading edge.
    Rect c0 = w.frame("c0"), c1 = w.frame("c1"), c2 = w.frame("c2"), c3 = w.frame("c3"), c6 = w.frame("c6");
    EXPECT_DOUBLE_EQ(c0.x, 10);
    EXPECT_DOUBLE_EQ(c1.x, 120);
    EXPECT_DOUBLE_EQ(c2.x, 230);
    EXPECT_DOUBLE_EQ(c3.x, 10);
    EXPECT_DOUBLE_EQ(c6.x, 10) << "the last row's one cell stays in the first column";
    EXPECT_DOUBLE_EQ(c3.y, c0.y + 12 + 6) << "a row is as tall as its tallest cell";
    EXPECT_DOUBLE_EQ(c6.y, c3.y + 15 + 6);
}
