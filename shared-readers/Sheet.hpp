#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace readers {

// One table read from a file: a name and rows of text cells (UTF-8), no row taken as a header.
struct Sheet {
    std::string name;
    std::vector<std::vector<std::string>> rows;
    // Each row's line (a text file's) or row number (a workbook's) in its file, counted from 1,
    // for when blank ones were left out; empty while the rows are the file's lines 1, 2, 3…
    std::vector<std::int64_t> lines;

    // The line row `index` came from.
    std::int64_t line(std::size_t index) const { return index < lines.size() ? lines[index] : std::int64_t(index) + 1; }
    // Keeps `numbers` (one a row) unless they are 1, 2, 3…
    void keepLines(std::vector<std::int64_t> numbers);

    // Alike by what they hold; where the rows stood in their files is no part of it.
    bool operator==(const Sheet& other) const { return name == other.name && rows == other.rows; }
};

// The readers' error for file contents that cannot be used. Errors of reading the file itself
// (missing, no permission) are std::filesystem::filesystem_error and pass through unchanged.
// The readers sit below the core library, so this is not a vevuvez::Error; it offers the same
// caseName() and description().
class DataSourceError : public std::exception {
public:
    enum class Case { numbers, unreadable, numbersUnavailable, numbersNotAllowed };

    static DataSourceError numbers(std::string text);
    // The reason is for logs and tests only; it plays no part in equality.
    static DataSourceError unreadable(std::string reason = {});
    static DataSourceError numbersUnavailable();
    static DataSourceError numbersNotAllowed();

    Case kind() const { return case_; }
    // The payload of `numbers`; empty for the other cases.
    const std::string& text() const { return text_; }
    const std::string& reason() const { return reason_; }

    std::string caseName() const;
    // The general description a screen shows; the type has no message of its own per case.
    std::string description() const;
    const char* what() const noexcept override;

    bool operator==(const DataSourceError& other) const {
        return case_ == other.case_ && (case_ != Case::numbers || text_ == other.text_);
    }

private:
    DataSourceError(Case c, std::string text, std::string reason);

    Case case_;
    std::string text_;
    std::string reason_;
    mutable std::string whatCache_;
};

}  // namespace readers
