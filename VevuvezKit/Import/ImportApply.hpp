#pragma once

// Writing a preview's new and changed records in one transaction after a safety backup, and
// undoing the last import as a whole by restoring that backup. Three settings rows remember the
// last import ("lastImportBackup", "lastImportAt", "lastImportCounts"), so the undo is offered
// after a restart too.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Import/ImportPreview.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"

namespace vevuvez {

struct ImportResult {
    struct Failure {
        int64_t row = 0;
        std::string message;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    int64_t created = 0;
    int64_t updated = 0;
    int64_t skipped = 0;
    std::vector<Failure> failures;  // the preview's failed rows and the saves that failed, in row order
    friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

// "3 added · 1 updated · 0 skipped · 2 not imported", each count in its own form; translated.
std::string importOutcome(const ImportResult& result);

struct ImportUndo {
    std::filesystem::path backup;  // made just before that import
    Date date;
    int64_t created = 0;
    int64_t updated = 0;
    friend bool operator==(const ImportUndo&, const ImportUndo&) = default;
};

// An import asked of a library on a server: there it could be neither one transaction nor undone,
// and a lost connection would leave it half done.
class ImportRefused : public Error {
public:
    std::string description() const override;
    std::string caseName() const override { return "importNeedsLocalLibrary"; }
};

namespace Importer {

// With the undo journal suspended and every change-history line marked "by import": a
// safetyBackup when anything creates or updates, then BEGIN IMMEDIATE, each record saved in a
// savepoint of its own (a failed save leaves nothing of itself and is listed), COMMIT. Then the
// last-import rows name the backup, unless nothing was written: then they still name the earlier
// import, which stays the one to undo. With `by`, "Imported books" / "Imported
// students" with `fileName` goes to the activity log once it all succeeded. Throws ImportRefused
// on a library on a server, the backup's failures and SQLiteError (BEGIN or COMMIT refused; then
// nothing was written).
ImportResult apply(const ImportPreview& preview, LibraryStore& store, Date now,
                   const std::optional<StaffMember>& by = std::nullopt, const std::string& fileName = {});
// The import that can be undone: none on a library on a server, without a "lastImportBackup" or
// when its file is gone.
std::optional<ImportUndo> lastImport(LibraryStore& store);
// Restores the last import's backup (LibraryStore::restore, whose failures pass on unchanged) and
// empties "lastImportBackup". The safety backup the restore made. Throws LibraryError
// backupUnreadable "there is no import to undo".
std::filesystem::path undoLastImport(LibraryStore& store, Date now);

}  // namespace Importer

}  // namespace vevuvez
