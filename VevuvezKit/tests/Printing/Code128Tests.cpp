/*
 * Pins the Code 128 encoder at its three levels: symbol values, bar and space widths, and the SVG
 * drawn from them. Symbols begin with a start code and end with a check symbol and the stop,
 * widths expand those symbols, and the drawing turns every other width into a rectangle. Text that
 * cannot be encoded throws at the first two levels but gives an empty optional from the drawing.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "VevuvezKit/Printing/Code128.hpp"

using namespace vevuvez;

TEST(Code128, ChoosesCodeSetsAndCheckSymbol) {
    struct Case {
        const char* text;
        std::vector<int> symbols;
    };
    // 104 starts in set B and 105 in set C, 99 and 100 switch to C and B, and 106 stops. The check
    // is the start plus each value times its position, modulo 103: for 1234, 105 + 12 + 2*34 =
    // 185, leaving 82. Set C pays off for four digits at the end of a text, as in ABC1234, but
    // needs six in the middle: AB1234CD stays in B while AB123456CD switches.
    const Case cases[] = {
        {"1234", {105, 12, 34, 82, 106}},
        {"12", {104, 17, 18, 54, 106}},
        {"123", {104, 17, 18, 19, 8, 106}},
        {"12345", {104, 17, 99, 23, 45, 53, 106}},
        {"X", {104, 56, 57, 106}},
        {"ABC1234", {104, 33, 34, 35, 99, 12, 34, 43, 106}},
        {"ABC1234D", {104, 33, 34, 35, 17, 18, 19, 20, 36, 83, 106}},
        {"A1234567B", {104, 33, 99, 12, 34, 56, 100, 23, 34, 69, 106}},
        {"AB12345", {104, 33, 34, 99, 12, 34, 100, 21, 25, 106}},
        {"AB1234", {104, 33, 34, 99, 12, 34, 102, 106}},
        {"AB1234CD", {104, 33, 34, 17, 18, 19, 20, 35, 36, 46, 106}},
        {"AB123456CD", {104, 33, 34, 99, 12, 34, 56, 100, 35, 36, 94, 106}},
        {"0012345678", {105, 0, 12, 34, 56, 78, 21, 106}},
    };
    for (const auto& c : cases) EXPECT_EQ(Code128::symbols(c.text), c.symbols) << c.text;
}

TEST(Code128, ModulesAreSixWidthsASymbolAndSevenForTheStop) {
    auto widths = Code128::modules("1234");
    // Start, 12, 34 and check take six widths each and the stop seven, making 31. In modules that
    // is 4*11 + 13 = 57.
    EXPECT_EQ(widths.size(), 4u * 6 + 7);
    EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), 57);

    // Every printable character: each symbol is 11 modules, bars even and spaces odd, as the
    // standard's table is built; a mistyped pattern breaks one of the three.
    for (char c = 32; c <= 126; ++c) {
        auto w = Code128::modules(std::string(1, c));
        // Start, character and check precede the stop. The size is asserted first because the loop
        // below indexes into the vector.
        ASSERT_EQ(w.size(), 3u * 6 + 7) << c;
        for (size_t s = 0; s < 3; ++s) {
            // Widths alternate beginning with a bar, so even offsets are bars and odd ones spaces.
            int bars = w[6 * s] + w[6 * s + 2] + w[6 * s + 4];
            int spaces = w[6 * s + 1] + w[6 * s + 3] + w[6 * s + 5];
            EXPECT_EQ(bars + spaces, 11) << c << " symbol " << s;
            EXPECT_EQ(bars % 2, 0) << c << " symbol " << s;
        }
        EXPECT_EQ(std::accumulate(w.begin() + 18, w.end(), 0), 13) << c;
    }
}

TEST(Code128, DrawsBarsAsRectanglesInTheQuietZone) {
    // A quiet zone of 10 on both sides makes the width 57 + 20 = 77. The start symbol opens with
    // widths 2, 1, 1, 2, 3, 2, which puts its bars at x = 10, 13 and 16 and the next symbol's
    // first at 21. The 31 widths give 16 bars.
    EXPECT_EQ(Code128::svg("1234", 10),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 77 1\" preserveAspectRatio=\"none\" "
              "shape-rendering=\"crispEdges\">"
              "<rect x=\"10\" y=\"0\" width=\"2\" height=\"1\"/><rect x=\"13\" y=\"0\" width=\"1\" height=\"1\"/>"
              "<rect x=\"16\" y=\"0\" width=\"3\" height=\"1\"/><rect x=\"21\" y=\"0\" width=\"1\" height=\"1\"/>"
              "<rect x=\"23\" y=\"0\" width=\"2\" height=\"1\"/><rect x=\"27\" y=\"0\" width=\"3\" height=\"1\"/>"
              "<rect x=\"32\" y=\"0\" width=\"1\" height=\"1\"/><rect x=\"36\" y=\"0\" width=\"1\" height=\"1\"/>"
              "<rect x=\"38\" y=\"0\" width=\"2\" height=\"1\"/><rect x=\"43\" y=\"0\" width=\"1\" height=\"1\"/>"
              "<rect x=\"46\" y=\"0\" width=\"1\" height=\"1\"/><rect x=\"49\" y=\"0\" width=\"4\" height=\"1\"/>"
              "<rect x=\"54\" y=\"0\" width=\"2\" height=\"1\"/><rect x=\"59\" y=\"0\" width=\"3\" height=\"1\"/>"
              "<rect x=\"63\" y=\"0\" width=\"1\" height=\"1\"/><rect x=\"65\" y=\"0\" width=\"2\" height=\"1\"/>"
              "</svg>");
    auto bare = Code128::svg("1234", 0);
    ASSERT_TRUE(bare);
    EXPECT_NE(bare->find("viewBox=\"0 0 57 1\""), std::string::npos);
    EXPECT_NE(bare->find("<rect x=\"0\" y=\"0\" width=\"2\""), std::string::npos);
}

TEST(Code128, RefusesEmptyControlAndNonASCIIText) {
    for (const char* text : {"", "\t", "12\n34", "caf\xc3\xa9", "\x7f", "A\x1f"}) {
        EXPECT_THROW(Code128::symbols(text), Code128::EncodeError) << text;
        EXPECT_THROW(Code128::modules(text), Code128::EncodeError) << text;
        EXPECT_FALSE(Code128::svg(text, 10)) << text;
    }
    // Space and tilde are the two ends of the accepted range, 32 to 126.
    EXPECT_NO_THROW(Code128::symbols(" ~"));
}
