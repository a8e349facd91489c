#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared-readers/Sheet.hpp"

namespace readers {

// Bibliographic records in MARC 21, as ISO 2709 exchange files or MARCXML, told apart by their
// first bytes. A file becomes one sheet: a header of catalogue columns, then a row per record.
struct MARCFile {
    struct Record {
        struct Subfield {
            std::string code;  // one character
            std::string text;
            bool operator==(const Subfield&) const = default;
        };
        struct Field {
            std::string tag;
            std::vector<Subfield> subfields;  // empty for a control field
            std::string value;                // empty for a data field
            bool operator==(const Field&) const = default;
        };

        std::string leader;
        std::vector<Field> fields;

        // The first subfield with the code in the first field with the tag that has one.
        std::optional<std::string> first(std::string_view tag, std::string_view code) const;
        // Of every field with the tag, the text of its first subfield with the code.
        std::vector<std::string> values(std::string_view tag, std::string_view code) const;

        bool operator==(const Record&) const = default;
    };

    // Receives each record as it is read; it may move from it.
    using RecordHandler = std::function<void(Record&)>;

    // "Barcode", "ISBN", "Title", "Author", "Publisher", "Published", "Pages", "Dewey", "Subjects", "Price".
    static const std::vector<std::string>& columns();
    // mrc, marc, marcxml.
    static const std::vector<std::string>& extensions();
    static bool canRead(const std::filesystem::path& file);

    // Exactly one sheet. Throws DataSourceError::unreadable, or std::filesystem::filesystem_error.
    static std::vector<Sheet> read(const std::filesystem::path& file);
    // The sheet of a file's bytes; records become rows one at a time, so only one is held.
    static Sheet sheet(std::string_view bytes, std::string name);

    static bool isXML(std::string_view bytes);
    // Throws DataSourceError::unreadable for a document the XML parser rejects.
    static std::vector<Record> xmlRecords(std::string_view bytes);
    static void xmlRecords(std::string_view bytes, const RecordHandler& handler);
    // Damage ends the reading and keeps the records before it; only a record whose directory
    // points at more data than the record holds throws DataSourceError::unreadable.
    static std::vector<Record> isoRecords(std::string_view bytes);
    static void isoRecords(std::string_view bytes, const RecordHandler& handler);
    static std::optional<Record> parseRecord(std::string_view bytes);

    static std::vector<std::string> row(const Record& record);
    static std::string clean(std::string_view text);
    static std::string personName(std::string_view text);
};

}  // namespace readers
