#include <filesystem>
#include <vector>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Internal/DatabaseFiles.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

namespace vevuvez {

namespace fs = std::filesystem;
using namespace databaseFiles;

std::optional<Date> LibraryStore::lastBackupAt() {
    auto stored = setting("lastBackupAt");
    if (!stored) return std::nullopt;
    auto seconds = text::realNumber(*stored);
    if (!seconds) return std::nullopt;
    return Date(*seconds);
}

void LibraryStore::setLastBackupAt(std::optional<Date> at) noexcept {
    if (at) setSetting("lastBackupAt", std::to_string(at->databaseValue()));
}

fs::path LibraryStore::backupFolder() {
    std::string chosen = text::trimmed(settings().backupFolder);
    if (!chosen.empty()) return chosen;
    if (keepsNothingOnDisk_) return scratchBackupFolder();
    return supportFolder() / "Backups";
}

fs::path LibraryStore::scratchBackupFolder() const {
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    return (error ? fs::path("/tmp") : temporary) / ("Vevuvez-Scratch-Backups-" + std::to_string(identity_));
}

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
