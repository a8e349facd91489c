#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "VevuvezKit/Backups/BackupCheck.hpp"
#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Calls/Backups.hpp"
#include "VevuvezKit/Store/Internal/DatabaseFiles.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

namespace vevuvez {

namespace fs = std::filesystem;
using namespace databaseFiles;

namespace {

std::function<void(LibraryStore::BackupStep)>& checkpointSlot() {
    static std::function<void(LibraryStore::BackupStep)> slot;
    return slot;
}

void reach(LibraryStore::BackupStep step) {
    if (auto& checkpoint = checkpointSlot()) checkpoint(step);
}

// An empty file of mode 0600 for the engine to write the copy into: a backup holds the whole
// library, so it is as private as the library file.
void makePrivateEmptyFile(const fs::path& path) {
    removeQuietly(path.string());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw FileError(path, std::error_code(errno, std::generic_category()));
    ::close(fd);
}

}  // namespace

void LibraryStore::setBackupCheckpoint(std::function<void(BackupStep)> checkpoint) {
    checkpointSlot() = std::move(checkpoint);
}

std::optional<Date> LibraryStore::lastBackupAt() {
    auto stored = setting("lastBackupAt");
    if (!stored) return std::nullopt;
    auto seconds = text::realNumber(*stored);
    if (!seconds) return std::nullopt;
    return Date(*seconds);
}

void LibraryStore::setLastBackupAt(std::optional<Date> at) noexcept {
    if (!at) return;
    if (remote_) return setSetting("lastBackupAt", std::to_string(at->databaseValue()));
    // The time of a copy is nothing the reading programme is made from: a library's first
    // housekeeping pass, and each backup after, would otherwise throw away the suggestion engine
    // and the all-time counts that the pupils' pages keep.
    auto before = internals().readingStamp();
    setSetting("lastBackupAt", std::to_string(at->databaseValue()));
    internals().readingUntouched(before);
}

fs::path LibraryStore::backupFolder() {
    // The one row, not every setting: the backup list asks for it after each change.
    std::string chosen = remote_ || working_->batchSettings ? text::trimmed(settings().backupFolder)
                                                            : text::trimmed(setting("backupFolder").value_or(""));
    if (!chosen.empty()) return chosen;
    if (keepsNothingOnDisk_) return scratchBackupFolder();
    return supportFolder() / "Backups";
}

fs::path LibraryStore::scratchBackupFolder() const {
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    return (error ? fs::path("/tmp") : temporary) / ("Vevuvez-Scratch-Backups-" + std::to_string(identity_));
}

fs::path LibraryStore::backupURL(Date at) { return backupFolder() / backupFiles::fileName(at); }

fs::path LibraryStore::backUp(Date now) {
    if (remote_) return remoteCall(calls::backUp).url;
    fs::path folder = backupFolder();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw FileError(folder, error);
    backupFiles::removeAbandonedPartials(folder);

    fs::path target = backupURL(now), partial = backupFiles::partialName(target);
    try {
        makePrivateEmptyFile(partial);
        db_.query("VACUUM INTO ?", {SQLiteValue(partial.string())});
        reach(BackupStep::copyWritten);
        backupFiles::commitFile(partial, target);
    } catch (...) {
        removeQuietly(partial.string());
        removeQuietly(partial.string() + "-journal");
        throw;
    }
    reach(BackupStep::copyInPlace);
    setLastBackupAt(now);
    pruneBackups(now);
    return target;
}

int64_t LibraryStore::pruneBackups(Date now) {
    if (remote_) return 0;
    int64_t keep = settings().backupKeepDays;
    if (keep < 1) return 0;
    Date cutoff = now.adding(-double(keep) * 86'400);
    auto list = backups();
    int64_t deleted = 0;
    // The newest stays however old it is.
    for (size_t i = 1; i < list.size(); ++i) {
        if (!(list[i].date < cutoff)) continue;
        std::error_code error;
        if (fs::remove(list[i].url, error) && !error) ++deleted;
    }
    return deleted;
}

std::vector<BackupInfo> LibraryStore::backups() {
    if (remote_) return remoteCallOptional<std::vector<BackupInfo>>(calls::backups).value_or(std::vector<BackupInfo>{});
    std::vector<BackupInfo> found;
    try {
        std::error_code error;
        for (fs::directory_iterator it(backupFolder(), error), end; !error && it != end; it.increment(error)) {
            if (auto info = BackupInfo::from(it->path())) found.push_back(std::move(*info));
        }
    } catch (...) {
        // An unreadable folder lists what was read of it.
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const BackupInfo& a, const BackupInfo& b) { return a.date > b.date; });
    return found;
}

bool LibraryStore::isBackupDue(Date now) {
    if (!settings().backupsEnabled) return false;
    auto last = lastBackupAt();
    if (!last) return true;
    double interval = double(std::max<int64_t>(settings().backupIntervalHours, 1)) * 3'600;
    return now.secondsSince(*last) >= interval;
}

std::optional<fs::path> LibraryStore::backUpIfDue(Date now) {
    if (!isBackupDue(now)) return std::nullopt;
    return backUp(now);
}

fs::path LibraryStore::safetyBackup(Date now) {
    if (remote_) return backUp(now);
    Date stamp(double(now.databaseValue()));
    std::error_code error;
    while (fs::exists(backupURL(stamp), error)) stamp = stamp.adding(1);
    return backUp(stamp);
}

BackupSummary LibraryStore::inspectBackup(const fs::path& at, const std::optional<Bytes>& key) {
    return backupCheck::inspect(at, key);
}

std::optional<Bytes> LibraryStore::backupKey(const fs::path& file, const std::optional<Bytes>& given) {
    if (SQLiteDatabase::isPlainSQLite(file) == true) return std::nullopt;
    std::error_code error;
    if (!fs::exists(file, error)) throw LibraryError::backupUnreadable(tr("the file is missing"));
    for (const auto& candidate : {libraryKey_, given}) {
        if (!candidate) continue;
        try {
            inspectBackup(file, candidate);
            return candidate;
        } catch (...) {
            // The next candidate.
        }
    }
    inspectBackup(file, libraryKey_);
    throw LibraryError::backupNeedsKey();
}

BackupSummary LibraryStore::checkBackup(const fs::path& at, const std::optional<Bytes>& key) {
    return inspectBackup(at, backupKey(at, key));
}

fs::path LibraryStore::restore(const fs::path& from, const std::optional<Bytes>& key, Date now) {
    std::optional<Bytes> chosen = backupKey(from, key);
    // From here on nothing done before can be undone, whether the restore succeeds or not.
    working_->undoJournal.entries.clear();
    inspectBackup(from, chosen);
    // A damaged library takes the restore; one that fails leaves it damaged.
    struct StillDamaged {
        LibraryStore& store;
        bool damaged, restored = false;
        ~StillDamaged() {
            try {
                if (damaged && !restored) store.markDamaged();
            } catch (...) {
            }
        }
    } stillDamaged{*this, isDamaged()};
    if (stillDamaged.damaged) db_.refuseWrites("");
    fs::path safety = stillDamaged.damaged ? damagedCopy(now) : safetyBackup(now);
    std::error_code error;
    if (fs::equivalent(safety, from, error) && !error)
        throw LibraryError::backupUnreadable(tr("it was just made from the current library"));

    if (chosen == libraryKey_) {
        db_.restore(from.string(), chosen);
    } else {
        backupFiles::PrivateFolder conversion("vevuvez-restore-");
        fs::path source = conversion.copyIn(from, "source.sqlite");
        for (const char* companion : {"-wal", "-shm"}) {
            fs::path beside = from.string() + companion;
            if (!fs::exists(beside, error)) continue;
            try {
                conversion.copyIn(beside, source.filename().string() + companion);
            } catch (const FileError&) {
                // The copy reads what the main file holds.
            }
        }
        fs::path converted = conversion.path() / "converted.sqlite";
        {
            SQLiteDatabase plain(source.string(), chosen);
            plain.export_(converted.string(), libraryKey_);
        }
        db_.restore(converted.string(), libraryKey_);
    }
    // A restore writes past the statements whose changes mark the reading programme's kept counts stale.
    working_->reading = {};
    internals().readingLedgerLost();
    working_->linkedRows = {};
    working_->keptSettings = {};
    working_->keptLogins = {};
    stillDamaged.restored = true;
    migrate();
    return safety;
}

// The damaged library as it is, beside the backups, when a backup of it can't be read: what it
// still holds is kept for whoever can mend it.
fs::path LibraryStore::damagedCopy(Date now) {
    try {
        return safetyBackup(now);
    } catch (const SQLiteError&) {
    }
    fs::path folder = backupFolder();
    std::error_code error;
    fs::create_directories(folder, error);
    fs::path copy = folder / ("Damaged library " + std::to_string(now.databaseValue()) + ".sqlite");
    const char* file = sqlite3_db_filename(db_.handle(), "main");
    if (!file || !*file) throw FileError(copy, std::make_error_code(std::errc::no_such_file_or_directory));
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error);
    if (error) throw FileError(copy, error);
    // Committed changes not yet in the file itself.
    if (fs::exists(std::string(file) + "-wal", error))
        fs::copy_file(std::string(file) + "-wal", copy.string() + "-wal", fs::copy_options::overwrite_existing, error);
    return copy;
}

