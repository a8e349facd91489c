#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Database/SQLiteError.hpp"
#include "VevuvezKit/Database/SQLiteRow.hpp"
#include "VevuvezKit/Database/SQLiteValue.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vevuvez {

// One open SQLCipher connection, owned by this object and closed when it is destroyed. Opened
// read-write, serialised (full mutex), with a 3000 ms busy timeout from its first statement on,
// keyed with the raw key, foreign keys on and (except for ":memory:") write-ahead logging. Every
// failure is an SQLiteError. The connection is safe to call from several threads, but one
// transaction belongs to one caller: callers serialise their use of it. Statements run by query()
// stay prepared for the next call with the same text.
class SQLiteDatabase {
public:
    // `readOnly` opens an existing file for reading only (its journal mode as it is) and refuses
    // every write with code 8; the default creates a missing file and opens it read-write.
    // `examining` is for files from outside: file names may be "file:" URIs (so an attached file
    // can be opened read-only), the connection is defensive, trusts no schema, and runs no
    // trigger and reads no view.
    enum class Access { readWrite, readOnly, examining };

    // A wrong key, a missing key on an encrypted file and a key on a plain file all fail here
    // with code 26 "file is not a database".
    SQLiteDatabase(const std::string& path, const std::optional<Bytes>& key, Access access = Access::readWrite);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // True for a plain SQLite file, false for any other file of at least 16 bytes (an encrypted
    // one), none when fewer than 16 bytes can be read.
    static std::optional<bool> isPlainSQLite(const std::filesystem::path& at);

    // One statement (text after it is ignored). The k-th value binds to parameter k: "?" takes the
    // next number and "?N" number N; values beyond the statement's parameters are ignored.
    std::vector<SQLiteRow> query(std::string_view sql, const std::vector<SQLiteValue>& parameters = {});
    // One result row while it is stepped, its columns by position; valid only inside the call.
    class RowView {
    public:
        explicit RowView(sqlite3_stmt* statement) : statement_(statement) {}
        int64_t int_(int column) const;
        // Texts as they are; other values as SQLite gives them as text; NULL as empty.
        std::string text(int column) const;
        // As text(), without a copy: valid until the row is stepped on.
        std::string_view textView(int column) const;
        bool isNull(int column) const;
        // The row's width, a column's name and its value as query() reads it.
        int columnCount() const;
        std::string_view name(int column) const;
        SQLiteValue value(int column) const;

    private:
        sqlite3_stmt* statement_;
    };
    // As query(), handing each row to `row` as it is stepped rather than collecting them.
    void forEachRow(std::string_view sql, const std::vector<SQLiteValue>& parameters,
                    const std::function<void(const RowView&)>& row);
    // As forEachRow(), stepping no further once `row` answers false.
    void forEachRowWhile(std::string_view sql, const std::vector<SQLiteValue>& parameters,
                         const std::function<bool(const RowView&)>& row);

    // Parameterless statements, several allowed, separated by ";".
    void execute(const std::string& sql);

    // BEGIN IMMEDIATE, the body, COMMIT; ROLLBACK when the body or the COMMIT fails, and the first
    // error is passed on. Transactions do not nest: an inner one fails at its BEGIN, except inside
    // enclosingTransaction, where an inner one is a savepoint that a failing body rolls back alone.
    template <class Body>
    std::invoke_result_t<Body&> transaction(Body&& body);
    // A transaction, as transaction(), whose body may call transaction() and enclosingTransaction()
    // for parts of its own; inside another enclosingTransaction it is itself such a part.
    template <class Body>
    std::invoke_result_t<Body&> enclosingTransaction(Body&& body);

    // Whether a transaction is open on this connection.
    bool inTransaction() const;
    // Work that stands only for a committed change (an undo entry): run once the outermost
    // transaction open now has committed, in the order given, and at once outside one; dropped
    // with the transaction, or a savepoint inside it, that is rolled back instead.
    void afterCommit(std::function<void()> work);
    // How many pieces of work wait for the commit.
    size_t waitingForCommit() const { return afterCommit_.size(); }
    // Whether the file was opened (or could only be opened) for reading.
    bool isReadOnly() const;
    // Finalises the prepared statements kept for reuse.
    void clearStatementCache() noexcept;

