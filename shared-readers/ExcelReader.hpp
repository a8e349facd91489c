#pragma once

#include "shared-readers/XMLEvents.hpp"
#include "shared-readers/ZipArchive.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace readers {

// The xlsx and ods readers and the cell-value rules they share. Every XML member goes
// through ExcelReader::parse with an XMLEvents receiver.
struct ExcelReader {
    using Row = std::vector<std::string>;
    using Rows = std::vector<Row>;
    using NamedRows = std::pair<std::string, Rows>;

    struct NumberFormat {
        std::int64_t id = 0;
        std::optional<std::string> code;
        bool operator==(const NumberFormat&) const = default;
    };

    struct Relationship {
        std::string id;
        std::string type;
        std::string target;
        bool operator==(const Relationship&) const = default;
    };

    struct SheetEntry {
        std::string name;
        std::string id;
        bool hidden = false;
        bool operator==(const SheetEntry&) const = default;
    };

    struct OdsTable {
        std::string name;
        Rows rows;
        std::vector<std::int64_t> lines;  // each row's number in the table, from 1
        bool hidden = false;
    };
    // Each kept row's number in its sheet, from 1: one list a sheet.
    using SheetLines = std::vector<std::vector<std::int64_t>>;

    // What one workbook may still hold (limits::cells, limits::workbookMemory); raises
    // DataSourceError.unreadable once spent. Sheets and shared strings count as cells too.
    class Budget {
    public:
        // Cells and the bytes of their text.
        void charge(std::size_t cells, std::size_t bytes);
        // Copies of a row: its cells, their text and the rows themselves.
        void charge(const Row& row, std::size_t copies = 1);
        void chargeRows(std::size_t rows);

    private:
        void check() const;
        std::size_t cells_ = 0;
        std::size_t memory_ = 0;
    };

    // Events
    static void parse(std::span<const std::uint8_t> bytes, XMLEvents& events);
    // A member parsed as it is inflated, never held whole; false when the archive lacks it.
    static bool parse(const ZipArchive& archive, const std::string& member, XMLEvents& events);

    // Cell values
    static std::string cellValue(std::string_view type, const std::string& text,
                                 const std::vector<std::string>& sharedStrings,
                                 const std::vector<NumberFormat>& formats, std::int64_t style, bool date1904);
    static std::string cellText(const std::string& text, const NumberFormat& format, bool date1904);
    static bool isDateFormat(std::int64_t id, std::string_view code);
    static std::string dateText(double serial, bool hasTime, bool date1904);
    static std::string numberText(const std::string& text, double value);
    // A t="d" cell: its ISO 8601 moment written as a serial of that moment would be; text that
    // is no such moment stays as it is.
    static std::string isoDateText(const std::string& text, const NumberFormat& format);
    // Strings with their «_xHHHH_» escapes decoded («_x005F_» escapes the underscore itself);
    // control characters other than tab and line breaks are dropped.
    static std::string unescaped(std::string_view text);
    // A decimal integer with an optional sign and digits only; nothing otherwise.
    static std::optional<std::int64_t> integerValue(std::string_view text);

    // xlsx and xlsm
    static std::vector<NamedRows> readXLSX(const ZipArchive& archive, SheetLines* lines = nullptr);
    static std::vector<Relationship> relationships(const std::string& of, const ZipArchive& in);
    static std::string resolve(std::string_view target, std::string_view from);
    static std::vector<std::string> sharedStrings(std::span<const std::uint8_t> bytes);
    static std::vector<NumberFormat> numberFormats(std::span<const std::uint8_t> bytes);
    // The same over a parse that `run` starts with the receiver it is given.
    static std::vector<std::string> sharedStringsOf(const std::function<void(XMLEvents&)>& run,
                                                    Budget* budget = nullptr);
    static std::vector<NumberFormat> numberFormatsOf(const std::function<void(XMLEvents&)>& run);
    // Columns past the widest sheet saturate at limits::columns or beyond.
    static std::optional<std::size_t> columnIndex(std::string_view reference);

    // ods
    static std::vector<NamedRows> readODS(const ZipArchive& archive, SheetLines* lines = nullptr);
};

}  // namespace readers
