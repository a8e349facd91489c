#include <sqlcipher/sqlite3.h>

#include <fstream>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/Internal/DatabaseFiles.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/NotALibrary.hpp"

namespace vevuvez {

namespace fs = std::filesystem;
using namespace databaseFiles;

namespace {

std::function<void(LibraryStore::EncryptionStep)>& checkpointSlot() {
    static std::function<void(LibraryStore::EncryptionStep)> slot;
    return slot;
}

void reach(LibraryStore::EncryptionStep step) {
    if (auto& checkpoint = checkpointSlot()) checkpoint(step);
}

// Exists with at least one byte; a zero-byte file or one whose size can't be read counts as none.
bool hasContent(const std::string& path) {
    std::error_code error;
    if (!fs::exists(path, error) || error) return false;
    auto size = fs::file_size(path, error);
    return !error && size >= 1;
}

// A file there that holds nothing: what a copy or a restore that failed leaves, never a library to
// start afresh in.
bool isEmptyFile(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error) || error) return false;
    auto size = fs::file_size(path, error);
    return !error && size == 0;
}

// The first bytes of the kinds of file most often put in a library's place (a compressed copy, an
// archive, a document), which no key opens.
bool hasOtherFormatSignature(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char start[5] = {};
    file.read(start, sizeof start);
    std::string_view head(start, size_t(file.gcount()));
    return head.starts_with("\x1f\x8b") || head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06") ||
           head.starts_with("%PDF-");
}

// The vault first, the key file when the vault fails; the key file's error ends the open.
void saveKey(const LibraryKey& key, const std::string& path, KeyVault& vault) {
    try {
        vault.saveKey(key, path);
        return;
    } catch (...) {
    }
    FileKeyVault().saveKey(key, path);
}

// An encryption stopped between moving the plain library aside and moving its encrypted copy in
// leaves the library only at ".unencrypted"; without this the open would make an empty library.
void restoreSetAside(const std::string& path) {
    std::string aside = path + ".unencrypted";
    if (hasContent(path) || !hasContent(aside)) return;
    move(aside, path);
    std::error_code ignored;
    if (fs::exists(aside + "-wal", ignored)) fs::rename(aside + "-wal", path + "-wal", ignored);
    removeQuietly(aside + "-shm");
}

std::string quotedIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// Steps 2 to 9: the copy holds what the plain library holds, or an SQLiteError says why not.
void exportCheckedCopy(const std::string& path, const std::string& copy, const LibraryKey& key) {
    SQLiteDatabase plain(path, std::nullopt);
    // Everything in the write-ahead log goes into the file that is moved aside.
    plain.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    plain.export_(copy, key.bytes);
    reach(LibraryStore::EncryptionStep::copyExported);

    SQLiteDatabase encrypted(copy, key.bytes);
    auto integrity = encrypted.query("PRAGMA integrity_check");
    if (integrity.empty() || integrity.front().string("integrity_check") != "ok")
        throw SQLiteError(11, "the encrypted copy is damaged");
    if (encrypted.userVersion() != plain.userVersion())
        throw SQLiteError(1, "the encrypted copy has a different version");
    auto tables = plain.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    for (const auto& table : tables) {
        std::string name = table.string("name");
        std::string count = "SELECT COUNT(*) AS n FROM " + quotedIdentifier(name);
        auto mine = plain.query(count), theirs = encrypted.query(count);
        if (mine.empty() != theirs.empty() || (!mine.empty() && mine.front().int_("n") != theirs.front().int_("n")))
            throw SQLiteError(1, "the encrypted copy of " + name + " has a different number of rows");
    }
}

// Read without writing a byte: a plain file of another program is left exactly as it was.
bool isPlainLibrary(const std::string& path) {
    try {
        SQLiteDatabase db(":memory:", std::nullopt, SQLiteDatabase::Access::examining);
        db.query("ATTACH DATABASE ? AS plain KEY ''", {SQLiteValue(backupFiles::readOnlyURI(path))});
        auto version = db.query("PRAGMA plain.user_version");
        if (version.empty() || version.front().int_("user_version") < 1) return false;
        auto tables = db.query(
            "SELECT count(*) AS n FROM plain.sqlite_master WHERE type = 'table' AND "
            "name IN ('books', 'students', 'loans', 'settings')");
        return !tables.empty() && tables.front().int_("n") == 4;
    } catch (const SQLiteError&) {
        return false;
    }
}

}  // namespace

