#include "VevuvezKit/Database/SQLiteDatabase.hpp"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include "VevuvezKit/Database/ProgramEnd.hpp"
#include "VevuvezKit/Database/SQLFunctions.hpp"
#include "VevuvezKit/Database/WaitCutting.hpp"
#include "VevuvezKit/Security/Hashes.hpp"

namespace vevuvez {

namespace {

constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;  // 0x10006
static_assert(openFlags == 0x10006);
constexpr int readOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;

int flagsFor(SQLiteDatabase::Access access) {
    switch (access) {
        case SQLiteDatabase::Access::readOnly:
            return readOnlyFlags;
        case SQLiteDatabase::Access::examining:
            return openFlags | SQLITE_OPEN_URI;
        case SQLiteDatabase::Access::readWrite:
            break;
    }
    return openFlags;
}

// Before the library first starts: its count of memory in use, which nothing here reads, takes a
// process-wide lock for every allocation a statement makes.
void configureLibrary() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // refused harmlessly if it has started already
        return true;
    }();
    (void)configured;
}

// Nothing a file from outside holds in its schema may run here: no trigger, no view, no function
// with side effects, and no write to the schema tables.
void distrust(sqlite3* db) {
    const int off[] = {SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW, SQLITE_DBCONFIG_TRUSTED_SCHEMA};
    for (int option : off) {
        if (sqlite3_db_config(db, option, 0, nullptr) != SQLITE_OK)
            throw SQLiteError(SQLITE_ERROR, "unsafe connection");
    }
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK)
        throw SQLiteError(SQLITE_ERROR, "unsafe connection");
    if (sqlite3_exec(db, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SQLiteError(SQLITE_ERROR, "unsafe connection");
}

// A school's library (20,000 copies, up to a million loans) keeps the pages the desk reads over
// and over (the loans-by-copy index alone is about 16 MB at a million loans, the listing index
// about 8 MB) in 64 MB; with the engine's default 2 MB every look-up decrypted the same pages
// again. Taken only as pages are read. Negative: kibibytes, not pages.
constexpr const char* cacheSizePragma = "PRAGMA cache_size = -65536";

// Beyond this many kept statements the cache starts afresh: texts built with id lists would
// otherwise pile up.
constexpr size_t statementCacheLimit = 256;

// Statements that change what the connection's statements refer to.
bool changesSchema(std::string_view sql) {
    size_t start = sql.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    std::string head;
    for (size_t i = start; i < sql.size() && head.size() < 8 && std::isalpha(static_cast<unsigned char>(sql[i])); ++i)
        head += char(std::toupper(static_cast<unsigned char>(sql[i])));
    return head == "CREATE" || head == "DROP" || head == "ALTER" || head == "ATTACH" || head == "DETACH" ||
           head == "VACUUM";
}

std::string messageOf(sqlite3* db, const char* fallback) {
    const char* m = db ? sqlite3_errmsg(db) : nullptr;
    return m ? m : fallback;
}

// The raw-key form SQLCipher takes as the cipher key itself, with no passphrase derivation.
std::string rawKeyForm(const Bytes& key) { return "x'" + hexString(key) + "'"; }

// Keys the connection (when a key is given) and reads page 1, which is where a wrong or missing
// key shows: code 26 "file is not a database".
void applyKey(sqlite3* db, const std::optional<Bytes>& key) {
    if (key) {
        std::string pragma = "PRAGMA key = \"" + rawKeyForm(*key) + "\"";
        int rc = sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
        std::fill(pragma.begin(), pragma.end(), '\0');
        if (rc != SQLITE_OK) throw SQLiteError(rc, messageOf(db, ""));
    }
    int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SQLiteError(rc, messageOf(db, ""));
}

// Closes a connection unless ownership is taken from it.
struct ConnectionGuard {
    sqlite3* db = nullptr;
    ~ConnectionGuard() {
        if (db) sqlite3_close_v2(db);
    }
    sqlite3* release() { return std::exchange(db, nullptr); }
};

void bind(sqlite3_stmt* statement, int index, const SQLiteValue& value) {
    switch (value.kind()) {
        case SQLiteValue::Kind::int_:
            sqlite3_bind_int64(statement, index, *value.ifInt());
            break;
        case SQLiteValue::Kind::double_:
            sqlite3_bind_double(statement, index, *value.ifDouble());
            break;
        case SQLiteValue::Kind::text:
            // Bound up to its first zero character, as every text column holds it.
            sqlite3_bind_text(statement, index, value.ifText()->c_str(), -1, SQLITE_TRANSIENT);
            break;
        case SQLiteValue::Kind::blob: {
            const Bytes& b = *value.ifBlob();
            static const uint8_t none = 0;  // a zero-length blob, never NULL
            sqlite3_bind_blob64(statement, index, b.empty() ? &none : b.data(), b.size(), SQLITE_TRANSIENT);
            break;
        }
        case SQLiteValue::Kind::null:
            sqlite3_bind_null(statement, index);
            break;
    }
}

SQLiteValue column(sqlite3_stmt* statement, int i) {
    switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER:
            return SQLiteValue(int64_t(sqlite3_column_int64(statement, i)));
        case SQLITE_FLOAT:
            return SQLiteValue(sqlite3_column_double(statement, i));
        case SQLITE_BLOB: {
            auto p = static_cast<const uint8_t*>(sqlite3_column_blob(statement, i));
            int n = sqlite3_column_bytes(statement, i);
            return SQLiteValue(n > 0 && p ? Bytes(p, p + n) : Bytes{});
        }
        case SQLITE_NULL:
            return SQLiteValue();
        default: {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            return SQLiteValue(std::string(p ? p : ""));
        }
    }
}

}  // namespace

