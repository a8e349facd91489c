/*
 * Checks the window chrome: sidebar rows, titles, title bars and the hooks through which a
 * platform supplies its own parts. The tests build views in a `TestWindow`, look them up by id or
 * text, and compare fonts, fills and frames with exact numbers. Hooks are static members, so a
 * test installs them before it builds the window that should use them. Where no hook is set, the
 * plain drawing is what gets measured.
 */
#include "platform/ui/tests/Support/Found.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Theme/Theme.hpp"
#include "shared-ui/tests/Support/ToolkitTest.hpp"

using namespace toolkit;
using namespace toolkit::testing;
using namespace ui;
using ui::testing::TestWindow;

namespace {

class ChromeTest : public ToolkitTest {};

// The fill behind a row.
std::optional<RGBA> rowFill(const TestWindow& w, const std::string& id) {
    // Precondition: `id` names a view in the window. A background is a decoration that is not in
    // front, and its fill is read from the second child; the result is empty when the row has no
    // such decoration.
    auto row = w.inspect(id);
    auto deco = row->first([](const ViewNode& v) { return v.kind == "decoration" && !v.inFront; });
    return deco ? deco->children[1].fill : std::nullopt;
}

void installAccessory() {
    WindowStyler::titleBarAccessory = [] {
        return AnyView(Rectangle().fill(Color(0, 0, 0, 0.0001)).frame({.maxWidth = infinity}).id("drag"));
    };
}

}  // namespace

TEST_F(ChromeTest, SidebarRowLayoutColoursAndClicks) {
    // The view closure reads `*chosen`, so the selected row follows this value. A click only
    // writes to it; the new font and fills checked further down come from building the view again.
    Observed<int> chosen{0};
    TestWindow w(
        [&] {
            return AnyView(
                VStack(HorizontalAlignment::leading, 2,
                       {
                           SidebarRow("Books", "3", "books.vertical", std::nullopt, *chosen == 1, [&] { chosen = 1; })
                               .id("books"),
                           SidebarRow("Students", std::nullopt, std::nullopt,
                                      AnyView(Circle().frame(12, 12).id("icon")), *chosen == 2, [&] { chosen = 2; })
                               .id("students"),
                       })
                    .frame(200, std::nullopt));
        },
        {300, 200});
    Rect books = w.frame("books");
    auto title = w.inspect("Books"), badge = w.inspect("3");
    EXPECT_EQ(title->font, Font::system(13));
    EXPECT_EQ(title->foreground, grey(0.05));
    EXPECT_EQ(badge->foreground, rgba(0, 0, 0)) << "secondary text";
    EXPECT_EQ(badge->font, Font::body()) << "the surrounding font";
    EXPECT_DOUBLE_EQ(title->frame.x - books.x, 10);
    EXPECT_DOUBLE_EQ(books.maxX() - badge->frame.maxX(), 10);
    // The row takes its height from the title: a title 16 points high would give a row of 30.
    EXPECT_DOUBLE_EQ(books.height, title->frame.height + 14);
    EXPECT_DOUBLE_EQ(books.width, 200);
    ASSERT_TRUE(w.inspect("books"));
    EXPECT_EQ(found(w.inspect("books")->firstOfKind("clip")).cornerRadius, 7);
    EXPECT_EQ(rowFill(w, "books"), rgba(0, 0, 0, 0.0001));
    Rect icon = w.frame("icon");
    ASSERT_TRUE(w.inspect("Students"));
    EXPECT_DOUBLE_EQ(w.inspect("Students")->frame.x, icon.maxX() + 8) << "the icon comes first";

    // The point lies on neither text, so this passes only if the whole area of the row takes
    // clicks.
    w.clickAt({(title->frame.maxX() + badge->frame.x) / 2, books.midY()});  // the gap between title and badge
    EXPECT_EQ(chosen.peek(), 1);
    // Looked up again, because `title` still holds what was found before the click.
    title = w.inspect("Books");
    EXPECT_EQ(title->font, Font::system(13, Font::Weight::semibold));
    EXPECT_EQ(title->foreground, rgba(1, 1, 1));
    ASSERT_TRUE(w.inspect("3"));
    EXPECT_EQ(w.inspect("3")->foreground, rgba(1, 1, 1));
    // The same numbers as `SystemAccent::fallback()`, since this test sets no school colour.
    EXPECT_EQ(rowFill(w, "books"), rgba(0.62, 0.32, 0.70));

    w.hover(w.frame("students").center());
    EXPECT_EQ(rowFill(w, "students"), rgba(0, 0, 0, 0.07));
    // Moving the pointer away must bring back the resting fill, or rows would stay grey once
    // touched.
    w.hover(std::nullopt);
    EXPECT_EQ(rowFill(w, "students"), rgba(0, 0, 0, 0.0001));
}

