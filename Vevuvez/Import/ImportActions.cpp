// The import page behind the model: reading a file on a worker, proposing and changing the
// mapping, checking the rows on a worker with progress and cancel, importing, undoing the last
// import and saving the blank template.

#include <algorithm>
#include <system_error>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/Files/AtomicFile.hpp"
#include "platform/ui/Application.hpp"
#include "shared-readers/TabularFile.hpp"

namespace vevuvez::desktop {

namespace {

// What the worker hands back after reading. On failure sheets is empty and failure holds the text
// to show; on success failure is unset, even when the file turned out to have no sheets.
struct FileRead {
    std::vector<readers::Sheet> sheets;
    std::optional<std::string> failure;
};

// The outcome of a check holds either a preview or a failure, not both. Cancelling has no field
// here: the completion asks the task's own flag before it looks at these two.
struct CheckDone {
    std::optional<ImportPreview> preview;
    std::optional<std::string> failure;
};

void cue(const AppModel& m, ui::Beep kind) {
    if (m.settings.peek().soundsEnabled) ui::beep(kind);
}

}  // namespace

// Clears the old preview and result at once, since they belong to the file being replaced, but
// leaves the old sheets in place until the new ones have been read. If reading fails they stay,
// and only the status changes.
void AppModel::readImportFile(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    importState.modify([&](ImportState& s) {
        s.isWorking = true;
        s.status = tr("Reading %@…", {name});
        s.preview.reset();
        s.result.reset();
    });
    std::weak_ptr<AppModel*> weak = self_;
    ui::runInBackground<FileRead>(
        [file] {
            try {
                return FileRead{readers::TabularFile::read(file), std::nullopt};
            } catch (const readers::DataSourceError& error) {
                return FileRead{{}, error.description()};
            } catch (const std::exception& error) {
                return FileRead{{}, describe(error)};
            }
        },
        [weak, name](FileRead read) {
            // The completion can run after the model has gone. It then drops what was read,
            // because nothing may be touched through the stored pointer once the lock fails.
            auto alive = weak.lock();
            if (!alive) return;
            AppModel& m = **alive;
            if (read.failure) {
                m.importState.modify([&](ImportState& s) {
                    s.status = tr("That file couldn't be read: %@", {*read.failure});
                    s.isWorking = false;
                });
                return;
            }
            m.importState.modify([&](ImportState& s) {
                s.sheets = std::move(read.sheets);
                s.sheetIndex = 0;
                s.fileName = name;
                // The rows that hold records: a heading row is not one.
                const int64_t rows = s.sheets.empty() ? 0 : int64_t(s.sheets.front().rows.size());
                // With a heading row, 10 rows give 9 records. An empty sheet would give -1, so the
                // count stops at 0.
                const int64_t records = s.hasHeaderRow ? std::max<int64_t>(rows - 1, 0) : rows;
                s.status = s.sheets.empty() ? tr("The file is empty.")
                                            : VevuvezLocalisation::plural(records, "%@ row found.", "%@ rows found.");
            });
            m.suggestImportMapping();
            // Cleared only after the mapping has been suggested, so the page doesn't offer a check
            // while the columns still have the previous file's mapping.
            m.importState.modify([](ImportState& s) { s.isWorking = false; });
        });
}

// Discards the mapping in use, including fields picked by hand, and works out a new one from the
// current rows, heading choice and target. Call it after changing any of these; it also drops the
// preview and result, which were made with the old mapping.
void AppModel::suggestImportMapping() {
    importState.modify([&](ImportState& s) {
        s.mapping = Importer::suggestedMapping(s.currentRows(), s.hasHeaderRow, s.target, customFields.peek());
        s.preview.reset();
        s.result.reset();
    });
}

void AppModel::setImportTarget(ImportTarget target) {
    importState.modify([&](ImportState& s) {
        s.target = target;
        // Another copy is a choice for books only.
        if (target == ImportTarget::students && s.existing == ExistingPolicy::addCopy)
            s.existing = ExistingPolicy::skip;
    });
    suggestImportMapping();
}

// Choosing a field that another column already has moves it: with the ISBN on column 0, giving it
// to column 2 sets column 0 to “Don't import”. “Don't import” itself is exempt, as many columns
// may share it. A column outside the mapping is ignored.
void AppModel::setImportField(int64_t column, const ImportField& field) {
    if (column < 0 || column >= int64_t(importState.peek().mapping.size())) return;
    importState.modify([&](ImportState& s) {
        // A field fills one column at most.
        if (field.id != ImportField::dontImport().id)
            for (ImportField& other : s.mapping)
                if (other == field) other = ImportField::dontImport();
        s.mapping[size_t(column)] = field;
        s.preview.reset();
        s.result.reset();
    });
}

// Copies the rows, options and look-up before starting the worker, so the check never reads the
// model's state from the background. Does nothing without a store or a mapping, or while other
// work is running.
void AppModel::checkImport() {
    const ImportState& state = importState.peek();
    if (!store || state.mapping.empty() || state.isWorking) return;
    importState.modify([](ImportState& s) {
        s.isWorking = true;
        s.result.reset();
        s.status = tr("Checking…");
    });
    const ImportTask task;
    // The copy shares its flag with the local task, so cancelling through the member reaches the
    // running check. Each check gets a new flag, and an earlier cancel can't stop it.
    importTask = task;
    const Importer::Rows rows = state.currentRows();
    const ImportOptions options = state.options(settings.peek().onlineBookLookup);
    // Left empty when the look-up is off, which the importer receives as a null pointer.
    std::optional<BookLookup> service;
    if (options.lookupMissingBooks) service = lookup;
    const std::shared_ptr<LibraryStore> reader = workerStore(store);
    std::weak_ptr<AppModel*> weak = self_;
    auto progress = [weak](int64_t done, int64_t total) {
        ui::post([weak, done, total] {
            auto alive = weak.lock();
            if (!alive) return;
            (*alive)->importState.modify([&](ImportState& s) {
                // Progress is posted separately and may arrive after the check has ended; without
                // this test it would overwrite the final status.
                if (s.isWorking) s.status = tr("Checking row %@ of %@…", {std::to_string(done), std::to_string(total)});
            });
        });
    };
    ui::runInBackground<CheckDone>(
        [rows, options, service, reader, task, progress] {
            if (!reader) return CheckDone{std::nullopt, tr("The library couldn't be read.")};
            try {
                return CheckDone{Importer::preview(rows, options, *reader, service ? &*service : nullptr, progress,
                                                   [task] { return task.isCancelled(); }),
                                 std::nullopt};
            } catch (const std::exception& error) {
                return CheckDone{std::nullopt, describe(error)};
            }
        },
        [weak, task](CheckDone done) {
            auto alive = weak.lock();
            if (!alive) return;
            (*alive)->importState.modify([&](ImportState& s) {
                // Cancelling comes first: a check cancelled just as it finished still counts as
                // cancelled, and its preview is thrown away.
                if (task.isCancelled()) {
                    s.preview.reset();
                    s.status = tr("Cancelled.");
                } else if (done.failure) {
                    s.status = *done.failure;
                } else {
                    s.preview = std::move(done.preview);
                    s.status.clear();
                }
                s.isWorking = false;
            });
        });
}

// Only raises the flag. The page keeps showing work in progress until the worker has returned and
// the completion clears isWorking.
void AppModel::cancelImportCheck() {
    if (importTask) importTask->cancel();
}

// Needs an administrator, a store and a preview, so nothing is imported unchecked. If the importer
// throws, the preview stays and the import can be tried again; otherwise it is used up and
// replaced by the result.
void AppModel::runImport() {
    if (!isAdministrator() || !store || !importState.peek().preview) return;
    const ImportState& state = importState.peek();
    ImportResult result;
    try {
        // The importer logs "Imported books" or "Imported students" once the import succeeded.
        result = Importer::apply(*state.preview, *store, now(), currentStaff.peek(), state.fileName);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    // Read before result is moved into the state, after which its failures can no longer be relied
    // on.
    const bool failed = !result.failures.empty();
    importState.modify([&](ImportState& s) {
        s.result = std::move(result);
        s.preview.reset();
    });
    reloadEveryList();
    cue(*this, failed ? ui::Beep::error : ui::Beep::information);
}

// Closes the confirmation first, so it goes away whether or not the undo succeeds. An error leaves
// the result card and the activity log as they were.
void AppModel::undoLastImport() {
    if (!isAdministrator() || !store) return;
    confirmUndoImport = false;
    std::filesystem::path saved;
    try {
        saved = Importer::undoLastImport(*store, now());
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    store->logActivity("Undid the last import", "", currentStaff.peek(), now());
    importState.modify([](ImportState& s) {
        s.result.reset();
        s.preview.reset();
    });
    reloadAll();
    importState.modify([&](ImportState& s) {
        s.status = tr("The import was undone. What was there before is saved as %@.", {saved.filename().string()});
    });
    cue(*this, ui::Beep::information);
}

// The headings follow the chosen target and the library's custom fields. A write that fails comes
// back as an error code, wrapped here in an exception object so that showError can name the file.
void AppModel::saveImportTemplate(const std::filesystem::path& file) {
    const std::string text = Importer::templateCSV(importState.peek().target, customFields.peek());
    const std::error_code failure = platform::writeFileAtomically(
        file, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (failure) showError(std::filesystem::filesystem_error(tr("The template couldn't be saved."), file, failure));
}

}  // namespace vevuvez::desktop
