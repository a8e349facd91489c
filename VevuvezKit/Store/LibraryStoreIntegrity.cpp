#include <sqlcipher/sqlite3.h>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/Calls/Backups.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

std::string LibraryStore::damagedMessage() {
    return tr(
        "The library file is damaged. Restore the library from a backup (Settings › Backups › Restore from a "
        "backup, here or in the desktop program). Until then nothing new is saved.");
}

bool LibraryStore::passesQuickCheck() {
    if (remote_) return true;
    try {
        auto rows = db_.query("PRAGMA quick_check");
        return rows.size() == 1 && rows.front().string("quick_check") == "ok";
    } catch (const SQLiteError& e) {
        int code = e.code() & 0xff;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return false;
        throw;
    }
}

void LibraryStore::markDamaged() {
    if (remote_ || keepsNothingOnDisk_) return;
    // SQLite's own words first, so whatever reads the failure knows it for a damaged file.
    db_.refuseWrites("database disk image is malformed. " + damagedMessage());
}

void LibraryStore::goOnDespiteDamage(const std::optional<StaffMember>& by, Date now) {
    if (remote_) return remoteCall(calls::goOnWithoutRestoring);
    if (!isDamaged()) return;
    db_.refuseWrites("");
    // Logged whoever chose, signed in or not: it is the one record of why the damage stayed.
    db_.query("INSERT INTO activity(at, who, action, detail) VALUES(?,?,?,?)",
              {now.databaseValue(), by ? by->displayName : tr("No one signed in"),
               std::string("Chose to go on with a damaged library"), std::string()});
}

}  // namespace vevuvez