TEST_F(ChromeTest, HoveredRowInTheDarkIsWhiteWash) {
    TestWindow w(
        [&] { return AnyView(SidebarRow("Loans", std::nullopt, std::nullopt, std::nullopt, false, [] {}).id("row")); },
        {300, 100}, ColorScheme::dark);
    w.hover(w.frame("row").center());
    // White at 0.1 here, against black at 0.07 in the light appearance: a black wash would hardly
    // show on a dark backing.
    EXPECT_EQ(rowFill(w, "row"), rgba(1, 1, 1, 0.1));
    ASSERT_TRUE(w.inspect("Loans"));
    EXPECT_EQ(w.inspect("Loans")->foreground, grey(0.95));
}

TEST_F(ChromeTest, ABadgeReadsLighterThanItsTitleInBothAppearances) {
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        TestWindow w(
            [] {
                return AnyView(
                    SidebarRow("Books", "38", std::nullopt, std::nullopt, false, [] {}).frame(200, std::nullopt));
            },
            {240, 60}, scheme);
        Bitmap shot = w.render();
        // The strongest ink inside a text's frame, against the window's background.
        auto ink = [&](const std::string& text) {
            // The text's frame, in points, is used directly as a range of pixels. Taking the
            // absolute difference lets the same measure serve dark text on light and light text on
            // dark. With a background of 0.12, `int(30.6)` is 30, so a pixel whose green is 242
            // counts as 212.
            Rect f = w.inspect(text)->frame;
            RGBA back = Color::windowBackground().resolved(w.window().appearance());
            int most = 0;
            for (int y = int(f.y); y < int(f.maxY()); ++y)
                for (int x = int(f.x); x < int(f.maxX()); ++x)
                    most = std::max(most, std::abs(shot.pixel(x, y).g - int(back.g * 255)));
            return most;
        };
        EXPECT_LT(ink("38"), ink("Books") - 40) << int(scheme);
    }
}

TEST_F(ChromeTest, SidebarRowIsAnnouncedWithItsStateAndBadge) {
    // Counts runs across all three windows below, so each stage expects exactly one more than the
    // stage before.
    int ran = 0;
    auto view = [&] {
        return AnyView(SidebarRow("Books", "3", std::nullopt, std::nullopt, true, [&] { ++ran; }).id("row"));
    };
    {
        TestWindow w(view);
        EXPECT_TRUE(w.accessibleViews().empty());
        w.click("row");
        EXPECT_EQ(ran, 1) << "clicks work without hooks";
    }
    // From here on there is a label but no platform button yet, so the click still has to reach
    // the row underneath.
    installLabelHook();
    {
        TestWindow w(view);
        auto views = w.accessibleViews();
        ASSERT_EQ(views.size(), 1u);
        // The row is built as selected and with a badge, so the label joins title, state and badge
        // in that order.
        EXPECT_EQ(views[0].info.label, "Books, selected, 3");
        EXPECT_EQ(views[0].info.hint, "Opens this section.");
        EXPECT_TRUE(views[0].info.isButton);
        EXPECT_EQ(views[0].frame, w.frame("row"));
        w.click("row");
        EXPECT_EQ(ran, 2) << "the label lets the click through to the row";
    }
    installButtonHook();
    {
        TestWindow w(view);
        w.click("row");
        // A value of 3 also shows that the button and the row did not both run the action for one
        // click, which would give 4.
        EXPECT_EQ(ran, 3) << "the platform's button runs the action";
    }
}

