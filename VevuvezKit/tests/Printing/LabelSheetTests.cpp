/*
 * Holds ten preset sheets to a table of expected counts and shapes, then checks label positions on
 * the first book sheet. The table picks sheets by index, so it relies on the order of both preset
 * lists. Offsets run to a label's left and top edges, so adding the label's size gives the far
 * edge that must stay on the page.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Printing/LabelSheet.hpp"

using namespace vevuvez;

TEST(LabelSheet, PresetsHoldTheirCountsAndShapes) {
    struct Case {
        const LabelSheet& sheet;
        int64_t perPage;
        bool narrow;
        bool isShort;
    };
    const auto& books = LabelSheet::bookSheets();
    const auto& cards = LabelSheet::cardSheets();
    // ASSERT ends the test here, before a shorter list could be indexed past its end.
    ASSERT_EQ(books.size(), 5u);
    ASSERT_EQ(cards.size(), 5u);
    const Case cases[] = {
        {books[0], 21, true, true},   {books[1], 65, true, true},  {books[2], 14, false, true},
        {books[3], 30, true, true},   {books[4], 1, true, true},   {cards[0], 1, false, false},
        {cards[1], 10, false, false}, {cards[2], 8, false, false}, {cards[3], 18, true, true},
        {cards[4], 15, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.sheet.perPage(), c.perPage) << c.sheet.nameKey;
        EXPECT_EQ(c.sheet.isNarrow(), c.narrow) << c.sheet.nameKey;
        EXPECT_EQ(c.sheet.isShort(), c.isShort) << c.sheet.nameKey;
        EXPECT_EQ(c.sheet.gapY, 0) << c.sheet.nameKey;
        // Every label lies on the page.
        EXPECT_LE(c.sheet.left(c.sheet.columns - 1) + c.sheet.labelWidth, c.sheet.pageWidth + 1e-9) << c.sheet.nameKey;
        EXPECT_LE(c.sheet.top(c.sheet.rows - 1) + c.sheet.labelHeight, c.sheet.pageHeight + 1e-9) << c.sheet.nameKey;
    }
    EXPECT_EQ(books[3].labelWidth, 66.675);
    EXPECT_EQ(books[0].nameKey, "A4 sheet, 21 labels (63.5 \u00d7 38.1 mm, Avery L7160)");
    EXPECT_EQ(books[0].title(), books[0].nameKey);
}

TEST(LabelSheet, PlacesLabelsRowByRow) {
    const auto& sheet = LabelSheet::bookSheets()[0];
    EXPECT_DOUBLE_EQ(sheet.left(0), 7.2);
    EXPECT_DOUBLE_EQ(sheet.top(0), 15.15);
    // Columns are 66.04 apart: 7.2 + 2 × 66.04 = 139.28. Rows touch, so row 6 starts at 15.15 + 6
    // × 38.1 = 243.75.
    EXPECT_NEAR(sheet.left(2), 139.28, 1e-9);
    EXPECT_NEAR(sheet.top(6), 243.75, 1e-9);
    EXPECT_NEAR(sheet.top(1), 53.25, 1e-9);
}