namespace {

std::atomic<int> waitsCut{0};
constexpr std::chrono::milliseconds busyTimeout(5000);

// The busy timeout, waited in short pauses so that a cut is seen at once. A wait runs on the
// thread of the statement that met the lock.
int waitForLock(void*, int attempt) {
    thread_local std::chrono::steady_clock::time_point waitingSince;
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0) waitingSince = now;
    if (waitsCut.load() > 0 || now - waitingSince >= busyTimeout || programEndStopsThisThread()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 3 ? attempt + 1 : 10));
    return 1;
}

// A statement of a thread the program's end stops is interrupted within this many of the engine's
// steps: a long read (every book of the library) ends at once rather than with its last row.
constexpr int stepsBetweenEndChecks = 1000;

int stopsAtTheEnd(void*) { return programEndStopsThisThread() ? 1 : 0; }

}  // namespace

CuttingWaits::CuttingWaits() { ++waitsCut; }

CuttingWaits::~CuttingWaits() { --waitsCut; }

SQLiteDatabase::SQLiteDatabase(const std::string& path, const std::optional<Bytes>& key, Access access) {
    LibraryUse use;
    ConnectionGuard connection;
    bool readOnly = access == Access::readOnly;
    configureLibrary();
    int rc = sqlite3_open_v2(path.c_str(), &connection.db, flagsFor(access), nullptr);
    if (rc != SQLITE_OK) throw SQLiteError(rc, messageOf(connection.db, "could not open database"));
    if (access == Access::examining) distrust(connection.db);
    // Before the first statement: another connection setting up the same new file holds its lock
    // for a moment, and the key check's read would otherwise fail at once with "database is locked".
    // A desk waits this long for another program's write before it is told the library is busy.
    sqlite3_busy_handler(connection.db, &waitForLock, nullptr);
    sqlite3_progress_handler(connection.db, stepsBetweenEndChecks, &stopsAtTheEnd, nullptr);
    applyKey(connection.db, key);
    const char* pragmas[] = {"PRAGMA foreign_keys = ON", cacheSizePragma,
                             path == ":memory:" || readOnly ? nullptr : "PRAGMA journal_mode = WAL"};
    for (const char* pragma : pragmas) {
        if (!pragma) continue;
        int result = sqlite3_exec(connection.db, pragma, nullptr, nullptr, nullptr);
        // Two connections switching a new file to the log at once deadlock on its lock, and the
        // engine then fails one at once rather than waiting: it tries again, for the busy timeout.
        for (int attempt = 0; result == SQLITE_BUSY && attempt < 300; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            result = sqlite3_exec(connection.db, pragma, nullptr, nullptr, nullptr);
        }
        if (result != SQLITE_OK) throw SQLiteError(sqlite3_errcode(connection.db), messageOf(connection.db, ""));
    }
    addSQLFunctions(connection.db);
    handle_ = connection.release();
}

SQLiteDatabase::~SQLiteDatabase() {
    LibraryUse closing(false);
    clearStatementCache();
    if (handle_) sqlite3_close_v2(handle_);
}

bool SQLiteDatabase::inTransaction() const { return sqlite3_get_autocommit(handle_) == 0; }

bool SQLiteDatabase::isReadOnly() const { return sqlite3_db_readonly(handle_, "main") == 1; }

void SQLiteDatabase::clearStatementCache() noexcept {
    std::lock_guard guard(cacheLock_);
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    statements_.clear();
}

// The kept statement for the text, taken out of the cache while it runs so that another thread
// running the same text prepares its own; null when none is kept.
sqlite3_stmt* SQLiteDatabase::takeStatement(std::string_view sql) {
    std::lock_guard guard(cacheLock_);
    auto found = statements_.find(std::string(sql));
    if (found == statements_.end()) return nullptr;
    sqlite3_stmt* statement = found->second;
    statements_.erase(found);
    return statement;
}

