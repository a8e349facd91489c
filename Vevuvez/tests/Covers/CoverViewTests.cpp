// The cover views through the layer's test window on Qt's offscreen platform, with pictures made
// by Qt (PNG) and by cwebp (WebP), both named ".jpg" as the cache names every cover.

#include <gtest/gtest.h>

#include "Vevuvez/Covers/CoverViews.hpp"
#include "VevuvezKit/Catalogue/CoverDesign.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "platform/Process/Process.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/Observation.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using ui::testing::ViewNode;

namespace {

// Draws the cover views in a test window, then reads either the view tree or the rendered pixels.
// The helpers find a view by its C++ type name and make one-colour picture files, while the tests
// cover the choice between picture, drawn cover and grey block, the layout of a drawn cover, the
// breaking of its title, and the loading of files. A window builds its tree from a closure, so
// each test calls update before it inspects anything, and again after changing an observed value.
// The last test writes pictures of the looks side by side in both colour schemes.
bool isComponent(const ViewNode& n, const std::string& type) {
    return n.kind == "component" && n.type == "vevuvez::desktop::" + type;
}

// Gives the first match in the tree, or nothing when no view of that type was built, which is how
// the tests show that a kind of cover was not chosen.
std::optional<ViewNode> component(const TestWindow& w, const std::string& type) {
    return w.tree().first([&](const ViewNode& n) { return isComponent(n, type); });
}

std::vector<ViewNode> texts(const ViewNode& root) {
    return root.all([](const ViewNode& n) { return n.kind == "text"; });
}

// A picture of one colour, w × h, as PNG (Qt) or WebP (cwebp), named ".jpg".
std::filesystem::path picture(const vvtest::TempFolder& folder, const std::string& name, ui::Pixel colour, bool webp,
                              int w = 40, int h = 60) {
    ui::Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, colour);
    auto png = folder.path / (name + ".png");
    EXPECT_TRUE(b.writePNG(png));
    auto jpg = folder.path / (name + ".jpg");
    if (!webp) {
        // Only the name changes: the bytes are still PNG, so a reader that trusted the ".jpg"
        // ending would fail on them.
        std::filesystem::rename(png, jpg);
        return jpg;
    }
    // Lossless coding keeps the colour exact for the later pixel comparison. The PNG stays in the
    // folder as the source, and the test needs cwebp installed at this path.
    auto made = platform::runProcess(
        {.program = "/usr/bin/cwebp", .arguments = {"-quiet", "-lossless", png.string(), "-o", jpg.string()}});
    EXPECT_EQ(made.exitStatus, 0) << made.errorOutput;
    return jpg;
}

}  // namespace

TEST(CoverView, ChoosesThePictureTheDrawnCoverOrTheGreyBlock) {
    vvtest::TempFolder folder;
    auto file = picture(folder, "7", {200, 30, 30, 255}, false);
    struct Case {
        std::optional<std::filesystem::path> url;
        double width;
        std::string title;
        std::string shows;
    };
    // The file wins whenever there is one. Without it the width decides, with 50 as the border:
    // 49.9 gives the flat cover and 50 the generated one. An empty title gives the grey block even
    // at 52, although an author is passed in every case.
    const std::vector<Case> cases = {
        {file, 52, "", "FileImage"},
        {std::nullopt, 49.9, "Holes", "FlatCover"},
        {std::nullopt, 50, "Holes", "GeneratedCover"},
        {std::nullopt, 52, "", "grey"},
    };
    for (const auto& c : cases) {
        TestWindow w([&] { return ui::AnyView(CoverView(c.url, c.width, 74, c.title, "Louis Sachar")); }, {120, 120});
        w.update();
        // Every type is checked in each case, so the expected view must be there and the other two
        // must not. For "grey" all three must be missing.
        for (const char* type : {"FileImage", "FlatCover", "GeneratedCover"})
            EXPECT_EQ(component(w, type).has_value(), c.shows == type) << c.shows << " at " << c.width << ": " << type;
        if (c.shows == "grey") {
            // The grey block is a plain shape and not a component, so it is looked up by node
            // kind.
            auto block = w.tree().first([](const ViewNode& n) { return n.kind == "shape"; });
            ASSERT_TRUE(block);
            EXPECT_EQ(block->shape, ui::ShapeKind::roundedRectangle);
            EXPECT_EQ(block->cornerRadius, 3);
            ASSERT_TRUE(block->fill);
            EXPECT_NEAR(block->fill->r, 0.5, 1e-9);
            EXPECT_NEAR(block->fill->a, 0.18, 1e-9);
            EXPECT_EQ(block->frame.width, 52);
            EXPECT_EQ(block->frame.height, 74);
        }
    }
}

