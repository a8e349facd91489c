#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VevuvezKit/Database/SQLiteDatabase.hpp"

namespace vevuvez::LibrarySchema {

// The version migrate() reaches. A file at a higher version is left as it is.
inline constexpr int64_t schemaVersion = 18;

// Runs every step the database lacks, in order, each in its own BEGIN IMMEDIATE transaction that
// also writes the step's number as the user version, so a step and its version commit together or
// not at all. Stops at the first failing step and throws its SQLiteError; the steps before stay.
void migrate(SQLiteDatabase& db);

// The indexes the desk's hot paths need beyond the format's own, all named "perf_…", created when
// missing in one transaction on a writable library at the current version. They change no table
// and no version, so every reader of the format opens the file as before. Never fails: a file
// that can't take them works without them.
void addSpeedIndexes(SQLiteDatabase& db) noexcept;
std::vector<std::string> speedIndexNames();

// Step 10: adds books.title_key, fills it for every book and indexes it. Runs inside the step's
// transaction.
void migrateTitleKeys(SQLiteDatabase& db);

}  // namespace vevuvez::LibrarySchema