void SQLiteDatabase::keepStatement(std::string_view sql, sqlite3_stmt* statement) noexcept {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    try {
        std::lock_guard guard(cacheLock_);
        if (statements_.size() >= statementCacheLimit) {
            for (auto& [text, kept] : statements_) sqlite3_finalize(kept);
            statements_.clear();
        }
        auto [at, added] = statements_.emplace(std::string(sql), statement);
        if (!added) sqlite3_finalize(statement);
    } catch (...) {
        sqlite3_finalize(statement);
    }
}

std::optional<bool> SQLiteDatabase::isPlainSQLite(const std::filesystem::path& at) {
    static const char header[16] = "SQLite format 3";  // with its zero byte
    std::ifstream file(at, std::ios::binary);
    if (!file) return std::nullopt;
    char start[16];
    file.read(start, sizeof start);
    if (file.gcount() != sizeof start) return std::nullopt;
    return std::memcmp(start, header, sizeof start) == 0;
}

SQLiteError SQLiteDatabase::lastError() const {
    if (!writesRefused_.empty() && (sqlite3_errcode(handle_) & 0xff) == SQLITE_READONLY)
        return SQLiteError(SQLITE_CORRUPT, writesRefused_);
    return SQLiteError(sqlite3_errcode(handle_), messageOf(handle_, ""));
}

void SQLiteDatabase::refuseWrites(const std::string& reason) {
    execute(reason.empty() ? "PRAGMA query_only = 0" : "PRAGMA query_only = 1");
    writesRefused_ = reason;
}

std::vector<SQLiteRow> SQLiteDatabase::query(std::string_view sql, const std::vector<SQLiteValue>& parameters) {
    LibraryUse use;
    bool schemaChange = changesSchema(sql);
    if (schemaChange) clearStatementCache();
    sqlite3_stmt* statement = schemaChange ? nullptr : takeStatement(sql);
    if (!statement && sqlite3_prepare_v2(handle_, sql.data(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        SQLiteError error = lastError();
        sqlite3_finalize(statement);
        throw error;
    }
    // Nothing to run: an empty text or one of comments only.
    if (!statement) return {};
    for (size_t i = 0; i < parameters.size(); ++i) bind(statement, int(i + 1), parameters[i]);

    std::vector<SQLiteRow> rows;
    int columns = 0;
    std::vector<std::string> names;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        // Read at the first row: a kept statement prepared again for another connection's schema
        // change has its new columns only once stepped.
        if (rows.empty()) {
            columns = sqlite3_column_count(statement);
            for (int i = 0; i < columns; ++i) {
                const char* name = sqlite3_column_name(statement, i);
                names.emplace_back(name ? name : "");
            }
        }
        SQLiteRow row;
        row.values.reserve(size_t(columns));
        for (int i = 0; i < columns; ++i) row.values.insert_or_assign(names[size_t(i)], column(statement, i));
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        SQLiteError error = lastError();
        sqlite3_finalize(statement);
        throw error;
    }
    if (schemaChange)
        sqlite3_finalize(statement);
    else
        keepStatement(sql, statement);
    return rows;
}

int64_t SQLiteDatabase::RowView::int_(int column) const { return sqlite3_column_int64(statement_, column); }

std::string SQLiteDatabase::RowView::text(int column) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return p ? std::string(p, size_t(sqlite3_column_bytes(statement_, column))) : std::string();
}

std::string_view SQLiteDatabase::RowView::textView(int column) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(statement_, column))) : std::string_view();
}

bool SQLiteDatabase::RowView::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int SQLiteDatabase::RowView::columnCount() const { return sqlite3_column_count(statement_); }

std::string_view SQLiteDatabase::RowView::name(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    return name ? std::string_view(name) : std::string_view();
}

SQLiteValue SQLiteDatabase::RowView::value(int column) const { return vevuvez::column(statement_, column); }

void SQLiteDatabase::forEachRow(std::string_view sql, const std::vector<SQLiteValue>& parameters,
                                const std::function<void(const RowView&)>& row) {
    forEachRowWhile(sql, parameters, [&](const RowView& view) {
        row(view);
        return true;
    });
}

