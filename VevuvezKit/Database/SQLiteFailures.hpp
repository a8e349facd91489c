#pragma once

// The database failures a caller is told about in words of their own rather than as a fault.

#include "VevuvezKit/Database/SQLiteError.hpp"

namespace vevuvez {

// Another connection held the write lock for longer than the busy timeout.
inline bool isBusy(const SQLiteError& e) { return (e.code() & 0xff) == 5; }
// The disk (or the file system's quota) had no room for what was written.
inline bool isDiskFull(const SQLiteError& e) { return (e.code() & 0xff) == 13; }

}  // namespace vevuvez
