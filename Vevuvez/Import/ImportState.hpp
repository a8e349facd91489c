#pragma once

// The desktop import page's state: the file read, the mapping of its columns, the options, and
// what the last check and import found. Every change replaces the whole value.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Import/ImportApply.hpp"
#include "VevuvezKit/Import/ImportFields.hpp"
#include "VevuvezKit/Import/ImportPreview.hpp"
#include "shared-readers/Sheet.hpp"

namespace vevuvez::desktop {

struct ImportState {
    static constexpr size_t columnRowsRead = 200;  // rows that decide how many columns there are
    static constexpr size_t sampleRowsRead = 40;
    static constexpr size_t samplesShown = 3;

    ImportTarget target = ImportTarget::books;
    std::string fileName;
    std::vector<readers::Sheet> sheets;
    int64_t sheetIndex = 0;
    bool hasHeaderRow = true;
    std::vector<ImportField> mapping;  // one per column
    ExistingPolicy existing = ExistingPolicy::skip;
    bool lookupMissing = false;
    std::optional<ImportPreview> preview;
    std::optional<ImportResult> result;
    bool isWorking = false;
    std::string status;

    // The rows of the sheet in use; none when sheetIndex names no sheet.
    const Importer::Rows& currentRows() const;
    // The most cells of any of the first columnRowsRead rows.
    int64_t columnCount() const;
    // The heading cell, or "Column %@" without a heading row.
    std::string columnTitle(int64_t column) const;
    // The first non-empty cells of the column in the first data rows, joined by "  ·  ".
    std::string sampleValues(int64_t column) const;
    // The options of a check; the look-up only with the library's online look-up on as well.
    ImportOptions options(bool onlineBookLookup) const;
};

// The check started last: cancelling asks it to stop before its next row.
struct ImportTask {
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    void cancel() const { *cancelled = true; }
    bool isCancelled() const { return *cancelled; }
};

}  // namespace vevuvez::desktop
