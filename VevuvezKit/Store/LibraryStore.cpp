#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/Store/Calls/Administration.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

#include <unistd.h>

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "VevuvezKit/Core/DataFolder.hpp"
#include "VevuvezKit/Database/ProgramEnd.hpp"

namespace vevuvez {

namespace fs = std::filesystem;

namespace {

// The store's identity: the process id above a counter, so that two processes sharing the
// temporary folder never name the same scratch folder.
uint64_t nextIdentity() {
    static std::atomic<uint32_t> counter{0};
    return (uint64_t(uint32_t(::getpid())) << 32) | ++counter;
}

// The connection's pager's data version, -2 when it can't be read.
int64_t pagerVersion(sqlite3* db) {
    unsigned version = 0;
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK ? int64_t(version) : -2;
}

// Every store of this process on one file counts its commits in the same ledger, so that a reader
// of any of them knows what each commit did (the desktop and its sharing server write one file).
std::shared_ptr<ReadingLedger> ledgerOfFile(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<ReadingLedger>> ledgers;
    std::error_code failed;
    std::string file = fs::weakly_canonical(path, failed).string();
    if (failed) file = path;
    std::lock_guard guard(lock);
    std::erase_if(ledgers, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<ReadingLedger>& kept = ledgers[file];
    auto ledger = kept.lock();
    if (!ledger) kept = ledger = std::make_shared<ReadingLedger>();
    return ledger;
}

}  // namespace

LibraryStore::LibraryStore(const std::string& path, const std::optional<Bytes>& key)
    : LibraryStore(path, key, SQLiteDatabase::Access::readWrite) {}

LibraryStore::LibraryStore(const std::string& path, const std::optional<Bytes>& key, SQLiteDatabase::Access access)
    : db_(path, key, access), libraryKey_(key), identity_(nextIdentity()), working_(std::make_unique<Working>()) {
    keepsNothingOnDisk_ = path == ":memory:" || path.empty();
    sqlite3_update_hook(
        db_.handle(),
        [](void* at, int, const char* database, const char* table, sqlite3_int64) {
            if (std::strcmp(database, "main") != 0) return;
            auto& working = *static_cast<Working*>(at);
            auto& counted = working.tableWrites;
            if (std::strcmp(table, "settings") == 0)
                ++counted.settings;
            else if (std::strcmp(table, "staff") == 0)
                ++counted.staff;
            else if (std::strcmp(table, "activity") == 0)
                ++counted.activity;
            if (working.ledger && working.ledgerWriter.handle && !working.ledgerWriter.marked) {
                // Before any of the write can be seen: a reader's snapshot taken from here until it
                // is counted holds an unknown number of commits.
                std::lock_guard guard(working.ledger->lock);
                working.ledgerWriter.marked = true;
                ++working.ledger->marks;
                ++working.ledger->marked;
            }
        },
        working_.get());
    // A transaction taken back whole (a failed commit among them) takes what was folded in it.
    sqlite3_rollback_hook(
        db_.handle(),
        [](void* at) {
            auto& working = *static_cast<Working*>(at);
            auto& reading = working.reading;
            if (reading.uncommittedFolds != 0) reading.stamp = {-1, -1};  // dropped on the next read
            auto& me = working.ledgerWriter;
            if (!working.ledger || !me.handle) return;  // a reader's, which writes nothing
            std::lock_guard guard(working.ledger->lock);
            if (me.marked) --working.ledger->marked;
            me.marked = false;
            me.committing = false;
            me.changesAtEnd = sqlite3_total_changes64(me.handle) - working.tableWrites.activity;
        },
        working_.get());
    if (access == SQLiteDatabase::Access::readOnly && !keepsNothingOnDisk_) working_->ledger = ledgerOfFile(path);
    if (access == SQLiteDatabase::Access::readWrite && !keepsNothingOnDisk_) {
        sqlite3_wal_hook(
            db_.handle(),
            [](void* at, sqlite3* db, const char* database, int frames) {
                auto& working = *static_cast<Working*>(at);
                if (std::strcmp(database, "main") == 0 && working.ledger) {
                    auto& ledger = *working.ledger;
                    auto& me = working.ledgerWriter;
                    const int64_t changes = sqlite3_total_changes64(db) - working.tableWrites.activity;
                    const int64_t version = pagerVersion(db);
                    std::lock_guard guard(ledger.lock);
                    ++ledger.commits;
                    if (me.marked) --ledger.marked;
                    me.marked = false;
                    // Without the commit hook's part (another hook took its place) the commit is a barrier.
                    const bool hooked = me.committing;
                    if (!hooked) {
                        me.changesBefore = me.changesAtEnd;
                        me.folds.clear();
                    }
                    ledger.entries.push_back({.commit = ledger.commits,
                                              .writer = &me,
                                              .changesBefore = me.changesBefore,
                                              .changesAfter = changes,
                                              .followsOn = hooked && !me.othersSeen && version == me.pagerVersion});
                    if (ledger.entries.size() > ReadingLedger::kept) ledger.entries.pop_front();
                    me.changesAtEnd = changes;
                    me.pagerVersion = version;
                    me.othersSeen = false;
                    me.committing = false;
                    me.lastCommitCounted = true;
                    me.lastCommit = ledger.commits;
                }
                // As SQLite's own hook, which this one takes the place of.
                if (frames >= 1000) sqlite3_wal_checkpoint(db, database);
                return SQLITE_OK;
            },
            working_.get());
    }
    if (access == SQLiteDatabase::Access::readWrite && !keepsNothingOnDisk_) {
        // Every commit of a write moves the pager's data version by one, also one that writes no
        // page (an update to the same values, a write transaction that only read), which never
        // reaches the log's hook: the version it starts from tells whether another connection's
        // commit came in since this connection's last.
        sqlite3_commit_hook(
            db_.handle(),
            [](void* at) {
                auto& working = *static_cast<Working*>(at);
                auto& me = working.ledgerWriter;
                if (!working.ledger || !me.handle || sqlite3_txn_state(me.handle, "main") != SQLITE_TXN_WRITE) return 0;
                const int64_t version = pagerVersion(me.handle);
                const int64_t changes = sqlite3_total_changes64(me.handle) - working.tableWrites.activity;
                std::lock_guard guard(working.ledger->lock);
                if (me.pagerVersion < 0 || version != me.pagerVersion) me.othersSeen = true;
                me.pagerVersion = version < 0 ? -2 : version + 1;
                me.changesBefore = me.changesAtEnd;
                me.changesAtEnd = changes;
                me.committing = true;
                me.lastCommitCounted = false;
                me.folds.clear();
                return 0;
            },
            working_.get());
    }
    if (access == SQLiteDatabase::Access::readOnly) return;
    LibrarySchema::migrate(db_);
    LibrarySchema::addSpeedIndexes(db_);
    if (access == SQLiteDatabase::Access::readWrite && !keepsNothingOnDisk_) joinLedger(ledgerOfFile(path));
}

void LibraryStore::joinLedger(std::shared_ptr<ReadingLedger> ledger) {
    auto& me = working_->ledgerWriter;
    me.handle = db_.handle();
    // Read before the ledger's lock, as the hooks do: both take the connection's mutex, which
    // SQLite holds when it calls a hook that takes the ledger's lock.
    const int64_t changes = sqlite3_total_changes64(db_.handle()) - working_->tableWrites.activity;
    const int64_t version = pagerVersion(db_.handle());
    std::lock_guard guard(ledger->lock);
    working_->ledger = std::move(ledger);
    me.changesAtEnd = changes;
    me.pagerVersion = version;
}

namespace {

// A store on a server keeps an empty library beside its calls. Every worker that opens one would
// otherwise run each schema step again; the pages of one migrated once are copied instead.
void takeEmptySchema(SQLiteDatabase& into) {
    static SQLiteDatabase* const migrated = [] {
        auto* made = new SQLiteDatabase(":memory:", std::nullopt);
        LibrarySchema::migrate(*made);
        return made;
    }();
    static std::mutex copying;
    std::lock_guard guard(copying);
    LibraryUse use;
    sqlite3_backup* copy = sqlite3_backup_init(into.handle(), "main", migrated->handle(), "main");
    if (!copy) throw SQLiteError(sqlite3_errcode(into.handle()), sqlite3_errmsg(into.handle()));
    int step = sqlite3_backup_step(copy, -1);
    int finish = sqlite3_backup_finish(copy);
    if (step != SQLITE_DONE) throw SQLiteError(step, sqlite3_errmsg(into.handle()));
    if (finish != SQLITE_OK) throw SQLiteError(finish, sqlite3_errmsg(into.handle()));
}

}  // namespace

LibraryStore::LibraryStore(std::shared_ptr<RemoteBackend> remote) : LibraryStore(std::move(remote), RemoteCache{}) {
    refreshRemoteCache();
}

LibraryStore::LibraryStore(std::shared_ptr<RemoteBackend> remote, RemoteCache known)
    : db_(":memory:", std::nullopt),
      keepsNothingOnDisk_(true),
      identity_(nextIdentity()),
      working_(std::make_unique<Working>()) {
    takeEmptySchema(db_);
    remote_ = std::move(remote);
    remoteCache_ = std::move(known);
}

LibraryStore::~LibraryStore() {
    // The workings the connection's hooks use go before the connection, which takes back a
    // transaction still open as it closes, calling the rollback hook: taken back here while they
    // are there, and no hook runs after.
    if (sqlite3* db = db_.handle()) {
        LibraryUse closing(false);
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_update_hook(db, nullptr, nullptr);
        sqlite3_rollback_hook(db, nullptr, nullptr);
        sqlite3_commit_hook(db, nullptr, nullptr);
        sqlite3_wal_hook(db, nullptr, nullptr);
    }
    if (keepsNothingOnDisk_ && !remote_) {
        std::error_code ignored;
        fs::remove_all(scratchBackupFolder(), ignored);
    }
}

std::shared_ptr<LibraryStore> LibraryStore::inMemory() {
    return std::make_shared<LibraryStore>(":memory:", std::nullopt);
}

fs::path LibraryStore::supportFolder() { return vevuvez::supportFolder(); }

std::string LibraryStore::defaultLibraryURL() { return vevuvez::defaultLibraryURL(); }

bool LibraryStore::runsUnderTestHost() { return vevuvez::runsUnderTestHost(); }

bool LibraryStore::refreshRemoteCache() {
    if (!remote_) return false;
    ServerInfo info = remote_->info();
    int64_t seen = remoteCache_.revision;
    remoteCache_.revision = info.revision;
    remoteCache_.loginsEnabled = info.loginsEnabled;
    bool changed = info.revision != seen;
    if (!changed && !(remoteCache_.settings == LibrarySettings())) return false;
    try {
        if (auto settings = remoteCall<std::optional<LibrarySettings>>(calls::settings))
            remoteCache_.settings = *settings;
    } catch (...) {
        // The settings fetched before stay.
    }
    remoteCache_.logo = remoteCallOptional<Bytes>(calls::asset, "schoolLogo");
    return changed;
}

int64_t LibraryStore::dataVersion() {
    if (remote_) return 0;
    try {
        auto rows = db_.query("PRAGMA data_version");
        return rows.empty() ? 0 : rows.front().int_("data_version");
    } catch (const SQLiteError&) {
        return 0;
    }
}

std::pair<int64_t, int64_t> LibraryStore::changeStamp() {
    if (remote_) return {remoteCache_.revision, 0};
    return {dataVersion(), sqlite3_total_changes64(db_.handle())};
}

std::pair<int64_t, int64_t> LibraryStore::settingsStamp() { return {dataVersion(), working_->tableWrites.settings}; }

bool LibraryStore::loginsEnabled() {
    if (remote_) return remoteCache_.loginsEnabled;
    auto& kept = working_->keptLogins;
    const std::pair<int64_t, int64_t> stamp{dataVersion(), working_->tableWrites.staff};
    // A kept answer holds inside a write too while the stamp does; one read inside a write isn't
    // kept, as that write may yet be rolled back.
    if (stamp.first != 0 && kept.enabled && kept.stamp == stamp) return *kept.enabled;
    try {
        bool enabled = !db_.query("SELECT 1 FROM staff WHERE role = 'admin' AND disabled = 0 LIMIT 1").empty();
        if (stamp.first != 0 && sqlite3_txn_state(db_.handle(), "main") != SQLITE_TXN_WRITE) kept = {stamp, enabled};
        return enabled;
    } catch (const SQLiteError&) {
        // Fail closed: a library whose staff table can't be read still asks for sign-in.
        return true;
    }
}

bool LibraryStore::onboardingState() {
    if (remote_) return false;
    if (setting("onboardingDone") == "1") return false;
    auto hasRow = [&](const char* sql) {
        try {
            return !db_.query(sql).empty();
        } catch (const SQLiteError&) {
            return false;
        }
    };
    bool setUp = hasRow("SELECT 1 FROM books LIMIT 1") || hasRow("SELECT 1 FROM students LIMIT 1");
    if (!setUp) {
        auto schoolName = setting("schoolName");
        setUp = schoolName && !schoolName->empty();
    }
    // Not loginsEnabled(): it counts an unreadable staff table as logins on, which would mark a
    // library that was never set up as done.
    if (!setUp) setUp = hasRow("SELECT 1 FROM staff WHERE role = 'admin' AND disabled = 0 LIMIT 1");
    if (setUp) setSetting("onboardingDone", "1");
    return !setUp;
}

void LibraryStore::setOnboardingDone() noexcept {
    if (!remote_) setSetting("onboardingDone", "1");
}

}  // namespace vevuvez
