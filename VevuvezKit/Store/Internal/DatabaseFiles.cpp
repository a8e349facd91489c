/*
 * Removals swallow their errors, so a missing file is no obstacle, while a failed move throws.
 */
#include "VevuvezKit/Store/Internal/DatabaseFiles.hpp"

#include <filesystem>

#include "VevuvezKit/Core/FileError.hpp"

namespace vevuvez::databaseFiles {

namespace fs = std::filesystem;

void removeQuietly(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

void removeCompanions(const std::string& database) {
    removeQuietly(database + "-wal");
    removeQuietly(database + "-shm");
}

void removeWithCompanions(const std::string& database) {
    removeQuietly(database);
    removeCompanions(database);
}

void move(const std::string& from, const std::string& to) {
    // Renames this one file only: companions stay under the old name, and the error thrown names
    // the source path.
    std::error_code error;
    fs::rename(from, to, error);
    if (error) throw FileError(from, error);
}

}  // namespace vevuvez::databaseFiles