TEST(GeneratedCover, ASmallCoverIsTheGradientAloneWithItsOwnCorners) {
    TestWindow w([] { return ui::AnyView(GeneratedCover("Holes", "Louis Sachar", 60, 60)); }, {100, 100});
    w.update();
    auto cover = component(w, "GeneratedCover");
    ASSERT_TRUE(cover);
    auto gradient = cover->first([](const ViewNode& n) { return n.kind == "shape" && !n.gradient.empty(); });
    ASSERT_TRUE(gradient);
    // The cover keeps its own proportion inside the square it is given: 60 high makes it 60 × 0.68
    // = 40.8 wide, not 60.
    EXPECT_NEAR(gradient->frame.width, 40.8, 1e-9);
    EXPECT_EQ(gradient->frame.height, 60);
    EXPECT_EQ(gradient->gradient.size(), vevuvez::CoverDesign::spineStops.size());
    // At this size neither title nor author is drawn, though both were passed.
    EXPECT_TRUE(texts(*cover).empty());
    auto clip = cover->first([](const ViewNode& n) { return n.kind == "clip"; });
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->cornerRadius, 2);
}

TEST(GeneratedCover, TheTitleSitsAtTheTopAndWithoutAnAuthorTheBottomIsEmpty) {
    for (std::string author : {"Louis Sachar", ""}) {
        TestWindow w([&] { return ui::AnyView(GeneratedCover("Holes", author, 150, 214)); }, {200, 240});
        w.update();
        auto cover = component(w, "GeneratedCover");
        ASSERT_TRUE(cover);
        auto shown = texts(*cover);
        // With an author there are two texts, title first; with an empty author the title stands
        // alone and no empty text is left at the bottom. This must be an ASSERT, as the lines
        // below index into the list.
        ASSERT_EQ(shown.size(), author.empty() ? 1u : 2u) << author;
        EXPECT_EQ(shown[0].text, "Holes");
        EXPECT_EQ(shown[0].font.weight, ui::Font::Weight::bold);
        // The expected font size comes from the same layout calculation for the same 150 × 214, so
        // a change to the design's sizes does not need a new number here.
        auto layout = vevuvez::CoverDesign("Holes", author).layout(150, 214);
        EXPECT_EQ(shown[0].font.size, layout.titleSize);
        // Just under the top padding of a tenth of the height.
        EXPECT_LT(shown[0].frame.y - cover->frame.y, 214 * 0.1 + layout.titleSize * 3);
        if (!author.empty()) {
            EXPECT_EQ(shown[1].text, author);
            EXPECT_GT(shown[1].frame.y, cover->frame.y + 214 / 2.0);
        }
        // The spine: darker at its leading edge than the plain colour further in.
        auto gradient = cover->first([](const ViewNode& n) { return !n.gradient.empty(); });
        ASSERT_TRUE(gradient);
        // Red and green added together serve as the measure of brightness; the first stop must
        // come out lower than the last.
        EXPECT_LT(gradient->gradient.front().second.r + gradient->gradient.front().second.g,
                  gradient->gradient.back().second.r + gradient->gradient.back().second.g);
    }
}

