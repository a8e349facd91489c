/*
 * Reads a workbook file into sheets whose rows all have one width. The file's bytes are opened as
 * a zip archive, ExcelReader turns them into named tables with a line number for each row, and
 * normalize() trims each table. The cost of padding is added up over all tables before any is
 * padded, so a sparse workbook is refused before its memory is taken. Line numbers travel beside
 * the rows and must be compacted in step with them.
 */
#include "shared-readers/Workbook.hpp"

#include "shared-readers/ExcelReader.hpp"
#include "shared-readers/Files.hpp"
#include "shared-readers/WorkbookLimits.hpp"
#include "shared-readers/ZipArchive.hpp"

#include <algorithm>

namespace readers {

const std::array<std::string, 3>& Spreadsheet::extensions() {
    static const std::array<std::string, 3> all = {"xlsx", "xlsm", "ods"};
    return all;
}

bool Spreadsheet::canRead(const std::filesystem::path& file) {
    const auto& all = extensions();
    return std::find(all.begin(), all.end(), files::extension(file)) != all.end();
}

namespace {

// Gives the index one past the last non-empty cell, so 0 marks a blank row: {"a", "", "b", ""}
// gives 3.
std::size_t lastFilled(const std::vector<std::string>& row) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (!row[i].empty()) {
            last = i + 1;
        }
    }
    return last;
}

// Cells that padding adds to the rows, beyond those they hold.
std::size_t paddingCells(const std::vector<std::vector<std::string>>& rows) {
    std::size_t width = 0;
    std::size_t kept = 0;
    std::size_t held = 0;
    for (const auto& row : rows) {
        const std::size_t last = lastFilled(row);
        if (last > 0) {
            width = std::max(width, last);
            ++kept;
            held += std::min(row.size(), last);
        }
    }
    const std::size_t most = limits::workbookMemory / limits::cellCost;
    // Rows filled to 1 and 5 cells give width 5, two rows kept and 6 cells held, so padding adds 2
    // * 5 - 6 = 4. Dividing first keeps the product from overflowing, and `most` + 1 is enough to
    // make the caller refuse.
    return kept > 0 && width > most / kept ? most + 1 : kept * width - held;
}

}  // namespace

std::vector<Sheet> Spreadsheet::read(const std::filesystem::path& file) {
    const ZipArchive archive(files::contents(file));
    // The contents decide, not the extension: an ods file named .xlsx is still read as ods.
    const bool ods = archive.entries().contains("content.xml");
    ExcelReader::SheetLines lines;
    auto tables = ods ? ExcelReader::readODS(archive, &lines) : ExcelReader::readXLSX(archive, &lines);
    // One far cell would otherwise widen every row of its sheet.
    std::size_t padding = 0;
    for (const auto& table : tables) {
        padding += paddingCells(table.second);
        if (padding > limits::workbookMemory / limits::cellCost) {
            unreadable("padded to their widths, the sheets would take more than " +
                       std::to_string(limits::workbookMemory) + " bytes of cells");
        }
    }
    std::vector<Sheet> sheets;
    sheets.reserve(tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        auto& [name, rows] = tables[i];
        // normalize() shortens lines[i] in place, so the numbers may be moved into the sheet only
        // after it has run.
        Sheet sheet{std::move(name), normalize(std::move(rows), &lines[i])};
        sheet.keepLines(std::move(lines[i]));
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

std::vector<std::vector<std::string>> Spreadsheet::normalize(std::vector<std::vector<std::string>> rows,
                                                             std::vector<std::int64_t>* lines) {
    std::size_t width = 0;
    std::size_t kept = 0;
    for (auto& row : rows) {
        const std::size_t last = lastFilled(row);
        if (last == 0) {
            continue;
        }
        width = std::max(width, last);
        const auto at = static_cast<std::size_t>(&row - rows.data());
        // Rows slide down over dropped ones. Slot `kept` is then a blank row or one already moved
        // away, so no text is lost, and the test avoids moving a row onto itself.
        if (kept != at) {
            rows[kept] = std::move(row);
            if (lines && at < lines->size()) (*lines)[kept] = (*lines)[at];
        }
        ++kept;
    }
    rows.resize(kept);
    if (lines && lines->size() > kept) lines->resize(kept);
    // One far cell would otherwise widen every row of the sheet.
    if (kept > 0 && width > limits::cells / kept) {
        unreadable("a sheet would hold more than " + std::to_string(limits::cells) + " cells");
    }
    for (auto& row : rows) {
        row.resize(width);
    }
    return rows;
}

}  // namespace readers
