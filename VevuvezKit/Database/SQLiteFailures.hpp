#pragma once

// The database failures a caller is told about in words of their own rather than as a fault.

#include <cerrno>

#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Database/SQLiteError.hpp"

namespace vevuvez {

// Another connection held the write lock for longer than the busy timeout.
inline bool isBusy(const SQLiteError& e) { return (e.code() & 0xff) == 5; }
// The file is damaged (SQLite's "database disk image is malformed"), or a damaged library's
// store refused the write.
inline bool isDamagedFile(const SQLiteError& e) { return (e.code() & 0xff) == 11; }
// The disk (or the file system's quota) had no room for what was written.
inline bool isDiskFull(const SQLiteError& e) { return (e.code() & 0xff) == 13; }
inline bool isDiskFull(const FileError& e) { return e.code().value() == ENOSPC || e.code().value() == EDQUOT; }
// Either of the two, whichever a write or a backup met.
inline bool isDiskFull(const std::exception& e) {
    if (auto* sqlite = dynamic_cast<const SQLiteError*>(&e)) return isDiskFull(*sqlite);
    if (auto* file = dynamic_cast<const FileError*>(&e)) return isDiskFull(*file);
    return false;
}

}  // namespace vevuvez
