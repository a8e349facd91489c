#pragma once

#include "shared-readers/Sheet.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace readers {

// The entry for workbook files: xlsx and xlsm (Office Open XML) and ods (OpenDocument),
// told apart by the archive's contents, each worksheet trimmed to a rectangular grid.
struct Spreadsheet {
    static const std::array<std::string, 3>& extensions();
    static bool canRead(const std::filesystem::path& file);
    // Throws DataSourceError, or std::filesystem::filesystem_error when the file can't be read.
    static std::vector<Sheet> read(const std::filesystem::path& file);
    // Drops the blank rows (and their entries of `lines`, when given) and pads the rest to one width.
    static std::vector<std::vector<std::string>> normalize(std::vector<std::vector<std::string>> rows,
                                                           std::vector<std::int64_t>* lines = nullptr);
};

// The name the tabular file entry knows the workbook entry by.
using Workbook = Spreadsheet;

}  // namespace readers