void SQLiteDatabase::forEachRowWhile(std::string_view sql, const std::vector<SQLiteValue>& parameters,
                                     const std::function<bool(const RowView&)>& row) {
    LibraryUse use;
    sqlite3_stmt* statement = takeStatement(sql);
    if (!statement && sqlite3_prepare_v2(handle_, sql.data(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        SQLiteError error = lastError();
        sqlite3_finalize(statement);
        throw error;
    }
    if (!statement) return;
    for (size_t i = 0; i < parameters.size(); ++i) bind(statement, int(i + 1), parameters[i]);
    int rc;
    try {
        RowView view(statement);
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            if (!row(view)) break;
    } catch (...) {
        keepStatement(sql, statement);
        throw;
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        SQLiteError error = lastError();
        sqlite3_finalize(statement);
        throw error;
    }
    keepStatement(sql, statement);
}

void SQLiteDatabase::execute(const std::string& sql) {
    LibraryUse use;
    if (changesSchema(sql)) clearStatementCache();
    if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw lastError();
}

void SQLiteDatabase::rollbackToSavepointQuietly() noexcept {
    LibraryUse rollingBack(false);
    sqlite3_exec(handle_, "ROLLBACK TO inner_change; RELEASE inner_change", nullptr, nullptr, nullptr);
    dropSavepointMark(true);
}

// Kept prepared: a batch of many small changes opens and releases one or more per change.
void SQLiteDatabase::openSavepoint() {
    query("SAVEPOINT inner_change");
    savepointMarks_.push_back(afterCommit_.size());
}

void SQLiteDatabase::releaseSavepoint() {
    try {
        query("RELEASE inner_change");
    } catch (...) {
        // Whatever the savepoint held is for the enclosing transaction's rollback to take back.
        dropSavepointMark(true);
        throw;
    }
    dropSavepointMark(false);
}

void SQLiteDatabase::dropSavepointMark(bool dropWork) noexcept {
    if (savepointMarks_.empty()) return;
    if (dropWork && afterCommit_.size() > savepointMarks_.back()) afterCommit_.resize(savepointMarks_.back());
    savepointMarks_.pop_back();
}

void SQLiteDatabase::rollbackQuietly() noexcept {
    LibraryUse rollingBack(false);
    sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
    afterCommit_.clear();
    savepointMarks_.clear();
}

void SQLiteDatabase::commitOrRollback() {
    std::optional<LibraryUse> use;
    try {
        use.emplace();
    } catch (...) {
        rollbackQuietly();
        throw;
    }
    if (sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        SQLiteError error = lastError();
        rollbackQuietly();
        throw error;
    }
    savepointMarks_.clear();
    runAfterCommit();
}

void SQLiteDatabase::afterCommit(std::function<void()> work) {
    if (!inTransaction()) {
        work();
        return;
    }
    afterCommit_.push_back(std::move(work));
}

void SQLiteDatabase::runAfterCommit() noexcept {
    std::vector<std::function<void()>> committed;
    committed.swap(afterCommit_);
    for (auto& work : committed) {
        try {
            work();
        } catch (...) {
            // The change itself is in the file; only what follows it is missing.
        }
    }
}

int64_t SQLiteDatabase::changes() const { return sqlite3_changes64(handle_); }

int64_t SQLiteDatabase::lastInsertRowID() const { return sqlite3_last_insert_rowid(handle_); }

int64_t SQLiteDatabase::userVersion() {
    try {
        auto rows = query("PRAGMA user_version");
        return rows.empty() ? 0 : rows.front().int_("user_version");
    } catch (const SQLiteError&) {
        return 0;
    }
}

void SQLiteDatabase::setUserVersion(int64_t version) noexcept {
    std::optional<LibraryUse> use;
    try {
        use.emplace();
    } catch (...) {
        return;
    }
    std::string pragma = "PRAGMA user_version = " + std::to_string(version);
    sqlite3_exec(handle_, pragma.c_str(), nullptr, nullptr, nullptr);
}

void SQLiteDatabase::export_(const std::string& to, const std::optional<Bytes>& key) {
    LibraryUse use;
    // Path and key are bound, never spliced into the text; an empty key makes a plain copy.
    query("ATTACH DATABASE ? AS exported KEY ?", {SQLiteValue(to), SQLiteValue(key ? rawKeyForm(*key) : "")});
    auto detach = [&] { sqlite3_exec(handle_, "DETACH DATABASE exported", nullptr, nullptr, nullptr); };
    try {
        query("SELECT sqlcipher_export('exported')");
        execute("PRAGMA exported.user_version = " + std::to_string(userVersion()));
    } catch (...) {
        detach();
        throw;
    }
    detach();
}

void SQLiteDatabase::restore(const std::string& from, const std::optional<Bytes>& key) {
    LibraryUse use;
    clearStatementCache();
    ConnectionGuard backup;
    int rc = sqlite3_open_v2(from.c_str(), &backup.db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) throw SQLiteError(rc, messageOf(backup.db, "could not open the backup"));
    applyKey(backup.db, key);
    sqlite3_backup* copy = sqlite3_backup_init(handle_, "main", backup.db, "main");
    if (!copy) throw lastError();
    int step = sqlite3_backup_step(copy, -1);
    int finish = sqlite3_backup_finish(copy);
    if (step != SQLITE_DONE) throw SQLiteError(step, messageOf(handle_, ""));
    if (finish != SQLITE_OK) throw SQLiteError(finish, messageOf(handle_, ""));
}

}  // namespace vevuvez
