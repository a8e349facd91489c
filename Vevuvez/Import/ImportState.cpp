/*
 * Answers the import page's questions about the sheet in use: its width, headings, sample cells
 * and the options for a check. Everything goes through the chosen sheet index, and an index that
 * names no sheet yields empty answers instead of an error.
 */
#include "Vevuvez/Import/ImportState.hpp"

#include <algorithm>

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::desktop {

const Importer::Rows& ImportState::currentRows() const {
    // Static because a reference to it is returned and must outlive the call.
    static const Importer::Rows none;
    if (sheetIndex < 0 || sheetIndex >= int64_t(sheets.size())) return none;
    return sheets[size_t(sheetIndex)].rows;
}

int64_t ImportState::columnCount() const {
    const auto& rows = currentRows();
    size_t widest = 0;
    for (size_t i = 0; i < std::min(rows.size(), columnRowsRead); ++i) widest = std::max(widest, rows[i].size());
    return int64_t(widest);
}

std::string ImportState::columnTitle(int64_t column) const {
    // Columns count from 0 inside and from 1 on screen, so column 0 reads "Column 1".
    if (!hasHeaderRow) return tr("Column %@", {std::to_string(column + 1)});
    const auto& rows = currentRows();
    if (rows.empty() || column < 0 || column >= int64_t(rows.front().size())) return {};
    return rows.front()[size_t(column)];
}

std::string ImportState::sampleValues(int64_t column) const {
    const auto& rows = currentRows();
    // With a heading row and 100 rows, rows 1 to 40 are searched. Empty cells are passed over
    // without using up one of the three samples.
    const size_t first = hasHeaderRow && !rows.empty() ? 1 : 0;
    const size_t end = std::min(rows.size(), first + sampleRowsRead);
    std::string joined;
    size_t taken = 0;
    for (size_t i = first; i < end && taken < samplesShown; ++i) {
        if (column < 0 || column >= int64_t(rows[i].size())) continue;
        const std::string& cell = rows[i][size_t(column)];
        if (cell.empty()) continue;
        joined += (taken++ == 0 ? "" : "  ·  ") + cell;
    }
    return joined;
}

ImportOptions ImportState::options(bool onlineBookLookup) const {
    return ImportOptions{
        .target = target,
        .mapping = mapping,
        .hasHeaderRow = hasHeaderRow,
        .existing = existing,
        .lookupMissingBooks = lookupMissing && onlineBookLookup,
        .rowLines = sheetIndex >= 0 && sheetIndex < int64_t(sheets.size()) ? sheets[size_t(sheetIndex)].lines
                                                                           : std::vector<int64_t>{},
    };
}

}  // namespace vevuvez::desktop
