#include "VevuvezKit/Backups/BackupCheck.hpp"

#include <algorithm>
#include <array>
#include <fstream>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Database/LibrarySchema.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Security/Hashes.hpp"

namespace vevuvez::backupCheck {

namespace fs = std::filesystem;

namespace {

LibraryError notALibrary() { return LibraryError::backupUnreadable(tr("it isn't a Vevuvez library")); }

// The engine's raw-key form; an empty text reads the file as plain SQLite.
struct KeyText {
    std::string text;
    explicit KeyText(const std::optional<Bytes>& key) : text(key ? "x'" + hexString(*key) + "'" : "") {}
    ~KeyText() { std::fill(text.begin(), text.end(), '\0'); }
};

// An encrypted library is whole pages of what reads as noise: a file of another size, or whose
// start is mostly the same few bytes (any text), was never one, whatever key is tried.
bool mayBeEncryptedLibrary(const fs::path& file) {
    std::error_code error;
    auto size = fs::file_size(file, error);
    if (error || size < 512 || size % 512 != 0) return false;
    std::ifstream in(file, std::ios::binary);
    char start[1024];
    in.read(start, sizeof start);
    std::array<bool, 256> seen{};
    for (std::streamsize i = 0; i < in.gcount(); ++i) seen[static_cast<unsigned char>(start[i])] = true;
    // Noise of 512 bytes or more shows some 220 of the 256 values; text a hundred at most.
    return std::count(seen.begin(), seen.end(), true) >= 160;
}

int64_t count(SQLiteDatabase& db, const char* sql) {
    auto rows = db.query(sql);
    return rows.empty() ? 0 : rows.front().int_("n");
}

}  // namespace

BackupSummary inspect(const fs::path& file, const std::optional<Bytes>& key) {
    std::error_code error;
    if (!fs::exists(file, error)) throw LibraryError::backupUnreadable(tr("the file is missing"));

    SQLiteDatabase db(":memory:", std::nullopt, SQLiteDatabase::Access::examining);
    try {
        KeyText keyText(key);
        // Path and key bound, never part of the statement's text.
        db.query("ATTACH DATABASE ? AS backup KEY ?",
                 {SQLiteValue(backupFiles::readOnlyURI(file)), SQLiteValue(keyText.text)});
        db.query("SELECT count(*) AS n FROM backup.sqlite_master");
    } catch (const SQLiteError&) {
        if (SQLiteDatabase::isPlainSQLite(file) == false && mayBeEncryptedLibrary(file))
            throw LibraryError::backupNeedsKey();
        throw notALibrary();
    }

    int64_t version = 0;
    try {
        auto rows = db.query("PRAGMA backup.user_version");
        if (rows.empty()) throw notALibrary();
        version = rows.front().int_("user_version");
    } catch (const SQLiteError&) {
        throw notALibrary();
    }
    if (version < 1) throw notALibrary();
    if (version > LibrarySchema::schemaVersion)
        throw LibraryError::backupUnreadable(tr("it was made by a newer version of Vevuvez"));

    try {
        // The check walks every index against its table; with the default page cache an encrypted
        // file's pages are read and decrypted again and again (minutes for a school's ten years).
        db.query("PRAGMA backup.cache_size = -65536");
        auto verdict = db.query("PRAGMA backup.integrity_check");
        if (verdict.empty() || verdict.front().string("integrity_check") != "ok") throw notALibrary();
        // This program makes neither; once restored, a trigger would run on every change.
        if (count(db, "SELECT count(*) AS n FROM backup.sqlite_master WHERE type IN ('trigger', 'view')") > 0)
            throw notALibrary();
        if (count(db,
                  "SELECT count(*) AS n FROM backup.sqlite_master WHERE type = 'table' AND "
                  "name IN ('books', 'students', 'loans')") != 3)
            throw notALibrary();
        BackupSummary summary;
        summary.books = count(db, "SELECT COUNT(*) AS n FROM backup.books");
        summary.students = count(db, "SELECT COUNT(*) AS n FROM backup.students");
        summary.loansOut = count(db, "SELECT COUNT(*) AS n FROM backup.loans WHERE returned_at IS NULL");
        return summary;
    } catch (const SQLiteError&) {
        throw notALibrary();
    }
}

}  // namespace vevuvez::backupCheck
