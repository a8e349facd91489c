/*
 * Checks sizes and positions, from stacks and frames down to the lines of a text. Views are laid
 * out in a TestWindow of known size and the frames compared with exact numbers where boxes are
 * involved. Text has no such fixed numbers, so it is compared with other measurements in the same
 * font. Tests that call detail::measureText directly still create a window first, because shaping
 * needs a running application. The last tests watch the store of kept measurements, which is
 * shared by everything that measures text, so they empty it before counting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Controls.hpp"
#include "platform/ui/Internal/Element.hpp"
#include "platform/ui/TestKit.hpp"

using namespace ui;
using ui::testing::TestWindow;

namespace {

// The id goes on after the frame, so the rectangle reported is exactly w by h.
AnyView box(const char* id, double w, double h) { return Rectangle().frame(w, h).id(id); }

// One row of the table: how to build the view and where the named parts must end up, as x, y,
// width and height. The view is a function because a TestWindow takes a builder, and frames lists
// just the ids worth checking.
struct FrameCase {
    const char* name;
    std::function<AnyView()> view;
    std::vector<std::pair<const char*, Rect>> frames;
};

}  // namespace

// Every case is laid out in a 300 × 100 window, which centres its content.
TEST(Layout, StacksSpacersFramesAndPaddings) {
    const std::vector<FrameCase> cases = {
        {"hstack spacing",
         [] {
             // The row is 50 + 10 + 50 = 110 wide, so it starts at (300 - 110) / 2 = 95 and the
             // second box at 95 + 50 + 10 = 155. At 20 high it starts at (100 - 20) / 2 = 40. The
             // other cases are worked out in the same way.
             return AnyView(HStack(VerticalAlignment::center, 10, {box("a", 50, 20), box("b", 50, 20)}));
         },
         {{"a", {95, 40, 50, 20}}, {"b", {155, 40, 50, 20}}}},
        {"hstack alignment",
         [] {
             // The taller box makes the row 40 high, from 30 to 70. The shorter one stands on the
             // same bottom edge, so it starts at 70 - 20 = 50.
             return AnyView(HStack(VerticalAlignment::bottom, 0, {box("a", 50, 20), box("b", 50, 40)}));
         },
         {{"a", {100, 50, 50, 20}}, {"b", {150, 30, 50, 40}}}},
        {"spacer pushes apart",
         [] {
             // The spacer gets 300 - 50 - 50 = 200. It has no height of its own, so it is a line
             // at the row's middle, y = 50.
             return AnyView(
                 HStack(VerticalAlignment::center, 0, {box("a", 50, 20), Spacer().id("s"), box("b", 50, 20)}));
         },
         {{"a", {0, 40, 50, 20}}, {"s", {50, 50, 200, 0}}, {"b", {250, 40, 50, 20}}}},
        {"spacer minimum length",
         [] {
             // The boxes alone fill the window, yet the spacer keeps its minimum: 150 + 30 + 150 =
             // 330. The 30 too many are shared by both sides because the row is centred, hence the
             // start at -15.
             return AnyView(
                 HStack(VerticalAlignment::center, 0, {box("a", 150, 20), Spacer(30).id("s"), box("b", 150, 20)}));
         },
         {{"a", {-15, 40, 150, 20}}, {"s", {135, 50, 30, 0}}, {"b", {165, 40, 150, 20}}}},
        {"vstack leading",
         [] {
             // The column is 100 wide and 10 + 4 + 10 = 24 high, so it starts at 100, 38. The
             // narrower box shares the left edge.
             return AnyView(VStack(HorizontalAlignment::leading, 4, {box("a", 100, 10), box("b", 50, 10)}));
         },
         {{"a", {100, 38, 100, 10}}, {"b", {100, 52, 50, 10}}}},
        {"empty view takes no space or spacing",
         [] {
             // Two empty views stand between the boxes, one from a condition that is false. The
             // frames equal those of the first case, so there is one gap of 10 and not three.
             return AnyView(HStack(VerticalAlignment::center, 10,
                                   {box("a", 50, 20), EmptyView(), when(false, box("x", 9, 9)), box("b", 50, 20)}));
         },
         {{"a", {95, 40, 50, 20}}, {"b", {155, 40, 50, 20}}}},
        {"least flexible first",
         [] {
             // The fixed box is sized first although it comes second, which leaves 200 for the
             // flexible one. Asked in the order written, the first would take an equal share of
             // 150 and leave 50 unused.
             return AnyView(HStack(VerticalAlignment::center, 0,
                                   {Rectangle().id("a"), Rectangle().frame(100, std::nullopt).id("b")}));
         },
         {{"a", {0, 0, 200, 100}}, {"b", {200, 0, 100, 100}}}},
        {"equal shares keep fractions",
         [] {
             // The frame is 1 wider than the window, so it starts at -0.5. A third of 301 is no
             // whole number, and the shares are not rounded to pixels.
             return AnyView(
                 HStack(VerticalAlignment::center, 0, {Rectangle().id("a"), Rectangle().id("b"), Rectangle().id("c")})
                     .frame(301, 100));
         },
         {{"a", {-0.5, 0, 301.0 / 3, 100}}, {"b", {-0.5 + 301.0 / 3, 0, 301.0 / 3, 100}}}},
        {"fixed fractional width", [] { return box("a", 200.5, 10); }, {{"a", {49.75, 45, 200.5, 10}}}},
        {"fixed frame aligns its child",
         [] {
             // The outer frame starts at 100, 25. Its far corner is 200, 75, so the child of 20 by
             // 10 begins at 180, 65.
             return AnyView(Rectangle().frame(20, 10).id("in").frame(100, 50, Alignment::bottomTrailing()).id("out"));
         },
         {{"out", {100, 25, 100, 50}}, {"in", {180, 65, 20, 10}}}},
        {"maximum of infinity takes what is offered",
         [] {
             // Only the width is unlimited, so the frame spans all 300 but keeps the child's
             // height of 10.
             return AnyView(
                 box("in", 40, 10).frame({.maxWidth = infinity, .alignment = Alignment::leading()}).id("out"));
         },
         {{"out", {0, 45, 300, 10}}, {"in", {0, 45, 40, 10}}}},
        {"minimum grows the frame",
         [] { return AnyView(box("in", 40, 10).frame({.minWidth = 100}).id("out")); },
         {{"out", {100, 45, 100, 10}}, {"in", {130, 45, 40, 10}}}},
        {"maximum clamps the offer",
         [] { return AnyView(Rectangle().id("in").frame({.maxWidth = 120, .maxHeight = 30}).id("out")); },
         {{"out", {90, 35, 120, 30}}, {"in", {90, 35, 120, 30}}}},
        {"per-edge padding",
         [] {
             // The order of the insets is top, leading, bottom, trailing. The width is 2 + 50 + 4
             // = 56 and the height 1 + 20 + 3 = 24, and the child sits 2 right of and 1 below the
             // outer corner.
             return AnyView(box("in", 50, 20).padding(EdgeInsets{1, 2, 3, 4}).id("out"));
         },
         {{"out", {122, 38, 56, 24}}, {"in", {124, 39, 50, 20}}}},
        {"padding on some edges",
         [] { return AnyView(box("in", 50, 20).padding(Edges::horizontal, 10).id("out")); },
         {{"out", {115, 40, 70, 20}}, {"in", {125, 40, 50, 20}}}},
        {"negative padding",
         [] { return AnyView(box("in", 50, 20).padding(-5).id("out")); },
         {{"out", {130, 45, 40, 10}}, {"in", {125, 40, 50, 20}}}},
        {"padding shrinks a flexible child",
         [] {
             // The insets come off the offer before the child sees it: 300 - 40 = 260 wide and 100
             // - 20 = 80 high.
             return AnyView(Rectangle().id("in").padding(EdgeInsets{10, 20, 10, 20}));
         },
         {{"in", {20, 10, 260, 80}}}},
        {"background keeps the base size",
         [] {
             // The background is aligned within the base and has no say in the size: the outer
             // view stays 50 by 20.
             return AnyView(
                 box("base", 50, 20).background(Rectangle().frame(10, 10).id("bg"), Alignment::topLeading()).id("out"));
         },
         {{"out", {125, 40, 50, 20}}, {"bg", {125, 40, 10, 10}}}},
        {"overlay larger than its base",
         [] { return AnyView(box("base", 20, 20).overlay(Rectangle().frame(60, 60).id("ov")).id("out")); },
         {{"out", {140, 40, 20, 20}}, {"ov", {120, 20, 60, 60}}}},
        {"overlay is offered the base size",
         [] { return AnyView(box("base", 40, 20).overlay(Rectangle().id("ov"))); },
         {{"ov", {130, 40, 40, 20}}}},
        {"fixed size asks for the ideal",
         [] { return AnyView(Rectangle().id("in").fixedSize().frame(200, 100)); },
         {{"in", {145, 45, 10, 10}}}},
        {"zstack aligns its layers",
         [] {
             // The stack is as large as its biggest layer, 100 by 60, and the small layer starts
             // at the same corner.
             return AnyView(ZStack(Alignment::topLeading(), {box("big", 100, 60), box("small", 20, 10)}));
         },
         {{"big", {100, 20, 100, 60}}, {"small", {100, 20, 20, 10}}}},
        {"keyed list in a stack",
         [] {
             // Three rows of 20 make 60, so the column starts at y = 20 and the second row at 40.
             // The first and third share an id, so just the middle one is checked.
             std::vector<int> items = {1, 2, 3};
             return AnyView(VStack(
                 HorizontalAlignment::center, 0,
                 {ForEach(
                     items, [](int i) { return i; }, [](int i) { return box(i == 2 ? "two" : "other", 10, 20); })}));
         },
         {{"two", {145, 40, 10, 20}}}},
    };
    // A fresh window per case keeps state from one out of the next. A missing id stops the test,
    // since its frame could not be read, while a wrong number is reported and the remaining values
    // are still compared. The comparison allows for the last bits of a double, which thirds such
    // as 301 / 3 need.
    for (const auto& c : cases) {
        TestWindow w(c.view, {300, 100});
        for (const auto& [id, expected] : c.frames) {
            auto found = w.find(id);
            ASSERT_TRUE(found) << c.name << ": " << id;
            EXPECT_DOUBLE_EQ(found->frame.x, expected.x) << c.name << ": " << id;
            EXPECT_DOUBLE_EQ(found->frame.y, expected.y) << c.name << ": " << id;
            EXPECT_DOUBLE_EQ(found->frame.width, expected.width) << c.name << ": " << id;
            EXPECT_DOUBLE_EQ(found->frame.height, expected.height) << c.name << ": " << id;
        }
    }
}

TEST(Layout, TextWrapsUnderANarrowOfferAndALineLimitCutsIt) {
    const std::string words = "many words that cannot fit on one line";
    TestWindow w(
        [&] {
            return AnyView(
                VStack(HorizontalAlignment::leading, 0,
                       {
                           Text(words).id("ideal").fixedSize(),
                           Text(words).frame(80, std::nullopt).id("wrapped"),
                           Text(words).lineLimit(1).frame(80, std::nullopt).id("cut"),
                           Text("one").id("short"),
                           // A column as wide as its widest text offers that text exactly its own width.
                           VStack(HorizontalAlignment::leading, 0, {Text("Louis Sachar").id("exact"), Text("Holes")}),
                       }));
        },
        {600, 400});
    Rect ideal = w.frame("ideal"), wrapped = w.frame("wrapped"), cut = w.frame("cut"), one = w.frame("short");
    // Makes sure the words are wider than the 80 offered below; if they fitted, the wrapping
    // checks would prove nothing.
    EXPECT_GT(ideal.width, 80);
    // The height of the short text serves as the height of one line, so no number depends on the
    // font.
    EXPECT_DOUBLE_EQ(ideal.height, one.height) << "the ideal is one line";
    EXPECT_GE(wrapped.height, 3 * one.height);
    EXPECT_DOUBLE_EQ(cut.height, one.height);
    EXPECT_LE(cut.width, 80);
    EXPECT_DOUBLE_EQ(w.frame("exact").height, one.height) << "offered its own width, text stays on one line";
}

// Labels of every language in a column as wide as their widest word: lines break between words,
// between characters only where the script has no spaces, and never inside a word; a point less
// and the widest word no longer fits whole, so the column is no wider than it needs to be.
TEST(Layout, AColumnAsWideAsItsWidestWordBreaksLabelsBetweenWordsOnly) {
    // words need not make up the whole label: characters that may be broken anywhere are left out,
    // as in the labels where katakana follows other Japanese characters.
    struct Case {
        const char* language;
        std::string label;
        std::vector<std::string> words;  // each must stand whole on a line
        std::string widest;
    };
    const std::vector<Case> cases = {
        {"English", "Reading level", {"Reading", "level"}, "Reading"},
        {"German", "Kurzbeschreibung", {"Kurzbeschreibung"}, "Kurzbeschreibung"},
        {"German", "Schulverwaltungssystem", {"Schulverwaltungssystem"}, "Schulverwaltungssystem"},
        {"German", "Empfohlenes Alter", {"Empfohlenes", "Alter"}, "Empfohlenes"},
        {"Russian", "Издательство", {"Издательство"}, "Издательство"},
        {"Russian", "Читательский возраст", {"Читательский", "возраст"}, "Читательский"},
        {"Russian", "Импортировать", {"Импортировать"}, "Импортировать"},
        {"Japanese", "メールアドレス", {"メールアドレス"}, "メールアドレス"},
        // A run of katakana after other characters moves to the next line whole.
        {"Japanese", "通常はメールアドレス", {"メールアドレス"}, "メールアドレス"},
        {"Japanese", "保護者のメールアドレス", {"メールアドレス"}, "メールアドレス"},
        // Han characters are words of their own: the column is one character wide.
        {"Japanese", "出版社", {"出", "版", "社"}, "出"},
    };
    TestWindow shaper([] { return AnyView(Text("")); }, {10, 10});  // text is shaped by a running application
    const Font font = Font::system(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.label);
        const double width = widestWordWidth(c.label, font);
        // Two ways to the same number: the width found by splitting the label, and the width of
        // the word named in the table. Half a point is allowed between them.
        EXPECT_NEAR(width, textWidth(c.widest, font), 0.5);
        const detail::MeasuredText laid = detail::measureText(c.label, font, width, std::nullopt);
        // A word broken over two lines is found in neither, so looking for it line by line is
        // enough to tell whether it stayed whole.
        auto standsWhole = [&](const detail::MeasuredText& m, const std::string& word) {
            for (const auto& line : m.lines)
                if (line.text.find(word) != std::string::npos) return true;
            return false;
        };
        for (const std::string& word : c.words) EXPECT_TRUE(standsWhole(laid, word)) << word;
        // One Han character can't be split.
        if (c.widest.size() > 3) {
            // One point less must break the widest word. If it still stood whole, the column would
            // have been wider than necessary.
            EXPECT_FALSE(standsWhole(detail::measureText(c.label, font, width - 1, std::nullopt), c.widest));
        }
    }
}

// Cut in the middle, a text keeps whole words at both ends, so an action named last (German) or
// first (English) stays in view.
TEST(Layout, ATextCutInTheMiddleKeepsTheWordsAtBothEnds) {
    // What the shortened text must begin and end with. The Japanese entries are a few characters
    // long because there the cut may fall between any two of them.
    struct Case {
        std::string text, starts, ends;
    };
    const std::vector<Case> cases = {
        {"„Holes“ an Ada Lovelace ausleihen rückgängig machen", "„Holes“", "rückgängig machen"},
        {"Undo Lend “Holes” to Ada Lovelace", "Undo Lend", "Lovelace"},
        {"「ホールズ」をエイダ・ラブレスに貸し出しを取り消す", "「ホ", "消す"},
        // Japanese about a name written with spaces: the verb at the end still shows.
        {"「Holes」を Ada Lovelaceに貸出を取り消す", "「Holes", "を取り消す"},
    };
    TestWindow shaper([] { return AnyView(Text("")); }, {10, 10});
    const Font font = Font::system(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // At 70 percent of its full width the text can't fit on one line, in whatever font the
        // machine supplies.
        const double width = textWidth(c.text, font) * 0.7;
        // The limit is one line, and the last argument asks for the cut in the middle instead of
        // at the end.
        const detail::MeasuredText cut = detail::measureText(c.text, font, width, 1, true);
        ASSERT_EQ(cut.lines.size(), 1u);
        const std::string& shown = cut.lines[0].text;
        // The ellipsis must be there, or a text that had merely lost its middle would pass.
        EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
        EXPECT_TRUE(shown.starts_with(c.starts)) << shown;
        EXPECT_TRUE(shown.ends_with(c.ends)) << shown;
        EXPECT_LE(cut.size.width, width);
        // What fits is left whole.
        EXPECT_EQ(detail::measureText(c.text, font, textWidth(c.text, font) + 1, 1, true).lines[0].text, c.text);
    }
}

// Cut at its end, a line keeps whole words ("Открыть окно для…", never "для ученик…"); a script
// without spaces loses characters, and a first word too wide on its own its end.
TEST(Layout, ALineCutAtItsEndKeepsWholeWords) {
    // fits sets the room and shown is the result expected in it. With room for "Schülerfenster
    // öff…" the second word has to go entirely, giving "Schülerfenster…". Where the two are equal,
    // the cut falls inside a run that has no space to fall back to.
    struct Case {
        std::string text, fits, shown;
    };
    const std::vector<Case> cases = {
        {"Открыть окно для ученика класса", "Открыть окно для ученик…", "Открыть окно для…"},
        {"Schülerfenster öffnen", "Schülerfenster öff…", "Schülerfenster…"},
        {"生徒用画面を開く", "生徒用画面…", "生徒用画面…"},
        {"Schülerfenster", "Schülerfen…", "Schülerfen…"},
    };
    TestWindow shaper([] { return AnyView(Text("")); }, {10, 10});
    const Font font = Font::system(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Measuring the wanted string gives the right room in any font; the half point stops
        // rounding from dropping one character more.
        const detail::MeasuredText cut = detail::measureText(c.text, font, textWidth(c.fits, font) + 0.5, 1);
        ASSERT_EQ(cut.lines.size(), 1u);
        EXPECT_EQ(cut.lines[0].text, c.shown);
    }
}

TEST(Layout, ScrollViewOffersItsContentUnlimitedHeightAndScrolls) {
    TestWindow w(
        [] {
            Views rows;
            // Just the first row has an id of its own, because the others would share theirs and
            // could not be told apart.
            for (int i = 0; i < 10; ++i) rows.push_back(box(i == 0 ? "first" : "row", 100, 50));
            return AnyView(ScrollView(VStack(HorizontalAlignment::center, 8, rows)).id("scroll"));
        },
        {300, 200});
    EXPECT_EQ(w.frame("scroll"), (Rect{0, 0, 300, 200}));
    // Centred across, (300 - 100) / 2 = 100, but starting at the top: content taller than the view
    // is not centred in its height.
    EXPECT_EQ(w.frame("first"), (Rect{100, 0, 100, 50}));
    w.scroll({150, 100}, 100);
    EXPECT_EQ(w.frame("first"), (Rect{100, -100, 100, 50}));
    // Ten rows of 50 and nine gaps of 8 make 572. In a view of 200 the content can move by 372 at
    // most, however far it is scrolled.
    w.scroll({150, 100}, 10'000);  // clamped to the end: 572 of content in 200
    EXPECT_DOUBLE_EQ(w.frame("first").y, -372);
}

TEST(Layout, ResizableImagesFitAndFillTheirFrame) {
    // Twice as wide as high, so that fitting and filling a square give different sizes.
    Bitmap pixels(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) pixels.setPixel(x, y, {255, 0, 0, 255});
    auto file = std::filesystem::temp_directory_path() / "vv-ui-image.png";
    // The images below are read from this file, so the test ends here if it can't be written.
    ASSERT_TRUE(pixels.writePNG(file));
    ImageSource source = ImageSource::fromFile(file);
    EXPECT_EQ(source.size(), (Size{40, 20}));
    TestWindow w(
        [&] {
            return AnyView(VStack(HorizontalAlignment::center, 0,
                                  {
                                      Image(source).id("natural"),
                                      Image(source).aspectRatio(ContentMode::fit).id("fit").frame(100, 100),
                                      Image(source).aspectRatio(ContentMode::fill).id("fill").frame(30, 30).clipped(),
                                      Image(source).resizable().id("stretched").frame(10, 70),
                                  }));
        },
        {300, 300});
    EXPECT_EQ(w.frame("natural").size(), (Size{40, 20}));
    // The ids are set before the frames and so give the size of the picture itself. In 100 by 100
    // the width is the limit, which gives 100 by 50; to cover 30 by 30 the height decides, which
    // gives 60 by 30.
    EXPECT_EQ(w.frame("fit").size(), (Size{100, 50}));
    EXPECT_EQ(w.frame("fill").size(), (Size{60, 30})) << "covers the frame, overflowing its height-bound side";
    EXPECT_EQ(w.frame("stretched").size(), (Size{10, 70}));
    // Removed once the sizes have been checked, so that the file is there for as long as the
    // window shows it.
    std::filesystem::remove(file);
    // Bytes that are no picture give a source that can be asked: it is not valid and its size is
    // zero.
    EXPECT_FALSE(ImageSource::fromBytes(std::string("not a picture")).isValid());
    EXPECT_EQ(ImageSource::fromBytes(std::string("not a picture")).size(), (Size{0, 0}));
}

// A stack places its children as it sized them: the first button took more than half of the
// row it was offered, and must not be squeezed when the row is placed at its own, smaller size.
TEST(Layout, ChildrenArePlacedAtTheSizesTheStackWasMeasuredWith) {
    TestWindow w(
        [] {
            return AnyView(VStack({
                HStack(VerticalAlignment::center, 8,
                       {Button("Active", [] {}).id("a"), Button("Inactive", [] {}).id("b")})
                    .id("row"),
            }));
        },
        {400, 200});
    // The same button without a neighbour supplies the right size for this font; a squeezed one
    // would differ from it.
    TestWindow alone([] { return AnyView(Button("Active", [] {}).id("a")); }, {400, 200});
    EXPECT_EQ(w.frame("a").size(), alone.frame("a").size()) << "on one line, as when shown alone";
    Rect row = w.frame("row");
    // The row must be exactly as wide as its buttons and the gap, so the second button ends where
    // the row ends.
    EXPECT_DOUBLE_EQ(w.frame("b").maxX(), row.maxX());
}

// A spacer takes what the other children leave; it does not claim an equal share first.
TEST(Layout, SpacersTakeWhatTheOtherChildrenLeave) {
    TestWindow w(
        [] {
            return AnyView(VStack(
                HorizontalAlignment::leading, 0,
                {
                    HStack(VerticalAlignment::center, 8, {Text("Getting started").id("title"), Spacer().id("gap")})
                        .frame(160, std::nullopt)
                        .id("row"),
                    HStack(VerticalAlignment::center, 8,
                           {Text("Find a student").id("left"), Spacer(), Text("Ctrl+Shift+F").id("right")})
                        .frame(200, std::nullopt)
                        .id("keys"),
                    Text("Getting started").id("natural"),
                }));
        },
        {400, 200});
    // The same text laid out without a limit, for comparison. The title has to match it although
    // half of the row's 152 free points would be too little.
    Rect title = w.frame("title"), natural = w.frame("natural");
    EXPECT_EQ(title.size(), natural.size()) << "one line, though wider than half the row";
    // The row is 160 wide with one gap of 8, and the spacer gets just what the title leaves.
    EXPECT_DOUBLE_EQ(w.frame("gap").width, 160 - 8 - natural.width);
    EXPECT_DOUBLE_EQ(w.frame("left").height, natural.height);
    // The last text ends at the row's edge, so the texts and the spacer together fill the 200
    // without running over.
    EXPECT_DOUBLE_EQ(w.frame("right").maxX(), w.frame("keys").maxX());
}

// Measurements are kept per text, font, width and line limit: each variant is shaped once, and a
// kept answer is the one shaping it afresh gives.
TEST(Layout, TextMeasurementsAreKeptPerTextFontWidthAndLineLimit) {
    using ui::detail::MeasuredText;
    TestWindow shaper([] { return AnyView(Text("")); }, {10, 10});  // text is shaped by a running application
    const std::string words = "many words that cannot fit on one line";
    struct Variant {
        const char* name;
        std::string text;
        Font font;
        std::optional<double> width;
        std::optional<int> lineLimit;
    };
    // Same size as the body font and different in one flag, so that flag has to be part of what
    // tells measurements apart.
    Font mono = Font::body();
    mono.monospaced = true;
    // The first entry is the base, and the others change one thing about it: the text, the font,
    // the width or the line limit. A key that left one of these out would return a wrong answer
    // for some entry. Widths of 80 and 81 are near on purpose, so that they are not treated as
    // one.
    const std::vector<Variant> variants = {
        {"wrapped", words, Font::body(), 80, std::nullopt},
        {"cut to a line", words, Font::body(), 80, 1},
        {"cut to two", words, Font::body(), 80, 2},
        {"a little wider", words, Font::body(), 81, std::nullopt},
        {"no width", words, Font::body(), std::nullopt, std::nullopt},
        {"bold", words, Font::body().bold(), 80, std::nullopt},
        {"larger", words, Font::system(20), 80, std::nullopt},
        {"monospaced", words, mono, 80, std::nullopt},
        {"other text", "many words that cannot fit", Font::body(), 80, std::nullopt},
    };
    // Turns a measurement into something that can be compared: text and width per line, then an
    // entry with no text that carries the total height.
    auto lines = [](const MeasuredText& m) {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& l : m.lines) out.emplace_back(l.text, l.width);
        out.emplace_back("", m.size.height);
        return out;
    };
    // The store is shared and already holds what the window has measured, so it is emptied to make
    // the count start at zero.
    ui::forgetTextMeasurements();
    std::vector<MeasuredText> kept;
    for (const Variant& v : variants) {
        kept.push_back(ui::detail::measureText(v.text, v.font, v.width, v.lineLimit));
        // Measured a second time just for its effect on the count. After the third variant there
        // must be exactly 3 entries: more would mean the repeat was stored anew, fewer that two
        // variants share an entry.
        ui::detail::measureText(v.text, v.font, v.width, v.lineLimit);
        EXPECT_EQ(ui::detail::textMeasurementsKept(), kept.size()) << v.name << ": shaped once, kept apart";
    }
    ui::forgetTextMeasurements();
    EXPECT_EQ(ui::detail::textMeasurementsKept(), 0u);
    for (size_t i = 0; i < variants.size(); ++i) {
        const Variant& v = variants[i];
        // Emptied before each variant, so that the answer compared is really shaped again and not
        // the kept one read back.
        ui::forgetTextMeasurements();
        EXPECT_EQ(lines(kept[i]), lines(ui::detail::measureText(v.text, v.font, v.width, v.lineLimit))) << v.name;
    }
}

// A day of searches shows thousands of titles: the measurements stay within their bound, and a text
// the windows keep asking for survives the cache's turns with the same lines.
TEST(Layout, TextMeasurementsStayWithinTheirBoundAndKeepTheTextsInUse) {
    using ui::detail::textMeasurementBytesKept;
    using ui::detail::textMeasurementsKept;
    TestWindow shaper([] { return AnyView(Text("")); }, {10, 10});
    const std::string shown = "A title every window shows, wrapped over a few lines";
    // A narrow width gives several lines, so a damaged entry would show in more than one number.
    auto measureShown = [&] { return ui::detail::measureText(shown, Font::body(), 90, std::nullopt); };
    auto lines = [](const ui::detail::MeasuredText& m) {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& l : m.lines) out.emplace_back(l.text, l.width);
        out.emplace_back("", m.size.height);
        return out;
    };
    ui::forgetTextMeasurements();
    // The reference for every later comparison, shaped while the store was empty.
    const auto first = lines(measureShown());
    // Makes the titles long, so fewer of them are needed to reach the bound.
    const std::string padding(300, 'x');
    // next goes on counting from turn to turn, so no title comes twice and each one adds a new
    // entry.
    size_t next = 0, turns = 0;
    while (turns < 3) {
        // Other texts until the older generation goes, the shown one asked for now and then.
        size_t before = textMeasurementBytesKept();
        // Runs until the bytes kept become fewer, which is how a turn shows from outside. If
        // nothing were ever dropped, the growing total would break the assertion on the bound, so
        // the loop ends either way.
        for (;;) {
            // Asking now and then stands for a window that is still showing the text; this use is
            // what should carry it over when older texts are dropped.
            if (next % 500 == 0) measureShown();
            ui::detail::measureText("Book " + std::to_string(next++) + padding, Font::body(), std::nullopt,
                                    std::nullopt);
            // Twice the bound, because an older and a newer generation are held side by side, with
            // 4096 bytes of slack on top.
            ASSERT_LE(textMeasurementBytesKept(), 2 * ui::detail::textMeasurementBytesBound + 4096);
            if (textMeasurementBytesKept() < before) break;
            before = textMeasurementBytesKept();
        }
        ++turns;
        // Counted just before asking for the shown text. The same count afterwards means that it
        // was still kept, since shaping it again would add an entry.
        const size_t kept = textMeasurementsKept();
        EXPECT_EQ(lines(measureShown()), first) << "turn " << turns;
        EXPECT_EQ(textMeasurementsKept(), kept) << "turn " << turns << ": kept across the turn, not shaped again";
    }
    // More than twice as many titles were measured as are still kept, so the limit was met by
    // dropping texts and not by measuring too few.
    EXPECT_GT(next, 2 * textMeasurementsKept()) << "the older texts went";
}