std::string NotALibrary::description() const { return tr("This file isn't a Vevuvez library."); }

void LibraryStore::setEncryptionCheckpoint(std::function<void(EncryptionStep)> checkpoint) {
    checkpointSlot() = std::move(checkpoint);
}

std::optional<std::string> LibraryStore::recoveryKey() const {
    if (!libraryKey_) return std::nullopt;
    return LibraryKey{*libraryKey_}.recoveryText();
}

std::shared_ptr<LibraryStore> LibraryStore::open(const std::string& path, const std::optional<LibraryKey>& key,
                                                 KeyVault& vault) {
    if (path == ":memory:" || path.empty()) return std::make_shared<LibraryStore>(path, std::nullopt);
    restoreSetAside(path);
    // Opened as a damaged library is, so the school restores a backup rather than lends into an
    // empty one.
    if (isEmptyFile(path)) throw SQLiteError(SQLITE_CORRUPT, "database disk image is malformed (the file is empty)");
    bool exists = hasContent(path);
    if (exists && hasOtherFormatSignature(path)) throw NotALibrary();

    std::optional<LibraryKey> found = key;
    if (!found) found = LibraryKey::fromEnvironment();
    if (!found) found = vault.loadKey(path);
    if (!found) found = FileKeyVault().loadKey(path);

    if (exists && SQLiteDatabase::isPlainSQLite(path) == true) {
        if (!isPlainLibrary(path)) throw NotALibrary();
        LibraryKey chosen = found ? *found : LibraryKey::random();
        saveKey(chosen, path, vault);
        Internals::encryptInPlace(path, chosen);
        auto store = Internals::openExisting(path, chosen, vault);
        store->internals().encryptPlainBackups();
        return store;
    }
    if (exists) {
        if (!found) throw LibraryError::libraryKeyMissing();
        auto store = Internals::openExisting(path, *found, vault);
        // An encryption stopped after its copy was moved in leaves the plain library beside it;
        // the encrypted file opened, so that plain copy of the pupils' data goes.
        removeWithCompanions(path + ".unencrypted");
        store->internals().encryptPlainBackups();
        return store;
    }
    LibraryKey chosen = found ? *found : LibraryKey::random();
    saveKey(chosen, path, vault);
    return std::make_shared<LibraryStore>(path, chosen.bytes);
}

std::shared_ptr<LibraryStore> LibraryStore::Internals::openExisting(const std::string& path, const LibraryKey& key,
                                                                    KeyVault& vault) {
    std::shared_ptr<LibraryStore> store;
    try {
        store = std::make_shared<LibraryStore>(path, key.bytes);
    } catch (const SQLiteError& e) {
        if (e.code() == SQLITE_NOTADB || e.code() == SQLITE_CANTOPEN) throw LibraryError::libraryKeyWrong();
        throw;
    }
    // A key that opened the library (a typed recovery key, the environment) is kept for next time.
    if (vault.loadKey(path) != key) {
        try {
            saveKey(key, path, vault);
        } catch (...) {
        }
    }
    return store;
}

void LibraryStore::Internals::encryptInPlace(const std::string& path, const LibraryKey& key) {
    const std::string copy = path + ".encrypting", aside = path + ".unencrypted";
    removeWithCompanions(copy);
    try {
        exportCheckedCopy(path, copy, key);
    } catch (...) {
        removeWithCompanions(copy);
        throw;
    }
    reach(EncryptionStep::copyChecked);

    removeWithCompanions(aside);
    move(path, aside);
    reach(EncryptionStep::plainMovedAside);
    removeCompanions(path);
    try {
        move(copy, path);
    } catch (...) {
        std::error_code ignored;
        fs::rename(aside, path, ignored);
        throw;
    }
    reach(EncryptionStep::copyMovedIn);
    try {
        SQLiteDatabase check(path, key.bytes);
    } catch (...) {
        removeQuietly(path);
        std::error_code ignored;
        fs::rename(aside, path, ignored);
        throw;
    }
    reach(EncryptionStep::copyReopened);
    removeWithCompanions(aside);
}

}  // namespace vevuvez
