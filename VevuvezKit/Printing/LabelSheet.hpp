#pragma once

// The fixed sheets of book labels and student cards; lengths in millimetres.

#include <cstdint>
#include <string>
#include <vector>

namespace vevuvez {

struct LabelSheet {
    std::string nameKey;  // English name, also its translation key
    double pageWidth = 0;
    double pageHeight = 0;
    int64_t columns = 1;
    int64_t rows = 1;
    double labelWidth = 0;
    double labelHeight = 0;
    double marginLeft = 0;
    double marginTop = 0;
    double gapX = 0;
    double gapY = 0;

    std::string title() const;
    int64_t perPage() const { return columns * rows; }
    bool isNarrow() const { return labelWidth < 70; }
    bool isShort() const { return labelHeight < 50; }
    // Top-left corner of the label in column c and row r, both from 0.
    double left(int64_t column) const { return marginLeft + static_cast<double>(column) * (labelWidth + gapX); }
    double top(int64_t row) const { return marginTop + static_cast<double>(row) * (labelHeight + gapY); }

    static const std::vector<LabelSheet>& bookSheets();
    static const std::vector<LabelSheet>& cardSheets();

    friend bool operator==(const LabelSheet&, const LabelSheet&) = default;
};

}  // namespace vevuvez
