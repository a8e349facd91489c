#pragma once

// What an import brings in (books or students), the fields a sheet's column can feed, the choice
// for rows that match a record already in the library, and the first guesses: which column feeds
// which field, and the blank template a school fills in. Nothing here touches the store; every
// title goes through translation, so header matching follows the interface language.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Records/CustomField.hpp"

namespace vevuvez {

enum class ImportTarget { books, students };

template <>
struct RawValues<ImportTarget> {
    static constexpr std::array<std::string_view, 2> texts{"books", "students"};
};

// One choice for a column: "book.<key>", "student.<key>", "custom.<id>" or "skip".
struct ImportField {
    std::string id;
    std::string title;

    // "skip", "Don't import".
    static ImportField dontImport();
    friend bool operator==(const ImportField&, const ImportField&) = default;
};

enum class ExistingPolicy { skip, update, addCopy };

template <>
struct RawValues<ExistingPolicy> {
    static constexpr std::array<std::string_view, 3> texts{"skip", "update", "addCopy"};
};

struct ImportOptions {
    ImportTarget target = ImportTarget::books;
    std::vector<ImportField> mapping;  // entry i: the field column i feeds; later columns are not read
    bool hasHeaderRow = true;
    ExistingPolicy existing = ExistingPolicy::skip;
    bool lookupMissingBooks = false;  // books without a title looked up by their ISBN
    // Row i's line in its file, from 1, where the reader left blank lines out (readers::Sheet::lines);
    // past its end row i is line i + 1. Problems name a row by the line a spreadsheet shows.
    std::vector<int64_t> rowLines;
};

namespace Importer {

using Rows = std::vector<std::vector<std::string>>;

// "Books" / "Students", translated.
std::string title(ImportTarget target);
std::string title(ExistingPolicy policy);
// skip, update and addCopy for books; skip and update for students.
std::vector<ExistingPolicy> choices(ImportTarget target);

// "Don't import", the target's standard fields, then its custom fields in the given order (those
// named like a standard field titled "%@ (own field)").
std::vector<ImportField> fields(ImportTarget target, const std::vector<CustomField>& customFields);
// Lower-cased, then only letters and numbers: "Author(s)" gives "authors".
std::string normalizedHeader(std::string_view header);
// A standard field's id → the normalised header words accepted for it besides its title.
const std::map<std::string, std::vector<std::string>>& aliasTable();
// One field per header: the first candidate not used yet whose normalised title or alias is the
// normalised header, else "Don't import".
std::vector<ImportField> guessMapping(const std::vector<std::string>& headers, ImportTarget target,
                                      const std::vector<CustomField>& customFields);
// A sheet of one column of which at least 80 % are valid ISBNs.
bool looksLikeISBNColumn(const Rows& rows);
// One entry per column of the widest of the first 200 rows.
std::vector<ImportField> suggestedMapping(const Rows& rows, bool hasHeaderRow, ImportTarget target,
                                          const std::vector<CustomField>& customFields);
// The titles' line and a line of samples, each ending in a line feed.
std::string templateCSV(ImportTarget target, const std::vector<CustomField>& customFields);
// Cells joined by ","; one holding a comma, a double quote or a line feed is quoted, quotes doubled.
std::string csvLine(const std::vector<std::string>& cells);

}  // namespace Importer

}  // namespace vevuvez