void LibraryStore::migrate() {
    LibrarySchema::migrate(db_);
    LibrarySchema::addSpeedIndexes(db_);
}

LibraryStore::UndoSuspension::UndoSuspension(LibraryStore& store) : store_(store) {
    ++store_.working_->undoJournal.suspended;
}

LibraryStore::UndoSuspension::~UndoSuspension() { --store_.working_->undoJournal.suspended; }

void LibraryStore::Internals::encryptPlainBackups() noexcept {
    if (remote_ || !store.libraryKey_) return;
    try {
        std::error_code error;
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(store.backupFolder(), error), end; !error && it != end; it.increment(error)) {
            entries.push_back(it->path());
        }
        if (error) return;
        for (const auto& entry : entries) {
            if (entry.extension() != ".sqlite" || SQLiteDatabase::isPlainSQLite(entry) != true) continue;
            const std::string backup = entry.string(), copy = backup + ".encrypting";
            removeQuietly(copy);
            try {
                {
                    SQLiteDatabase plain(backup, std::nullopt);
                    plain.export_(copy, *store.libraryKey_);
                    SQLiteDatabase check(copy, *store.libraryKey_);
                }
                // Renamed over the plain backup, so the backup is whole under its name at every moment.
                move(copy, backup);
                removeCompanions(backup);
            } catch (...) {
                removeWithCompanions(copy);
            }
        }
    } catch (...) {
        // Backups stay as they were.
    }
}

}  // namespace vevuvez
