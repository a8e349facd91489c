/*
 * Opens further connections to the same database file and tells how a read-only store stands
 * against the commits counted in the shared ledger. readConsistently gives a read one snapshot and
 * notes in snapshotCommits which commit count it matches, and prepareSuggestions builds the engine
 * inside it. Ledger counts are read only under the ledger's lock.
 */
#include <sqlcipher/sqlite3.h>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

std::shared_ptr<LibraryStore> LibraryStore::openReader() const {
    if (remote_ || keepsNothingOnDisk_) return nullptr;
    const char* file = sqlite3_db_filename(db_.handle(), "main");
    // SQLite gives a null or empty name for a database without a file, which a second connection
    // couldn't reach.
    if (!file || !*file) return nullptr;
    return std::make_shared<LibraryStore>(std::string(file), libraryKey_, SQLiteDatabase::Access::readOnly);
}

std::shared_ptr<LibraryStore> LibraryStore::openWriter() const {
    if (remote_ || keepsNothingOnDisk_) return nullptr;
    const char* file = sqlite3_db_filename(db_.handle(), "main");
    if (!file || !*file) return nullptr;
    return std::make_shared<LibraryStore>(std::string(file), libraryKey_);
}

bool LibraryStore::behindTheWriters() const {
    ReadingLedger* ledger = db_.isReadOnly() ? working_->ledger.get() : nullptr;
    if (!ledger) return false;
    const int64_t held = working_->reading.commitsHeld;
    std::lock_guard guard(ledger->lock);
    // A negative count means the commits held aren't known, so the store counts as behind. Holding
    // 5 with the ledger at 5 is up to date; at 6 it is behind.
    return held < 0 || ledger->commits > held;
}

bool LibraryStore::suggestionsReady() {
    if (remote_) return false;
    ReadingLedger* ledger = db_.isReadOnly() ? working_->ledger.get() : nullptr;
    if (!ledger) return working_->reading.engine != nullptr;
    int64_t commits = 0;
    {
        // This lock is released before the engine's is taken, so the two are never held together
        // here.
        std::lock_guard guard(ledger->lock);
        commits = ledger->commits;
    }
    std::lock_guard guard(ledger->readersEngine.lock);
    return internals().readersEngineFollows(commits);
}

void LibraryStore::leavePicksUnbuilt(bool leave) { working_->picksLeftUnbuilt = leave; }

void LibraryStore::prepareSuggestions() {
    if (remote_) return;
    working_->preparingSuggestions = true;
    try {
        readConsistently([&] { internals().suggestionEngine(); });
    } catch (...) {
        working_->preparingSuggestions = false;
        throw;
    }
    working_->preparingSuggestions = false;
}

void LibraryStore::readConsistently(const std::function<void()>& body) {
    // SQLite refuses a BEGIN inside a transaction, so a nested call runs in the one already open.
    if (remote_ || db_.inTransaction()) return body();
    ReadingLedger* ledger = db_.isReadOnly() ? working_->ledger.get() : nullptr;
    std::pair<int64_t, int64_t> sampled;
    if (ledger) {
        std::lock_guard guard(ledger->lock);
        sampled = ledger->sample();
    }
    db_.execute("BEGIN");
    try {
        if (ledger) {
            db_.query("PRAGMA data_version");  // the snapshot is taken here
            std::lock_guard guard(ledger->lock);
            // BEGIN alone takes no snapshot, so a commit may land after the first sample. Only two
            // equal samples tie the snapshot to a count; otherwise -1 marks it unknown.
            working_->snapshotCommits = ledger->sample() == sampled ? sampled.first : -1;
        }
        body();
    } catch (...) {
        working_->snapshotCommits = -1;
        // A failed ROLLBACK is swallowed so that the caller gets the body's own exception.
        try {
            db_.execute("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
    working_->snapshotCommits = -1;
    db_.execute("COMMIT");
}

}  // namespace vevuvez