TEST_F(ChromeTest, ARowsSymbolChangesNothingOnScreen) {
    auto row = [](std::optional<std::string> symbol) {
        // `symbol` is captured by value, because the returned closure is used after `row` has
        // ended.
        return [symbol] { return AnyView(SidebarRow("Books", "3", symbol, std::nullopt, false, [] {})); };
    };
    TestWindow with(row("books.vertical")), without(row(std::nullopt));
    ui::Bitmap a = with.render(), b = without.render();
    // One pixel in nine is compared. `ASSERT_EQ` leaves the test at the first difference, and the
    // message gives its position.
    for (int y = 0; y < a.height(); y += 3)
        for (int x = 0; x < a.width(); x += 3) ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(with.texts(), without.texts());
}

TEST_F(ChromeTest, PlainChromeWithoutWindowHooks) {
    TestWindow w(
        [] {
            return AnyView(VStack(HorizontalAlignment::leading, 0,
                                  {
                                      SidebarBacking().frame(50, 20).id("backing"),
                                      WindowTitleStrip(true, "Vevuvez").id("strip"),
                                      SidebarTitle("Help").id("sidebar-title"),
                                      ContentTitleBar("Books", 24).id("bar"),
                                      WindowStyler().id("styler"),
                                  })
                               .frame(300, std::nullopt, Alignment::topLeading()));
        },
        {400, 200});
    EXPECT_DOUBLE_EQ(WindowStyler::topInset(), 14);
    ASSERT_TRUE(w.inspect("backing"));
    EXPECT_EQ(found(w.inspect("backing")->firstOfKind("shape")).fill, grey(0.94));
    // Without hooks the strip and the styler take no room, so a layout can include them
    // unconditionally and its other parts stay where they were.
    EXPECT_EQ(w.frame("strip").size(), (Size{0, 0}));
    EXPECT_EQ(w.frame("styler").size(), (Size{0, 0}));
    auto title = w.inspect("Help");
    EXPECT_EQ(title->font, Font::system(15, Font::Weight::bold));
    EXPECT_DOUBLE_EQ(w.frame("sidebar-title").height, title->frame.height + 8);
    auto bar = w.inspect("Books");
    Rect barFrame = w.frame("bar");
    EXPECT_EQ(bar->font, Font::system(20, Font::Weight::bold));
    EXPECT_DOUBLE_EQ(bar->frame.x - barFrame.x, 24);
    EXPECT_DOUBLE_EQ(bar->frame.y - barFrame.y, 8);
    // The window is 400 wide and the frame around the stack 300, so this tells filling the pane
    // from filling the window.
    EXPECT_DOUBLE_EQ(barFrame.width, 300) << "spans the pane";
}