    int64_t changes() const;
    int64_t lastInsertRowID() const;
    // 0 when it can't be read.
    int64_t userVersion();
    // A failure leaves the old version.
    void setUserVersion(int64_t version) noexcept;

    // A copy of the whole database under `key` (a plain copy without one), user version included.
    void export_(const std::string& to, const std::optional<Bytes>& key);
    // Replaces this database's contents with the file's, read with `key`.
    void restore(const std::string& from, const std::optional<Bytes>& key);

    sqlite3* handle() const { return handle_; }

    // Every later write on this connection fails, with code 11 (a damaged database) and `reason`
    // as its message, until this is called with "". Reads go on.
    void refuseWrites(const std::string& reason);
    bool refusesWrites() const { return !writesRefused_.empty(); }
    // For its scope, a connection that refuses writes takes them: the little bookkeeping that
    // must go on in a damaged library (a sign-in's count of wrong passwords).
    class LettingWritesThrough {
    public:
        explicit LettingWritesThrough(SQLiteDatabase& db) : db_(db), reason_(db.writesRefused_) {
            if (!reason_.empty()) db_.refuseWrites("");
        }
        ~LettingWritesThrough() {
            try {
                if (!reason_.empty()) db_.refuseWrites(reason_);
            } catch (...) {
            }
        }
        LettingWritesThrough(const LettingWritesThrough&) = delete;

    private:
        SQLiteDatabase& db_;
        std::string reason_;
    };

private:
    SQLiteError lastError() const;
    void rollbackQuietly() noexcept;
    void commitOrRollback();
    void rollbackToSavepointQuietly() noexcept;
    void openSavepoint();
    void releaseSavepoint();
    void dropSavepointMark(bool dropWork) noexcept;
    void runAfterCommit() noexcept;
    sqlite3_stmt* takeStatement(std::string_view sql);
    void keepStatement(std::string_view sql, sqlite3_stmt* statement) noexcept;

    template <class Body>
    std::invoke_result_t<Body&> run(Body& body, void (SQLiteDatabase::*rollback)() noexcept,
                                    void (SQLiteDatabase::*commit)());

    sqlite3* handle_ = nullptr;
    int enclosing_ = 0;  // enclosingTransaction bodies running on this connection
    std::vector<std::function<void()>> afterCommit_;
    std::vector<size_t> savepointMarks_;  // afterCommit_'s length as each open savepoint began
    std::mutex cacheLock_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    std::string writesRefused_;
};

template <class Body>
std::invoke_result_t<Body&> SQLiteDatabase::run(Body& body, void (SQLiteDatabase::*rollback)() noexcept,
                                                void (SQLiteDatabase::*commit)()) {
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        try {
            body();
        } catch (...) {
            (this->*rollback)();
            throw;
        }
        (this->*commit)();
    } else {
        std::optional<std::invoke_result_t<Body&>> result;
        try {
            result.emplace(body());
        } catch (...) {
            (this->*rollback)();
            throw;
        }
        (this->*commit)();
        return std::move(*result);
    }
}

template <class Body>
std::invoke_result_t<Body&> SQLiteDatabase::transaction(Body&& body) {
    if (enclosing_ > 0 && inTransaction()) {
        openSavepoint();
        return run(body, &SQLiteDatabase::rollbackToSavepointQuietly, &SQLiteDatabase::releaseSavepoint);
    }
    execute("BEGIN IMMEDIATE");
    return run(body, &SQLiteDatabase::rollbackQuietly, &SQLiteDatabase::commitOrRollback);
}

template <class Body>
std::invoke_result_t<Body&> SQLiteDatabase::enclosingTransaction(Body&& body) {
    struct Enclosing {
        int& depth;
        explicit Enclosing(int& d) : depth(d) { ++depth; }
        ~Enclosing() { --depth; }
    };
    if (enclosing_ > 0 && inTransaction()) {
        openSavepoint();
        Enclosing mark(enclosing_);
        return run(body, &SQLiteDatabase::rollbackToSavepointQuietly, &SQLiteDatabase::releaseSavepoint);
    }
    execute("BEGIN IMMEDIATE");
    Enclosing mark(enclosing_);
    return run(body, &SQLiteDatabase::rollbackQuietly, &SQLiteDatabase::commitOrRollback);
}

}  // namespace vevuvez
