#pragma once

// Looking into a backup file before it is restored. The file comes from outside (a folder anyone
// may write to, an upload), so it is attached read-only to a private connection that runs none of
// its triggers or views, and it must pass the engine's integrity check.

#include <filesystem>
#include <optional>

#include "VevuvezKit/Backups/Backup.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez::backupCheck {

// inspectBackup(at:key:): what the file holds when `key` (none: a plain file) opens it and it is a
// library of a schema version this program reads. Throws LibraryError backupUnreadable ("the file
// is missing", "it isn't a Vevuvez library", "it was made by a newer version of Vevuvez") or
// backupNeedsKey; SQLiteError only when no private connection opens. The engine's own messages
// are never shown, and the key never appears in any text.
BackupSummary inspect(const std::filesystem::path& file, const std::optional<Bytes>& key);

}  // namespace vevuvez::backupCheck
