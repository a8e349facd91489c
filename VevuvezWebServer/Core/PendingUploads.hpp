#pragma once

// What a page keeps between two requests of one task: a cover found by an ISBN look-up until
// the book is saved, and an uploaded backup (with the key typed for it) until the restore is
// confirmed.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"

namespace vevuvez::web {

// Safe from any thread; each operation takes the uploads' own lock.
class PendingUploads {
public:
    static constexpr double backupLifetime = 3600;  // seconds an upload waits for its restore

    PendingUploads() = default;
    // Every uploaded backup still waiting goes with its folder.
    ~PendingUploads();
    PendingUploads(const PendingUploads&) = delete;
    PendingUploads& operator=(const PendingUploads&) = delete;

    // Kept under a new key of 24 hexadecimal digits for an hour; ended covers go first.
    std::string addCover(Bytes data, Date now);
    // Ended covers are still found until the next cover is added.
    std::optional<Bytes> cover(const std::string& key) const;

    // The bytes as a new file "vevuvez-restore-<16 hexadecimal digits>.sqlite" of mode 0600, made
    // with O_EXCL in the uploads' own folder (mode 0700, made in the temporary folder when first
    // needed). Throws FileError.
    std::filesystem::path writeBackupFile(const Bytes& data);
    // Deletes a file of writeBackupFile's; any other path is left alone.
    void deleteBackupFile(const std::filesystem::path& file);

    // Registered for backupLifetime; ended uploads go first, their files deleted.
    std::string addBackup(std::filesystem::path location, std::optional<LibraryKey> libraryKey, Date now = Date::now());
    std::optional<std::filesystem::path> backup(const std::string& key, Date now = Date::now());
    std::optional<LibraryKey> backupKey(const std::string& key, Date now = Date::now());
    // Forgets the upload and deletes its file (when it is one of writeBackupFile's).
    void removeBackup(const std::string& key);
    // Forgets the uploads that ended by now and deletes their files.
    void pruneBackups(Date now);

private:
    struct Cover {
        Bytes data;
        Date expires;
    };
    struct Upload {
        std::filesystem::path location;
        std::optional<LibraryKey> key;
        Date expires;
    };
    void pruneLocked(Date now);
    void deleteLocked(const std::filesystem::path& file);

    mutable std::mutex lock_;
    std::map<std::string, Cover> covers_;
    std::map<std::string, Upload> backups_;
    std::filesystem::path folder_;  // empty until the first upload
};

}  // namespace vevuvez::web
