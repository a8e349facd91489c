#pragma once

// Moving and removing database files with their "-wal" and "-shm" companions, for opening and
// encrypting libraries and their backups.

#include <string>

namespace vevuvez::databaseFiles {

// Failures ignored.
void removeQuietly(const std::string& path);
// The "-wal" and "-shm" files beside the database, not the database itself.
void removeCompanions(const std::string& database);
void removeWithCompanions(const std::string& database);
// A rename; throws FileError.
void move(const std::string& from, const std::string& to);

}  // namespace vevuvez::databaseFiles
