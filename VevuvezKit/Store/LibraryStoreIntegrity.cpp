/*
 * Checks the library file for damage with SQLite's quick_check and handles what follows.
 * LibraryCheck does this on its own connection, under a write lock when it can get one, while
 * passesQuickCheck uses the store's connection. markDamaged makes the database refuse writes, and
 * goOnDespiteDamage logs the choice to carry on. forEachBookID separately walks the ids of a local
 * library.
 */
#include <sqlcipher/sqlite3.h>

#include <stdexcept>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Database/SQLiteFailures.hpp"
#include "VevuvezKit/Store/BookIDs.hpp"
#include "VevuvezKit/Store/Calls/Backups.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryCheck.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

std::string LibraryStore::damagedMessage() {
    return tr(
        "The library file is damaged. Restore the library from a backup (Settings › Backups › Restore from a "
        "backup, here or in the desktop program). Until then nothing new is saved.");
}

namespace {

bool quickCheckPasses(SQLiteDatabase& db) {
    try {
        auto rows = db.query("PRAGMA quick_check");
        // A sound file yields exactly one row reading "ok"; otherwise the rows describe problems.
        return rows.size() == 1 && rows.front().string("quick_check") == "ok";
    } catch (const SQLiteError& e) {
        // The low byte is the primary result code. SQLITE_CORRUPT_INDEX, 779, is 3 * 256 + 11 and
        // so reduces to 11, SQLITE_CORRUPT. Other errors, such as a busy database, say nothing
        // about damage and are thrown on.
        int code = e.code() & 0xff;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return false;
        throw;
    }
}

}  // namespace

bool LibraryStore::passesQuickCheck() {
    if (remote_) return true;
    return quickCheckPasses(db_);
}

std::unique_ptr<LibraryCheck> LibraryCheck::begin(LibraryStore& store) {
    if (store.isRemote() || store.keepsNothingOnDisk()) return nullptr;
    const char* file = sqlite3_db_filename(LibraryStore::Internals(store).db_.handle(), "main");
    // SQLite gives no file name for an in-memory or temporary database, and a second connection
    // needs one to open.
    if (!file || !*file) return nullptr;
    auto db = std::make_unique<SQLiteDatabase>(std::string(file), store.libraryKey());
    try {
        // Takes the write lock up front, so no other connection can write during the check. If
        // another holds it, the check goes ahead without a transaction.
        db->execute("BEGIN IMMEDIATE");
    } catch (const SQLiteError& e) {
        if (!isBusy(e)) throw;
    }
    return std::unique_ptr<LibraryCheck>(new LibraryCheck(std::move(db)));
}

LibraryCheck::~LibraryCheck() { release(); }

// A pass frees the lock at once. A failure keeps it, along with cut_, until release runs or the
// object is destroyed, so other writers stay shut out meanwhile.
bool LibraryCheck::passes() {
    bool passed = quickCheckPasses(*db_);
    if (passed)
        release();
    else if (db_->inTransaction())
        cut_ = std::make_unique<CuttingWaits>();
    return passed;
}

void LibraryCheck::release() noexcept {
    try {
        if (db_ && db_->inTransaction()) db_->execute("ROLLBACK");
    } catch (...) {
        // The connection's end lets the lock go as well.
        db_.reset();
    }
    cut_.reset();
}

void LibraryStore::markDamaged() {
    if (remote_ || keepsNothingOnDisk_) return;
    // SQLite's own words first, so whatever reads the failure knows it for a damaged file.
    db_.refuseWrites("database disk image is malformed. " + damagedMessage());
}

void LibraryStore::goOnDespiteDamage(const std::optional<StaffMember>& by, Date now) {
    if (remote_) return remoteCall(calls::goOnWithoutRestoring);
    // A library not marked as damaged gets no activity row.
    if (!isDamaged()) return;
    db_.refuseWrites("");
    // Logged whoever chose, signed in or not: it is the one record of why the damage stayed.
    db_.query("INSERT INTO activity(at, who, action, detail) VALUES(?,?,?,?)",
              {now.databaseValue(), by ? by->displayName : tr("No one signed in"),
               std::string("Chose to go on with a damaged library"), std::string()});
}

}  // namespace vevuvez

namespace vevuvez {

void forEachBookID(LibraryStore& store, const std::function<bool(int64_t)>& each) {
    // Throws instead of returning no ids, which a caller could mistake for an empty library.
    if (store.isRemote()) throw std::logic_error("forEachBookID reads a local library only");
    LibraryStore::Internals(store).db_.forEachRowWhile(
        "SELECT id FROM books", {}, [&](const SQLiteDatabase::RowView& row) { return each(row.int_(0)); });
}

}  // namespace vevuvez
