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
    PendingUploads() = default;
    PendingUploads(const PendingUploads&) = delete;
    PendingUploads& operator=(const PendingUploads&) = delete;

    // Kept under a new key of 24 hexadecimal digits for an hour; ended covers go first.
    std::string addCover(Bytes data, Date now);
    // Ended covers are still found until the next cover is added.
    std::optional<Bytes> cover(const std::string& key) const;

    // Uploaded backups live until the server stops.
    std::string addBackup(std::filesystem::path location, std::optional<LibraryKey> libraryKey);
    std::optional<std::filesystem::path> backup(const std::string& key) const;
    std::optional<LibraryKey> backupKey(const std::string& key) const;

private:
    struct Cover {
        Bytes data;
        Date expires;
    };
    mutable std::mutex lock_;
    std::map<std::string, Cover> covers_;
    std::map<std::string, std::filesystem::path> backups_;
    std::map<std::string, LibraryKey> backupKeys_;
};

}  // namespace vevuvez::web
