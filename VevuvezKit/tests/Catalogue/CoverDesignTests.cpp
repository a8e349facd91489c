/*
 * Checks a generated book cover: its base colour, its CSS gradient, and the proportions and type
 * sizes of its layout. The tests build a CoverDesign from a title and an author and compare what
 * it works out with fixed numbers, or one size with another where only their order matters. No
 * state passes between the tests.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Catalogue/CoverDesign.hpp"

using namespace vevuvez;

namespace {
// Compares with a tolerance because the channels are doubles, so the last bits of a computed
// colour may differ from the decimal literal.
void expectColour(CoverDesign::Colour c, double r, double g, double b) {
    EXPECT_NEAR(c.r, r, 1e-9);
    EXPECT_NEAR(c.g, g, 1e-9);
    EXPECT_NEAR(c.b, b, 1e-9);
}
}  // namespace

// Expected hues worked out separately from the published FNV-1a constants and HSV conversion.
TEST(CoverDesign, BaseColourFollowsTheHashOfTheLowerCasedTitleAndAuthor) {
    // These three hues share saturation 0.32 and value 0.96, so the largest channel is 0.96 and
    // the smallest 0.96 × 0.68 = 0.6528. Hue 215 lies 35/60 of the way from 180 to 240, which
    // makes green 0.96 × (1 − 0.32 × 35/60) = 0.7808.
    expectColour(CoverDesign("The Hobbit", "J. R. R. Tolkien").base, 0.6528, 0.7808, 0.96);  // hue 215
    expectColour(CoverDesign("ÉTÉ", "Zoë").base, 0.96, 0.6528, 0.76032);                     // hue 339
    expectColour(CoverDesign("", "").base, 0.6528, 0.96, 0.87808);                           // hue 164
    EXPECT_EQ(CoverDesign("THE HOBBIT", "j. r. r. tolkien").base, CoverDesign("The Hobbit", "J. R. R. Tolkien").base);
    // The separator keeps "ab"+"c" apart from "a"+"bc".
    EXPECT_NE(CoverDesign("ab", "c").base, CoverDesign("a", "bc").base);
}

TEST(CoverDesign, CSSBackgroundHasTheSevenShadedStops) {
    // The last two stops are the unshaded base: red is 0.6528 × 255 = 166.46, rounded to 166,
    // which is a6.
    EXPECT_EQ(CoverDesign("The Hobbit", "J. R. R. Tolkien").cssBackground(),
              "linear-gradient(90deg,#7b93b5 0%,#96b3dc 3%,#c5dbf8 5.5%,#859fc4 8.5%,#9bb9e4 13%,#a6c7f5 28%,"
              "#a6c7f5 100%)");
    // Up to 1 multiplies; above 1 moves towards white.
    CoverDesign::Colour c{0.5, 0.2, 1};
    expectColour(CoverDesign::shaded(c, 0.8), 0.4, 0.16, 0.8);
    // 1.35 goes 0.35 of the way to white: 0.5 + 0.35 × 0.5 = 0.675 and 0.2 + 0.35 × 0.8 = 0.48. A
    // channel already at 1 stays there.
    expectColour(CoverDesign::shaded(c, 1.35), 0.675, 0.48, 1);
}

TEST(CoverDesign, LayoutProportions) {
    // The cover is 0.68 of the height wide unless the box is narrower: 0.68 × 200 = 136 fits in
    // 140, but a box 30 wide holds it to 30.
    struct Case {
        double width, height, coverWidth;
    } cases[] = {{60, 60, 40.8}, {46, 66, 44.88}, {140, 200, 136}, {90, 130, 88.4}, {30, 200, 30}};
    for (const auto& c : cases) {
        auto l = CoverDesign("Matilda", "Roald Dahl").layout(c.width, c.height);
        EXPECT_NEAR(l.coverWidth, c.coverWidth, 1e-9) << c.width << "x" << c.height;
        EXPECT_NEAR(l.gutter, 0.13 * c.coverWidth, 1e-9);
        EXPECT_NEAR(l.textWidth, 0.8 * c.coverWidth, 1e-9);
        EXPECT_NEAR(l.authorHeight, 0.2 * c.height, 1e-9);
    }
    auto noAuthor = CoverDesign("Matilda", "").layout(140, 200);
    // Without an author the strip takes no height at all, instead of leaving a fifth of the cover
    // empty.
    EXPECT_EQ(noAuthor.authorHeight, 0);
    EXPECT_EQ(noAuthor.authorSize, 0);
    auto none = CoverDesign("Matilda", "Roald Dahl").layout(0, 0);
    EXPECT_EQ(none.coverWidth, 0);
}

TEST(CoverDesign, TextSizesShrinkForLongTextsAndStayAboveAFloor) {
    auto shortTitle = CoverDesign("Holes", "Louis Sachar").layout(140, 200);
    auto longTitle =
        CoverDesign("The Curious Incident of the Dog in the Night-Time and Other Stories of the Long Night",
                    "Mark Haddon")
            .layout(140, 200);
    EXPECT_GT(shortTitle.titleSize, longTitle.titleSize);
    EXPECT_GT(shortTitle.titleSize, shortTitle.authorSize);
    // A bigger box takes bigger type.
    EXPECT_GT(CoverDesign("Holes", "Louis Sachar").layout(280, 400).titleSize, shortTitle.titleSize);

    std::string endless;
    // 2,000 characters in a small box push both sizes down to the floor of 6.
    for (int i = 0; i < 400; ++i) endless += "Word ";
    auto huge = CoverDesign(endless, endless).layout(46, 66);
    EXPECT_EQ(huge.titleSize, 6);
    EXPECT_EQ(huge.authorSize, 6);
    // A title without spaces in a wide script still gets a size that fits.
    auto wide = CoverDesign("はらぺこあおむしのおはなし", "").layout(140, 200);
    EXPECT_GT(wide.titleSize, 6);
    EXPECT_LT(wide.titleSize, shortTitle.titleSize + 1);
}
