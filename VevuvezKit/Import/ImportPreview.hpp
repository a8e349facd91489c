#pragma once

// What each data row of a sheet would do if imported: create a record, update one already in the
// library, be skipped, or fail with its reason. The preview only reads the library, through the
// store, so it works alike on a library here and on one on a server.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VevuvezKit/Import/ImportFields.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/Student.hpp"

namespace vevuvez {

class BookLookup;
class LibraryStore;

enum class ImportAction { create, update, skip, failed };

template <>
struct RawValues<ImportAction> {
    static constexpr std::array<std::string_view, 4> texts{"create", "update", "skip", "failed"};
};

struct ImportRecord {
    int64_t rowNumber = 0;  // the row's line in its file, counted from 1, the header row and blank lines included
    ImportAction action = ImportAction::skip;
    std::string message;       // why skipped or failed, or a warning for a new record
    std::string summary;       // a title or a name
    std::optional<Book> book;  // a book row that creates (id 0) or updates, as it will be saved
    std::optional<Student> student;
    friend bool operator==(const ImportRecord&, const ImportRecord&) = default;
};

struct ImportPreview {
    ImportTarget target = ImportTarget::books;
    std::vector<ImportRecord> records;  // sheet order; rows without content have none

    int64_t count(ImportAction action) const;
    // Records that create or update.
    int64_t importableCount() const;
};

// "3 new · 1 to update · 0 skipped · 2 with problems", each count in its own form; translated.
std::string importCheckSummary(const ImportPreview& preview);

namespace Importer {

// (rows done, rows in total).
using Progress = std::function<void(int64_t, int64_t)>;

// Judges every data row, in order. Looked at before each row, `cancelled` ends the run with the
// records made so far; progress is reported before each row and ends at (total, total). Books
// without a title are looked up one at a time when `lookup` is given and the options ask for it,
// so callers run this off the user interface thread. A failure inside a row makes that row a
// failed record; the preview itself never fails.
ImportPreview preview(const Rows& rows, const ImportOptions& options, LibraryStore& store, const BookLookup* lookup,
                      const Progress& progress = {}, const std::function<bool()>& cancelled = {});

// Field id → the row's cell under it, trimmed; the leftmost non-empty column of a field wins.
std::map<std::string, std::string> rowValues(const std::vector<std::string>& row,
                                             const std::vector<ImportField>& mapping);
// The row's "custom.<id>" values checked and stored into `values`. Throws LibraryError
// invalidCustomValue (a choice field's name followed by its choices).
void applyCustomValues(const std::map<std::string, std::string>& row, CustomValues& values,
                       const std::map<int64_t, CustomField>& fields);
// (first name, last name): "Okafor, Amara Joy" and "Amara Joy Okafor" alike.
std::pair<std::string, std::string> splitFullName(const std::string& fullName);

}  // namespace Importer

}  // namespace vevuvez
