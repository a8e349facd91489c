/*
 * Holds the fixed tables of sheets that labels and cards can be printed on. Each table is built on
 * its first call and then shared by reference, so callers must not expect a copy of their own.
 */
#include "VevuvezKit/Printing/LabelSheet.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

std::string LabelSheet::title() const { return tr(nameKey); }

const std::vector<LabelSheet>& LabelSheet::bookSheets() {
    // Values follow the field order: page size, columns and rows, label size, left and top
    // margins, gaps. Across the first sheet, 7.2 + 3 × 63.5 + 2 × 2.54 + 7.2 makes 209.98 of 210
    // mm.
    static const std::vector<LabelSheet> sheets{
        {"A4 sheet, 21 labels (63.5 \u00d7 38.1 mm, Avery L7160)", 210, 297, 3, 7, 63.5, 38.1, 7.2, 15.15, 2.54, 0},
        {"A4 sheet, 65 small labels (38.1 \u00d7 21.2 mm, Avery L7651)", 210, 297, 5, 13, 38.1, 21.2, 4.7, 10.7, 2.5,
         0},
        {"A4 sheet, 14 labels (99.1 \u00d7 38.1 mm, Avery L7163)", 210, 297, 2, 7, 99.1, 38.1, 4.65, 15.15, 2.5, 0},
        {"Letter sheet, 30 labels (66.7 \u00d7 25.4 mm, Avery 5160)", 215.9, 279.4, 3, 10, 66.675, 25.4, 4.76, 12.7,
         3.175, 0},
        {"Label printer, one 50 \u00d7 25 mm label at a time", 50, 25, 1, 1, 50, 25, 0, 0, 0, 0},
    };
    return sheets;
}

const std::vector<LabelSheet>& LabelSheet::cardSheets() {
    // The margins centre the block of cards: 15.9 + 85.6 + 7 + 85.6 + 15.9 is exactly 210 mm.
    static const std::vector<LabelSheet> sheets{
        {"Card printer, one card at a time", 85.6, 54, 1, 1, 85.6, 54, 0, 0, 0, 0},
        {"A4 sheet, 10 cards to cut out", 210, 297, 2, 5, 85.6, 54, 15.9, 13.5, 7, 0},
        {"Letter sheet, 8 cards to cut out", 215.9, 279.4, 2, 4, 85.6, 54, 17.35, 31.7, 7, 0},
        {"A4 sheet, 18 cards to cut out (3 across, 6 down)", 210, 297, 3, 6, 62, 46, 10, 10.5, 2, 0},
        {"Letter sheet, 15 cards to cut out (3 across, 5 down)", 215.9, 279.4, 3, 5, 62, 52, 12.95, 9.7, 2, 0},
    };
    return sheets;
}

}  // namespace vevuvez
