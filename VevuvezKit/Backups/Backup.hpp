#pragma once

// Backups of a library: whole copies of its database, one file each, named after the moment they
// were made ("Library-yyyy-MM-dd-HHmmss.sqlite" in local time) in one backup folder. The store's
// operations (LibraryStore.hpp, "Backups") make, list, prune, check and restore them; what they
// are made of lives here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// One backup file.
struct BackupInfo {
    std::filesystem::path url;
    Date date;         // read back from the file's name, whole seconds
    int64_t size = 0;  // bytes; 0 when the file system can't tell

    // BackupInfo.init(url:): none unless the name is "Library-" + a stamp + ".sqlite", exactly.
    static std::optional<BackupInfo> from(const std::filesystem::path& file);

    // {"url": "file:///…", "date": seconds since 2001, "size": bytes}, all required.
    Json toJson() const;
    static BackupInfo fromJson(const Json& json);
    friend bool operator==(const BackupInfo&, const BackupInfo&) = default;
};

// The server's answer to "backUp": {"url": …}.
struct BackupResult {
    std::filesystem::path url;

    Json toJson() const;
    static BackupResult fromJson(const Json& json);
    friend bool operator==(const BackupResult&, const BackupResult&) = default;
};

// What a backup holds, shown before it is restored.
struct BackupSummary {
    int64_t books = 0;
    int64_t students = 0;
    int64_t loansOut = 0;
    friend bool operator==(const BackupSummary&, const BackupSummary&) = default;
};

namespace backupFiles {

// "Library-2025-03-03-140509.sqlite" for 14:05:09 local time on 3 March 2025.
std::string fileName(Date at);
// The moment a name stands for; none unless it is exactly such a name.
std::optional<Date> dateOfName(const std::string& fileName);

// The engine's read-only URI of a file: "%", "?" and "#" escaped, "file://" + path + "?mode=ro".
std::string readOnlyURI(const std::filesystem::path& file);

// A file path as URL text ("file:///a%20b") and back; a text that is no file URL is read as a path.
std::string fileURLText(const std::filesystem::path& file);
std::filesystem::path pathOfURLText(const std::string& text);

// Where a backup is written before it is complete: beside its final name, under a name no listing
// reads, marked with this process's id.
std::filesystem::path partialName(const std::filesystem::path& target);
// Removes what a process that no longer runs left unfinished in the folder. Never fails.
void removeAbandonedPartials(const std::filesystem::path& folder) noexcept;
// Flushes a written file, renames it over `to` and flushes the folder, so that `to` names a whole
// file at every moment and after a power cut. Throws FileError.
void commitFile(const std::filesystem::path& from, const std::filesystem::path& to);

// A folder of mode 0700 of its own in the temporary folder ("<prefix><UUID>"), removed with what
// it holds when this goes, however its scope is left.
class PrivateFolder {
public:
    // Throws FileError.
    explicit PrivateFolder(const std::string& prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Copies a file in under `name`, mode 0600. Throws FileError.
    std::filesystem::path copyIn(const std::filesystem::path& file, const std::string& name) const;

private:
    std::filesystem::path path_;
};

}  // namespace backupFiles

}  // namespace vevuvez