// The title's lines as the cover draws them: broken at spaces, and a word split (with a hyphen)
// only when it alone is wider than the line.
TEST(GeneratedCover, TitlesBreakAtSpacesAndOnlyAWordWiderThanTheLineIsHyphenated) {
    struct Case {
        std::string title;
        double width, height;
    };
    const std::string longWord = "Supercalifragilisticexpialidocious";
    // The same title is tried at three widths because the font size and the line width both change
    // with the cover. The long word is there to force a split, and the " Cat" after it shows that
    // the title goes on normally afterwards.
    const Case cases[] = {
        {"The Lighthouse Cat", 90, 130}, {"The Lighthouse Cat", 150, 214}, {"The Lighthouse Cat", 110, 157},
        {"A Lighthouse", 90, 130},       {longWord + " Cat", 90, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " at " + std::to_string(int(c.width)));
        TestWindow w([&] { return ui::AnyView(GeneratedCover(c.title, "", c.width, c.height)); }, {200, 240});
        w.update();
        auto cover = component(w, "GeneratedCover");
        ASSERT_TRUE(cover);
        auto shown = texts(*cover);
        ASSERT_EQ(shown.size(), 1u);
        const ViewNode& title = shown[0];
        // The checks below run over the lines, so with none of them most would pass without having
        // looked at anything.
        ASSERT_FALSE(title.lines.empty());
        std::string rejoined;
        for (size_t i = 0; i < title.lines.size(); ++i) {
            std::string line = title.lines[i];
            // The hundredth allows for rounding in the measured width.
            EXPECT_LE(ui::textWidth(line, title.font), title.frame.width + 0.01) << line;
            // A hyphen at the end of a line is taken as a split mark. That holds because none of
            // the titles contains a hyphen; one that did would need another test for it.
            const bool hyphenated = line.ends_with("-");
            if (hyphenated) {
                line.pop_back();
                // Only a word wider than the whole line is split.
                bool tooWide = false;
                size_t at = 0;
                while (at < c.title.size()) {
                    // The last word has no space after it, so find gives npos and min turns that
                    // into the title's length. The next start is then past the end and the loop
                    // stops.
                    size_t end = std::min(c.title.find(' ', at), c.title.size());
                    const std::string word = c.title.substr(at, end - at);
                    // The line without its hyphen must lie inside one word that is too wide. A
                    // line holding a whole word and then a piece of the next matches nothing,
                    // since no word contains a space.
                    if (word.find(line) != std::string::npos && ui::textWidth(word, title.font) > title.frame.width)
                        tooWide = true;
                    at = end + 1;
                }
                EXPECT_TRUE(tooWide) << "split though its word fitted: " << title.lines[i];
            }
            rejoined += line;
            // A break at a space swallowed that space, so it is put back; a break inside a word
            // did not. "The", "Lighthouse", "Cat" gives "The Lighthouse Cat", while a split word's
            // pieces join directly.
            if (!hyphenated && i + 1 < title.lines.size()) rejoined += " ";
        }
        EXPECT_EQ(rejoined, c.title) << "the words, each whole or hyphenated, in order";
        // A word that fits is never split across lines.
        for (const std::string& word : {std::string("The"), std::string("Lighthouse"), std::string("Cat")}) {
            // Words that are not in this title, such as "The" in "A Lighthouse", are passed over,
            // and so are words too wide to fit, which may be split.
            if (c.title.find(word) == std::string::npos || ui::textWidth(word, title.font) > title.frame.width)
                continue;
            bool whole = false;
            // The spaces added round both line and word make the search match whole words only,
            // including those at either end of the line.
            for (const std::string& line : title.lines)
                whole = whole || (" " + line + " ").find(" " + word + " ") != std::string::npos;
            EXPECT_TRUE(whole) << word << " is not whole on any line";
        }
    }
}