TEST_F(ChromeTest, TitlesMoveIntoTheTitleBarWithTheAccessory) {
    installAccessory();
    EXPECT_DOUBLE_EQ(WindowStyler::topInset(), 0);
    // Sixty capitals are far too wide for the bar. The same margins must hold for them as for the
    // short title, so the long one has to be cut, not push into the space on the right.
    for (std::string title : {std::string("Books"), std::string(60, 'W')}) {
        TestWindow w(
            [&] {
                return AnyView(VStack(HorizontalAlignment::leading, 0,
                                      {
                                          ContentTitleBar(title, 24).id("bar"),
                                      })
                                   .frame(600, std::nullopt));
            },
            {700, 200});
        Rect bar = w.frame("bar");
        auto tree = w.inspect("bar");
        ASSERT_TRUE(tree);
        auto row = tree->firstOfKind("hstack");
        ASSERT_TRUE(row);
        // On a bar 600 points wide this leaves the row 600 - 24 - 140 = 436 points.
        EXPECT_DOUBLE_EQ(bar.maxX() - row->frame.maxX(), 140) << title.size() << ": room for the window buttons";
        EXPECT_DOUBLE_EQ(row->frame.x - bar.x, 24);
        EXPECT_DOUBLE_EQ(row->frame.y - bar.y, 4);
        EXPECT_DOUBLE_EQ(row->frame.height, 40);
        EXPECT_EQ(found(tree->firstOfKind("text")).font, Font::system(20, Font::Weight::bold));
        EXPECT_EQ(found(tree->firstOfKind("text")).lineLimit, 1);
    }
    TestWindow w([] {
        return AnyView(VStack(HorizontalAlignment::leading, 0, {SidebarTitle("Help").id("title")})
                           .padding(Edges::horizontal, 14)
                           .frame(230, std::nullopt)
                           .id("sidebar"));
    });
    Rect sidebar = w.frame("sidebar"), title = w.frame("title"), drag = w.frame("drag");
    // The title sits inside 14 points of side padding, which leaves it 230 - 28 = 202 points. The
    // strip must reach back over both sides to cover all 230.
    EXPECT_DOUBLE_EQ(drag.x, sidebar.x) << "spans the side padding";
    EXPECT_DOUBLE_EQ(drag.width, 230);
    EXPECT_DOUBLE_EQ(drag.height, 34);
    EXPECT_DOUBLE_EQ(title.height, 34 + 8);
    ASSERT_TRUE(w.inspect("Help"));
    EXPECT_EQ(w.inspect("Help")->font, Font::system(13, Font::Weight::bold));
    EXPECT_DOUBLE_EQ(w.inspect("Help")->frame.maxY(), drag.maxY()) << "at the bottom of the strip";
}

TEST_F(ChromeTest, BackdropAndTitleStripHooks) {
    std::vector<std::string> asked;
    WindowStyler::sidebarBackdrop = [] { return AnyView(Rectangle().fill(Color(0.1, 0.2, 0.3)).id("material")); };
    WindowStyler::titleStrip = [&](bool showsMenu, const std::string& title) {
        // Folds both arguments into one string, so a single comparison checks the flag and the
        // title together.
        asked.push_back((showsMenu ? "menu:" : "") + title);
        return AnyView(Text(title).frame({.height = 34, .maxWidth = infinity}).id("title-strip"));
    };
    TestWindow w([] {
        return AnyView(VStack(HorizontalAlignment::leading, 0,
                              {
                                  SidebarBacking().frame(50, 20).id("backing"),
                                  WindowTitleStrip(true, "Vevuvez").id("strip"),
                              }));
    });
    EXPECT_EQ(w.frame("material").size(), (Size{50, 20})) << "fills what it is offered";
    EXPECT_DOUBLE_EQ(w.frame("strip").height, 34);
    // Only the last request is compared, so the test does not depend on how often the layout asks
    // for the strip.
    EXPECT_EQ(asked.back(), "menu:Vevuvez");
}

TEST_F(ChromeTest, GlassBarRoundsByWholePoints) {
    TestWindow w([] { return AnyView(GlassBar(10.7).frame(120, 30).id("bar")); }, {200, 100}, ColorScheme::dark);
    ASSERT_TRUE(w.inspect("bar"));
    auto shape = w.inspect("bar")->firstOfKind("shape");
    // The fraction is dropped: rounding 10.7 to the nearest point would give 11.
    EXPECT_DOUBLE_EQ(shape->cornerRadius, 10);
    EXPECT_EQ(shape->fill, grey(0.24));
    EXPECT_EQ(shape->frame.size(), (Size{120, 30}));
    EXPECT_EQ(SystemFonts::families(),
              (std::vector<std::string>{"Arial", "Courier New", "Georgia", "Times New Roman", "Verdana"}));
}
