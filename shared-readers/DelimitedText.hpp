#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace readers {

// Comma-, tab-, semicolon- or bar-separated values. Text is handled as user-perceived characters
// compared by canonical equivalence, so a separator or quote joined by a combining mark is no
// longer one.
struct DelimitedText {
    using Rows = std::vector<std::vector<std::string>>;

    // Throws std::filesystem::filesystem_error when the file can't be read, and
    // DataSourceError::unreadable when it holds more cells, or a longer cell, than a sheet may.
    // `lines`, when given, gets each kept row's line, counted from 1 with the blank lines left out;
    // a line break inside quotes doesn't start a line.
    static Rows rows(const std::filesystem::path& contentsOf, std::optional<char32_t> separator = std::nullopt,
                     std::vector<std::int64_t>* lines = nullptr);
    // UTF-16 after its byte-order mark; else UTF-8, else Windows-1252, without a leading
    // byte-order mark.
    static std::string decode(std::string_view bytes);
    // The text must be UTF-8.
    static char32_t guessSeparator(std::string_view text);
    static Rows parse(std::string_view text, char32_t separator, std::vector<std::int64_t>* lines = nullptr);
};

}  // namespace readers
