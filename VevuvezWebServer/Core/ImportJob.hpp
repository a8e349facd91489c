#pragma once

// One spreadsheet import in the web wizard, from its upload to its result; kept in memory only,
// under its random key.

#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Import/ImportApply.hpp"
#include "VevuvezKit/Import/ImportPreview.hpp"
#include "shared-readers/Sheet.hpp"

namespace vevuvez::web {

struct ImportJob {
    static constexpr double lifetimeSeconds = 3600;
    // The column count reads no further than this.
    static constexpr size_t rowsMeasured = 500;

    ImportTarget target = ImportTarget::books;
    std::string fileName;                // as the browser sent it
    std::vector<readers::Sheet> sheets;  // only those with a row, in the file's order
    size_t sheetIndex = 0;
    bool hasHeaderRow = true;
    std::vector<ImportField> mapping;  // by column; a column past the end is not imported
    ExistingPolicy existing = ExistingPolicy::skip;
    std::optional<ImportPreview> preview;
    std::optional<ImportResult> result;
    Date expires;

    // The rows of the chosen sheet; none when the index lies outside the list.
    const Importer::Rows& rows() const;
    // The widest of the chosen sheet's first rowsMeasured rows.
    size_t columnCount() const;
};

}  // namespace vevuvez::web
