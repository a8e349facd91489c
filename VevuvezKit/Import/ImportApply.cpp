/*
 * Carries out an import that a preview has already decided on, and takes the last one back as a
 * whole. apply works in a fixed order: refuse, back up, write the records inside one outer change,
 * and only then note the backup in the settings. lastImport turns those settings back into an
 * offer, and undoLastImport relies on it to find the backup to restore.
 */
#include "VevuvezKit/Import/ImportApply.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace fs = std::filesystem;

std::string ImportRefused::description() const {
    return tr(
        "Import on the computer that holds the library: a library on a server can't take an import in one "
        "step or undo it.");
}

std::string importOutcome(const ImportResult& result) {
    using VevuvezLocalisation::plural;
    return plural(result.created, "one|%@ added", "%@ added") + " · " +
           plural(result.updated, "one|%@ updated", "%@ updated") + " · " +
           plural(result.skipped, "one|%@ skipped", "%@ skipped") + " · " +
           plural(int64_t(result.failures.size()), "one|%@ not imported", "%@ not imported");
}

namespace Importer {

ImportResult apply(const ImportPreview& preview, LibraryStore& store, Date now, const std::optional<StaffMember>& by,
                   const std::string& fileName) {
    // Comes first, so a refused import makes no backup and changes nothing.
    if (store.isRemote()) throw ImportRefused();
    // This object and asImport below work by their lifetime, so both need a name: an unnamed one
    // would end at once. They last until apply returns or throws.
    LibraryStore::UndoSuspension suspended(store);
    std::optional<fs::path> backup;
    // Taken before the outer change begins, so it holds the library without any of this import's
    // records. With nothing to import, backup stays empty.
    if (preview.importableCount() > 0) backup = store.safetyBackup(now);
    LibraryStore::ActingAs asImport(store, store.undoActor(), tr("by import"));

    ImportResult result;
    store.changeAsOne([&] {
        for (const auto& record : preview.records) {
            switch (record.action) {
                case ImportAction::skip:
                    ++result.skipped;
                    // continue moves on to the next record, whereas the break further down leaves
                    // only the switch and goes on to the save.
                    continue;
                case ImportAction::failed:
                    result.failures.push_back({record.rowNumber, record.message});
                    continue;
                case ImportAction::create:
                case ImportAction::update:
                    break;
            }
            try {
                // The exception has to leave this inner change, so that its record is dropped, but
                // must be caught inside the outer one, so that the remaining rows go on.
                store.changeAsOne([&] {
                    if (record.book)
                        store.saveBook(*record.book, now);
                    else if (record.student)
                        store.saveStudent(*record.student, now);
                });
                // Counted only after the inner change has returned. Three new books of which one
                // fails give 2 created and 1 failure.
                ++(record.action == ImportAction::create ? result.created : result.updated);
            } catch (const Error& e) {
                result.failures.push_back({record.rowNumber, e.description()});
            } catch (const std::exception& e) {
                result.failures.push_back({record.rowNumber, e.what()});
            }
        }
    });

    // An import that wrote nothing leaves the undo of the one before it in place.
    if (backup && result.created + result.updated > 0) {
        // Written after the outer change has returned, so an import that throws there leaves these
        // rows as they were. The counts are stored as text: 12 created and 3 updated become
        // "12,3".
        store.setSetting("lastImportBackup", backup->string());
        store.setSetting("lastImportAt", std::to_string(now.databaseValue()));
        store.setSetting("lastImportCounts", std::to_string(result.created) + "," + std::to_string(result.updated));
    }
    if (by)
        store.logActivity(preview.target == ImportTarget::books ? tr("Imported books") : tr("Imported students"),
                          fileName, by, now);
    return result;
}

std::optional<ImportUndo> lastImport(LibraryStore& store) {
    if (store.isRemote()) return std::nullopt;
    std::string path = store.setting("lastImportBackup").value_or("");
    std::error_code error;
    // The form with an error code gives false on a file system error instead of throwing.
    if (path.empty() || !fs::exists(path, error)) return std::nullopt;
    // These values stand if the date or the counts can't be read, so the undo is still offered.
    ImportUndo undo{path, Date::now(), 0, 0};
    if (auto at = store.setting("lastImportAt"))
        if (auto seconds = text::wholeNumber(*at)) undo.date = Date::fromDatabase(*seconds);
    std::vector<int64_t> counts;
    std::string pieces = store.setting("lastImportCounts").value_or("");
    size_t start = 0;
    while (start <= pieces.size()) {
        // Clamped to the length, because npos + 1 would wrap to 0 and the loop would never end.
        // For "12,3" the pieces start at 0 and 3, then start becomes 5, past the length of 4.
        size_t comma = std::min(pieces.find(',', start), pieces.size());
        if (auto n = text::wholeNumber(std::string_view(pieces).substr(start, comma - start))) counts.push_back(*n);
        start = comma + 1;
    }
    if (counts.size() > 0) undo.created = counts[0];
    if (counts.size() > 1) undo.updated = counts[1];
    return undo;
}

fs::path undoLastImport(LibraryStore& store, Date now) {
    auto last = lastImport(store);
    if (!last) throw LibraryError::backupUnreadable(tr("there is no import to undo"));
    fs::path safety = store.restore(last->backup, std::nullopt, now);
    // Emptied only after the restore: if that throws, the setting still names the backup and the
    // undo can be tried again.
    store.setSetting("lastImportBackup", "");
    return safety;
}

}  // namespace Importer

}  // namespace vevuvez