TEST(FileImage, PNGAndWebPNamedJPGShow) {
    vvtest::TempFolder folder;
    const ui::Pixel red{210, 20, 20, 255}, blue{20, 40, 220, 255};
    for (auto [file, colour] :
         {std::pair{picture(folder, "1", red, false), red}, std::pair{picture(folder, "2", blue, true), blue}}) {
        TestWindow w([file = file] { return ui::AnyView(FileImage(file, 40, 60)); }, {40, 60});
        w.update();
        // Rendering goes past the view tree to the pixels, so a file that was found but could not
        // be decoded shows up as a wrong colour.
        ui::Bitmap drawn = w.render();
        ASSERT_FALSE(drawn.isEmpty());
        // The middle pixel is well away from the edges, where smoothing could mix in the
        // background.
        ui::Pixel middle = drawn.pixel(drawn.width() / 2, drawn.height() / 2);
        EXPECT_TRUE(ui::near(middle, ui::RGBA{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, 1}, 6))
            << file << ": " << int(middle.r) << "," << int(middle.g) << "," << int(middle.b);
    }
}

TEST(NativeFileImage, TheFileIsReadAgainOnlyWhenTheKeyChanges) {
    vvtest::TempFolder folder;
    auto file = picture(folder, "3", {10, 200, 10, 255}, false);
    // The closure reads both values, so a change to either one builds the view again. Only side
    // has a part in the key.
    ui::Observed<double> side{100};
    ui::Observed<int> unrelated{0};
    TestWindow w(
        [&] {
            (void)unrelated.get();
            return ui::AnyView(NativeFileImage(file, side.get() * 0.7, side.get(), false));
        },
        {200, 200});
    w.update();
    // The count runs on across the whole process, so the test compares it with this starting value
    // and not with a fixed number.
    const int first = NativeFileImage::loadCount();
    unrelated = 1;
    w.update();
    // The key drops the fraction: 100.6 still gives "100", where rounding would give "101" and a
    // second load.
    side = 100.6;  // the same whole larger side
    w.update();
    EXPECT_EQ(NativeFileImage::loadCount(), first);
    side = 101;
    w.update();
    EXPECT_EQ(NativeFileImage::loadCount(), first + 1);
    // The key is the absolute path, a bar and the larger side as a whole number. Of 70.7 and 101
    // the height is larger, so it ends in "|101".
    EXPECT_EQ(NativeFileImage::key(file, 70.7, 101), std::filesystem::absolute(file).string() + "|101");
}

TEST(CoverLooks, GeneratedFlatGreyAndPictureAtListFormAndCardSizes) {
    vvtest::TempFolder folder;
    auto file = picture(folder, "9", {230, 160, 40, 255}, true, 150, 214);
    struct Size {
        std::string name;
        double width, height;
    };
    // The card is 24 wide, below the border of 50, so its first two covers are both flat; at 52
    // and 150 the first is the generated cover beside the flat one.
    const std::vector<Size> sizes = {{"card", 24, 34}, {"list", 52, 74}, {"form", 150, 214}};
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow w(
            [&] {
                ui::Views rows;
                for (const auto& s : sizes)
                    rows.push_back(ui::HStack(
                        ui::VerticalAlignment::top, 12,
                        {CoverView(std::nullopt, s.width, s.height, "The Secret Garden", "Frances Hodgson Burnett"),
                         FlatCover("The Secret Garden", "Frances Hodgson Burnett", s.width, s.height),
                         CoverView(std::nullopt, s.width, s.height, "", ""),
                         CoverView(file, s.width, s.height, "", "")}));
                return ui::AnyView(ui::VStack(ui::HorizontalAlignment::leading, 12, rows).padding(12));
            },
            {680, 380}, scheme);
        w.update();
        // The look itself is left to a person's eye; the test proves only that a picture was
        // written for each scheme.
        auto written = w.writePNG(std::string("covers-") + (scheme == ui::ColorScheme::light ? "light" : "dark"));
        EXPECT_TRUE(std::filesystem::exists(written));
    }
}
