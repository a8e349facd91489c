/*
 * Checks icon lookup and drawing, the glyph button, its colour palette, the record toolbar and the
 * editor box. Symbol names go through one of two lookup tables to an optional glyph; views made
 * from the glyphs are put in a TestWindow, which reports their frames and view nodes and renders
 * them to a bitmap. The frames then tell the pixel checks where in the bitmap to look. Expected
 * colours come from the theme, resolved for the appearance the window was drawn in, so window and
 * expectation have to use the same one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Vevuvez/Shell/Icons.hpp"
#include "Vevuvez/Shell/RecordToolbar.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/TestKit.hpp"
#include "platform/ui/TestPixels.hpp"
#include "platform/ui/tests/Support/Found.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez::desktop;
using toolkit::Theme;
using ui::testing::TestWindow;

namespace {

// The count and order matter to the gallery test, which sets these 27 names in three columns of
// nine and draws indexes 0, 9 and 18 as selected. A 28th name would open a fourth column, and four
// columns need 884 points where that window has 680.
const char* const sidebarSymbols[] = {
    "barcode.viewfinder",
    "books.vertical",
    "person.2",
    "arrow.up.right.square",
    "bookmark",
    "sterlingsign.circle",
    "chart.bar",
    "bell",
    "tag",
    "gearshape",
    "arrow.left.arrow.right",
    "list.bullet.rectangle",
    "lock.shield",
    "arrow.triangle.2.circlepath",
    "graduationcap",
    "building.2",
    "square.and.arrow.down",
    "calendar.badge.clock",
    "person.badge.key",
    "envelope",
    "rectangle.stack",
    "checklist",
    "text.badge.plus",
    "star.circle",
    "printer",
    "speaker.wave.2",
    "externaldrive",
};
// These go through detailGlyph, the sidebar's names through symbolGlyph. A name may be in both
// lists, as "printer" is, but "trash" has to stay unknown to the sidebar's lookup.
const char* const toolbarSymbols[] = {"square.and.arrow.down", "trash", "printer", "star", "star.fill"};

// The pixel of `r` that differs most from `background`.
ui::Pixel strongest(const ui::Bitmap& b, ui::Rect r, ui::Pixel background) {
    ui::Pixel best = background;
    // Starting below zero lets the first pixel visited win even when it equals the background. An
    // empty rectangle visits none and gives the background back.
    int bestDistance = -1;
    // Both bounds are cut to whole pixels and the end is exclusive, so an area from 60.4 to 63.6
    // visits 60, 61 and 62. One narrower than a pixel may visit nothing.
    for (int y = int(r.y); y < int(r.maxY()); ++y)
        for (int x = int(r.x); x < int(r.maxX()); ++x) {
            ui::Pixel p = b.pixel(x, y);
            int d = std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b);
            // The strict comparison keeps the first of equally distant pixels, going row by row
            // from the top. Alpha takes no part in the distance.
            if (d > bestDistance) bestDistance = d, best = p;
        }
    return best;
}

// Lays a translucent colour on an opaque one, giving the colour a render should show. Black at
// alpha 0.07 on white gives 0 * 0.07 + 1 * 0.93 = 0.93 in each channel. The alpha of `under` is
// ignored and the result is opaque.
ui::RGBA over(ui::RGBA top, ui::RGBA under) {
    auto mix = [&](double t, double u) { return t * top.a + u * (1 - top.a); };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 1};
}

TEST(Icons, EverySymbolOfTheTablesHasADrawingAndUnknownNamesNone) {
    for (const char* name : sidebarSymbols) {
        SCOPED_TRACE(name);
        auto glyph = symbolGlyph(name);
        // The assertion has to end the test here, because the next line dereferences the optional.
        ASSERT_TRUE(glyph);
        EXPECT_TRUE(hasGlyphDrawing(*glyph));
        EXPECT_TRUE(sidebarGlyph(name, false));
    }
    for (const char* name : toolbarSymbols) {
        SCOPED_TRACE(name);
        auto glyph = detailGlyph(name);
        ASSERT_TRUE(glyph);
        EXPECT_TRUE(hasGlyphDrawing(*glyph));
    }
    // Two names may share one glyph, so a glyph can't be traced back to a single symbol name.
    EXPECT_EQ(symbolGlyph("arrow.up.right.square"), symbolGlyph("arrow.left.arrow.right"));
    EXPECT_FALSE(symbolGlyph("no.such.symbol"));
    EXPECT_FALSE(symbolGlyph("trash")) << "only the toolbar's table has it";
    EXPECT_FALSE(sidebarGlyph("no.such.symbol", true));
    // The reverse of the "trash" case: a sidebar name is unknown to the toolbar, so neither lookup
    // falls through to the other's table.
    EXPECT_FALSE(detailGlyph("gearshape"));
}

TEST(Icons, TheSidebarGlyphIsFramedAndColouredBySelection) {
    TestWindow w([] {
        return ui::AnyView(ui::HStack(ui::VerticalAlignment::top, 10,
                                      {
                                          sidebarGlyph("books.vertical", true)->background(Theme::accent()).id("on"),
                                          sidebarGlyph("books.vertical", false)->id("off"),
                                          GlyphView(0xE8F1, 15, Theme::text()).id("plain"),
                                      }));
    });
    ui::Rect on = w.frame("on"), off = w.frame("off");
    EXPECT_EQ(on.width, 20);
    EXPECT_EQ(on.height, 24) << "20 points and 4 of top padding";
    // A bare glyph of size 15 takes a frame of 19, a margin of 2 on each side. The diskette test
    // counts on the same margin when it places its areas.
    EXPECT_EQ(w.frame("plain").width, 19);
    EXPECT_EQ(w.frame("plain").height, 19);
    ASSERT_TRUE(w.inspect("off"));
    auto padding = w.inspect("off")->firstOfKind("padding");
    ASSERT_TRUE(padding);
    EXPECT_EQ(padding->insets.top, 4);

    ui::Bitmap b = w.render();
    ui::RGBA accent = Theme::accent().resolved(ui::Appearance::light);
    ui::RGBA window = ui::Color::windowBackground().resolved(ui::Appearance::light);
    // Cuts rather than rounds, so 0.5 becomes 127. One level doesn't matter here, as the result
    // only serves as the background that distances are measured from.
    auto pixelOf = [](ui::RGBA c) {
        return ui::Pixel{uint8_t(c.r * 255), uint8_t(c.g * 255), uint8_t(c.b * 255), 255};
    };
    // Skips the 4 points of top padding, which leaves the glyph's own 20 by 20 square.
    ui::Rect glyphArea{on.x, on.y + 4, 20, 20};
    // Thin strokes may blend with what lies behind them, hence the wide allowance of 70; flat
    // areas elsewhere in these tests are held to 12.
    EXPECT_TRUE(
        ui::near(strongest(b, glyphArea, pixelOf(accent)), Theme::onAccent().resolved(ui::Appearance::light), 70));
    ui::Rect offArea{off.x, off.y + 4, 20, 20};
    // This icon has no background of its own, so the window shows behind it and the secondary text
    // colour has to be blended with the window's before comparing.
    EXPECT_TRUE(ui::near(strongest(b, offArea, pixelOf(window)),
                         over(Theme::secondaryText().resolved(ui::Appearance::light), window), 70));
}

TEST(Icons, TheButtonKeepsItsFrameShowsHelpAndRunsItsAction) {
    int clicks = 0;
    TestWindow w([&] {
        return ui::AnyView(GlyphButton(0xE713, "Settings", "Open the settings", Theme::text(), [&] { ++clicks; })
                               .id("button")
                               .frame(200, 100));
    });
    // The id is set before the 200 by 100 frame, so "button" names the inner view. The larger
    // frame must not stretch it beyond 40 by 32.
    ui::Rect f = w.frame("button");
    EXPECT_EQ(f.width, 40);
    EXPECT_EQ(f.height, 32);
    EXPECT_EQ(w.tooltipAt(f.center()), "Open the settings");
    EXPECT_TRUE(w.click("button"));
    EXPECT_EQ(clicks, 1);
    auto views = w.accessibleViews();
    ASSERT_EQ(views.size(), 1u);
    // The accessible label is the help text, not the shorter "Settings" passed before it.
    EXPECT_EQ(views[0].info.label, "Open the settings");
    EXPECT_EQ(views[0].info.role, ui::Accessibility::Role::button);

    // Hovering lays the theme's hover fill behind the glyph.
    ui::Pixel corner = w.render().pixel(int(f.x + 1), int(f.y + 1));
    // The pixel one point inside the frame's corner was read before the pointer moved. The update
    // has to come between hovering and the second render for the new state to be drawn.
    w.hover(f.center());
    w.update();
    ui::Pixel hovered = w.render().pixel(int(f.x + 1), int(f.y + 1));
    // The window is light, so the fill darkens what is behind it: black at 0.07 would take a white
    // 255 to about 237. In a dark window a white fill would turn this comparison round.
    EXPECT_LT(hovered.r, corner.r);
}

TEST(Icons, ButtonColoursAreWorkedOutAgainOnlyWhenColourOrAppearanceChange) {
    GlyphButtonPalette palette;
    ui::RGBA blue{0.1, 0.2, 0.9, 1};
    auto light = palette.colours(blue, false);
    // Repeats the call with equal arguments; the count must stay at 1, showing that the stored
    // colours were used again.
    palette.colours(blue, false);
    EXPECT_EQ(palette.rebuilds, 1);
    // The key joins the dark flag and the four channels, so a change in any one of them gives a
    // different key and a new build.
    EXPECT_EQ(light.key, "false|0.1|0.2|0.9|1");
    EXPECT_EQ(light.hover, (ui::RGBA{0, 0, 0, 0.07}));
    EXPECT_EQ(light.pressed, (ui::RGBA{0, 0, 0, 0.12}));
    auto dark = palette.colours(blue, true);
    EXPECT_EQ(palette.rebuilds, 2) << "the same colour in the other appearance";
    EXPECT_EQ(dark.hover, (ui::RGBA{1, 1, 1, 0.10}));
    EXPECT_EQ(dark.pressed, (ui::RGBA{1, 1, 1, 0.16}));
    palette.colours({0.1, 0.2, 0.8, 1}, true);
    EXPECT_EQ(palette.rebuilds, 3);
    // `current` holds the palette of the latest call, and the colour asked for passes into the
    // foreground unchanged.
    EXPECT_EQ(palette.current.foreground, (ui::RGBA{0.1, 0.2, 0.8, 1}));
}

TEST(Icons, DetailIconFallsBackToItsTextAndDrawsActiveInTheAccent) {
    TestWindow w([] {
        return ui::AnyView(ui::HStack({
            DetailIcon("trash", "Delete", "Delete this book", false, [] {}).id("trash"),
            DetailIcon("bin.outline", "Delete", "Delete this book", false, [] {}).id("unknown"),
            DetailIcon("star.fill", "*", "Book of the week", true, [] {}).id("active"),
            DetailIcon("star.fill", "*", "Book of the week", false, [] {}).id("inactive"),
        }));
    });
    ASSERT_TRUE(w.inspect("unknown"));
    // "bin.outline" has no drawing in the toolbar's table, so the second argument is shown as text
    // instead. The frame checks below hold that fallback to the same 40 by 32 as a drawn icon.
    EXPECT_TRUE(w.inspect("unknown")->firstText("Delete"));
    ASSERT_TRUE(w.inspect("trash"));
    EXPECT_FALSE(w.inspect("trash")->firstText("Delete")) << "the bin is drawn";
    for (const char* id : {"trash", "unknown", "active"}) {
        EXPECT_EQ(w.frame(id).width, 40) << id;
        EXPECT_EQ(w.frame(id).height, 32) << id;
    }
    ui::Bitmap b = w.render();
    ui::Point a = w.frame("active").center(), i = w.frame("inactive").center();
    // A filled star is solid at its centre, so one pixel is enough and the allowance can be tight.
    // An outlined star would show the background there.
    EXPECT_TRUE(ui::near(b.pixel(int(a.x), int(a.y)), Theme::accent().resolved(ui::Appearance::light), 12));
    EXPECT_TRUE(ui::near(b.pixel(int(i.x), int(i.y)), Theme::text().resolved(ui::Appearance::light), 12));
}

// The save icon is a diskette, not the drive the backups show: its top right corner is cut, a
// shutter crosses its top edge and a label sits in its lower half, all drawn at 64 points.
TEST(Icons, TheSaveIconIsADisketteWithItsCutCornerShutterAndLabel) {
    const auto save = detailGlyph("square.and.arrow.down");
    ASSERT_TRUE(save);
    // An unknown name would also compare unequal; the first test, which requires "externaldrive"
    // to have a drawing, gives this line its meaning.
    EXPECT_NE(save, symbolGlyph("externaldrive"));
    TestWindow w([&] { return ui::AnyView(GlyphView(*save, 64, ui::Color::black()).id("save")); }, {100, 100});
    const ui::Rect f = w.frame("save");
    const ui::Bitmap shot = w.render();
    const ui::Pixel white = shot.pixel(1, 1);
    // In 16ths of the drawn square, two units in from the frame's own inset.
    const double unit = 64.0 / 16, x0 = f.x + 2, y0 = f.y + 2;
    // Takes an area in units and tells whether it holds ink. With a unit of 4 points, the area
    // {14.6, 0.6, 0.8, 0.8} starts 58.4 right of and 2.4 below the drawn square's corner and is
    // 3.2 points wide.
    auto inked = [&](double x, double y, double w, double h) {
        ui::Pixel p = strongest(shot, {x0 + x * unit, y0 + y * unit, w * unit, h * unit}, white);
        // Ink means darker than middle grey, a channel sum below 384. Since the strongest pixel is
        // judged, one dark pixel makes an area inked, and an area expected to be clear has to be
        // free of them throughout.
        return p.r + p.g + p.b < 3 * 128;
    };
    struct Part {
        const char* what;
        ui::Rect area;  // in units
        bool drawn;
    };
    const Part parts[] = {
        {"the top left corner", {1, 1, 1, 1}, true},   {"the cut top right corner", {14.6, 0.6, 0.8, 0.8}, false},
        {"the cut edge", {12.6, 2.6, 0.8, 0.8}, true}, {"the shutter's side", {4, 3, 1, 1}, true},
        {"the label's top", {7, 8.6, 2, 0.8}, true},   {"between shutter and label", {6, 6.6, 4, 1.6}, false},
    };
    for (const Part& p : parts) EXPECT_EQ(inked(p.area.x, p.area.y, p.area.width, p.area.height), p.drawn) << p.what;
}

TEST(RecordToolbar, TheBarLaysOutItsIconsOverTheHairline) {
    TestWindow w([] {
        return ui::AnyView(
            ui::VStack(ui::HorizontalAlignment::leading, 0,
                       {
                           DetailBar({DetailIcon("square.and.arrow.down", "Save", "Save", false, [] {}).id("save"),
                                      DetailIcon("trash", "Delete", "Delete", false, [] {}).id("delete")})
                               .id("bar"),
                           ui::Spacer(),
                       }));
    });
    ui::Rect bar = w.frame("bar"), save = w.frame("save"), del = w.frame("delete");
    // The bar gives its line and row these ids itself; the test names only the bar and its icons.
    ui::Rect line = w.frame("detailBar.line");
    EXPECT_EQ(save.x, bar.x + 24);
    EXPECT_EQ(del.x, save.maxX() + 4);
    EXPECT_EQ(save.y, bar.y) << "no inset at the top";
    // With icons 32 high, 4 points below them and a line of 1, the bar comes to 37 points.
    EXPECT_EQ(line.y, save.maxY() + 4);
    EXPECT_EQ(line.height, 1);
    EXPECT_EQ(line.width, bar.width);
    EXPECT_EQ(line.maxY(), bar.maxY());
    ASSERT_TRUE(w.inspect("detailBar.row"));
    auto row = w.inspect("detailBar.row")->firstOfKind("padding");
    ASSERT_TRUE(row);
    // In the order top, leading, bottom, trailing: the 0, 24 and 4 are the distances measured
    // above from the frames.
    EXPECT_EQ(row->insets, (ui::EdgeInsets{0, 24, 4, 140}));
    ASSERT_TRUE(w.inspect("detailBar.line"));
    // This reads the fill from the view node, before any blending, so the hairline colour is
    // compared as it is. The gallery test reads pixels and has to blend it with the window first.
    EXPECT_EQ(found(w.inspect("detailBar.line")->firstOfKind("shape")).fill,
              Theme::hairline().resolved(ui::Appearance::light));
}

TEST(RecordToolbar, TheEditorBoxKeepsItsHeightAndTypingUpdatesTheText) {
    ui::Observed<std::string> text{"short"};
    TestWindow w([&] { return ui::AnyView(EditorBox(text.binding(), 120).id("box").padding(10)); }, {480, 400});
    EXPECT_EQ(w.frame("box").height, 120);
    // The window is 480 wide and the padding takes 10 on each side, leaving 460.
    EXPECT_EQ(w.frame("box").width, 460) << "the width follows the offer";
    ASSERT_TRUE(w.inspect("box"));
    auto editor = w.inspect("box")->first([](const ui::testing::ViewNode& n) { return n.kind == "padding"; });
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->insets, ui::EdgeInsets::all(4));
    auto border = w.inspect("box")->first([](const ui::testing::ViewNode& n) { return n.stroke.has_value(); });
    ASSERT_TRUE(border);
    EXPECT_EQ(border->cornerRadius, 7);
    EXPECT_EQ(*border->stroke, (ui::RGBA{0.5, 0.5, 0.5, 0.45}));

    std::string longText;
    // Sixty lines in 120 points would leave 2 points a line, so the text can't fit and the box
    // would have to grow if its height followed the content.
    for (int i = 0; i < 60; ++i) longText += "A line of the report's details.\n";
    text = longText;
    w.update();
    EXPECT_EQ(w.frame("box").height, 120);

    // Emptied first so that the result is exactly what is typed, wherever the caret stood. The
    // typed text reaches `text` through the binding.
    text = "";
    w.update();
    ASSERT_TRUE(w.focus("box"));
    w.type("Torn page");
    w.update();
    EXPECT_EQ(text.get(), "Torn page");
}

TEST(IconGallery, SidebarIconsAndTheRecordToolbarInBothAppearances) {
    auto pixelOf = [](ui::RGBA c) {
        return ui::Pixel{uint8_t(std::lround(c.r * 255)), uint8_t(std::lround(c.g * 255)),
                         uint8_t(std::lround(c.b * 255)), 255};
    };
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const bool light = scheme == ui::ColorScheme::light;
        const std::string suffix = light ? "light" : "dark";
        SCOPED_TRACE(suffix);
        const ui::Appearance look = light ? ui::Appearance::light : ui::Appearance::dark;
        const ui::RGBA accent = Theme::accent().resolved(look);
        const ui::RGBA window = ui::Color::windowBackground().resolved(look);
        {
            TestWindow w(
                [] {
                    ui::Views rows;
                    // Starts a column at 0, 9 and 18. The `std::min` below stops a last column
                    // that is not full at the end of the array.
                    for (size_t start = 0; start < std::size(sidebarSymbols); start += 9) {
                        ui::Views column;
                        for (size_t i = start; i < std::min(start + 9, std::size(sidebarSymbols)); ++i) {
                            // The head of each column is the selected one; the checks below find
                            // the same rows with `i % 9 == 0`, so the two have to change together.
                            bool selected = i == start;
                            ui::AnyView icon =
                                sidebarGlyph(sidebarSymbols[i], selected)->id("icon" + std::to_string(i));
                            ui::AnyView row =
                                ui::HStack({icon, ui::AnyView(ui::Text(sidebarSymbols[i])
                                                                  .font(Theme::smallFont())
                                                                  .foregroundColor(selected ? Theme::onAccent()
                                                                                            : Theme::text()))})
                                    .padding(4)
                                    .frame({.width = 210, .alignment = ui::Alignment::leading()});
                            // The background goes on after the 210-point frame, so the accent
                            // fills the whole row and not just the icon and its name. The id comes
                            // last and names that full area.
                            column.push_back(
                                (selected ? row.background(Theme::accent()) : row).id("row" + std::to_string(i)));
                        }
                        rows.push_back(ui::VStack(ui::HorizontalAlignment::leading, 2, column));
                    }
                    return ui::AnyView(ui::HStack(ui::VerticalAlignment::top, 8, rows).padding(10));
                },
                {680, 320}, scheme);
            w.writePNG("icons-sidebar-" + suffix);
            const ui::Bitmap drawn = w.render();
            // Three columns of nine, each headed by a selected row on the accent with its glyph in
            // the colour that reads on it; the others on the window with a secondary-text glyph.
            for (size_t i = 0; i < std::size(sidebarSymbols); ++i) {
                SCOPED_TRACE(sidebarSymbols[i]);
                const std::string id = std::to_string(i);
                ASSERT_TRUE(w.find("icon" + id));
                ASSERT_TRUE(w.find("row" + id));
                const ui::Rect row = w.frame("row" + id), icon = w.frame("icon" + id);
                // Row 20 is in column 2, so it starts 2 * 218 = 436 points right of row 0: the
                // width of two columns and the gaps after them.
                EXPECT_EQ(row.x, w.frame("row0").x + double(i / 9) * (210 + 8)) << "column " << i / 9;
                // Measured from the head of the row's own column: row 20 counts from row 18 and
                // lies two row heights and two gaps of 2 below it.
                EXPECT_EQ(row.y, w.frame("row" + std::to_string(i - i % 9)).y + double(i % 9) * (row.height + 2));
                EXPECT_LE(row.maxY(), 320) << "the whole column is in the picture";
                EXPECT_LT(icon.maxX(), w.findText(sidebarSymbols[i])->frame.x) << "the glyph before its name";
                const ui::Rect glyph{icon.x, icon.y + 4, 20, 20};
                if (i % 9 == 0) {
                    // The flat background covers more of the row than the glyph and the name do,
                    // so the commonest colour is the background's.
                    EXPECT_TRUE(ui::near(ui::testing::dominantColour(drawn, row), accent, 12));
                    EXPECT_TRUE(
                        ui::near(strongest(drawn, glyph, pixelOf(accent)), Theme::onAccent().resolved(look), 70));
                } else {
                    EXPECT_TRUE(ui::near(ui::testing::dominantColour(drawn, row), window, 12));
                    EXPECT_TRUE(ui::near(strongest(drawn, glyph, pixelOf(window)),
                                         over(Theme::secondaryText().resolved(look), window), 70));
                }
            }
        }
        {
            // Declared before the window because the view is built from a binding to it, so it has
            // to outlive the window.
            ui::Observed<std::string> details{"The spine is split and pages 12 to 14 are loose."};
            TestWindow w(
                [&] {
                    return ui::AnyView(ui::VStack(
                        ui::HorizontalAlignment::leading, 12,
                        {
                            DetailBar(
                                {DetailIcon("square.and.arrow.down", "Save", "Save", false, [] {}).id("save"),
                                 DetailIcon("trash", "Delete", "Delete", false, [] {}).id("delete"),
                                 DetailIcon("printer", "Print", "Print a label", false, [] {}).id("print"),
                                 DetailIcon("star.fill", "*", "Book of the week", true, [] {}).id("active"),
                                 DetailIcon("star", "*", "Make it the book of the week", false, [] {}).id("inactive"),
                                 DetailIcon("no.such.symbol", "Other", "Fallback text", false, [] {}).id("fallback")}),
                            EditorBox(details.binding(), 120).padding(ui::Edges::horizontal, 24).id("box"),
                            ui::Spacer(),
                        }));
                },
                {640, 240}, scheme);
            w.writePNG("detail-bar-" + suffix);
            const ui::Bitmap drawn = w.render();
            // Six icons in a row over the hairline: drawn glyphs in the text colour, the active
            // star in the accent, the unknown symbol as its text; the editor box below the line.
            double left = 0;
            for (const char* id : {"save", "delete", "print", "active", "inactive", "fallback"}) {
                SCOPED_TRACE(id);
                ASSERT_TRUE(w.find(id));
                const ui::Rect icon = w.frame(id);
                EXPECT_GT(icon.x, left) << "left to right";
                left = icon.x;
                EXPECT_LT(icon.maxY(), w.frame("detailBar.line").y);
                // The comparison goes through `std::string` to compare characters; comparing the
                // `const char*` values would compare addresses. The fallback's letters are held to
                // the same ink as the drawn glyphs.
                const ui::RGBA ink = std::string(id) == "active" ? accent : Theme::text().resolved(look);
                EXPECT_TRUE(ui::near(strongest(drawn, icon, pixelOf(window)), ink, 70));
            }
            ASSERT_TRUE(w.inspect("fallback"));
            EXPECT_TRUE(w.inspect("fallback")->firstText("Other"));
            ASSERT_TRUE(w.inspect("save"));
            EXPECT_FALSE(w.inspect("save")->firstText("Save")) << "the symbol is drawn";
            // The hairline is blended with the window here since pixels are compared, with a wider
            // allowance than the 12 used for the rows' flat backgrounds.
            EXPECT_TRUE(ui::near(ui::testing::dominantColour(drawn, w.frame("detailBar.line")),
                                 over(Theme::hairline().resolved(look), window), 40));
            ASSERT_TRUE(w.find("box"));
            EXPECT_GT(w.frame("box").y, w.frame("detailBar.line").maxY());
            // The id includes the horizontal padding of 24, which widens the named area but leaves
            // its height at the editor's 120.
            EXPECT_EQ(w.frame("box").height, 120);
            // The text may turn up as a text node or as the field's value; either one counts.
            EXPECT_TRUE(w.findText(details.get()) || w.fieldText("box") == details.get()) << "the details are shown";
        }
    }
}

}  // namespace
