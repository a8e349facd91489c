#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared-readers/Sheet.hpp"

namespace readers {

// The front door of the file readers: a file a user picked becomes one or more sheets,
// chosen by the file's extension.
struct TabularFile {
    // csv, tsv, txt, tab, xlsx, xlsm, ods, numbers, mrc, marc, marcxml.
    static const std::vector<std::string>& supportedExtensions();
    static bool canRead(const std::filesystem::path& file);
    // Throws DataSourceError, or std::filesystem::filesystem_error when the file can't be read.
    // The separator is one character; without one it is guessed.
    static std::vector<Sheet> read(const std::filesystem::path& file, std::optional<char32_t> separator = std::nullopt);
};

}  // namespace readers
