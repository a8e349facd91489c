#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Database/SQLiteError.hpp"
#include "VevuvezKit/Database/SQLiteRow.hpp"
#include "VevuvezKit/Database/SQLiteValue.hpp"

struct sqlite3;

namespace vevuvez {

// One open SQLCipher connection, owned by this object and closed when it is destroyed. Opened
// read-write, serialised (full mutex), keyed with the raw key, with a 3000 ms busy timeout,
// foreign keys on and (except for ":memory:") write-ahead logging. Every failure is an SQLiteError.
// The connection is safe to call from several threads, but one transaction belongs to one caller:
// callers serialise their use of it.
class SQLiteDatabase {
public:
    // A wrong key, a missing key on an encrypted file and a key on a plain file all fail here
    // with code 26 "file is not a database".
    SQLiteDatabase(const std::string& path, const std::optional<Bytes>& key);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // True for a plain SQLite file, false for any other file of at least 16 bytes (an encrypted
    // one), none when fewer than 16 bytes can be read.
    static std::optional<bool> isPlainSQLite(const std::filesystem::path& at);

    // One statement (text after it is ignored). The k-th value binds to parameter k: "?" takes the
    // next number and "?N" number N; values beyond the statement's parameters are ignored.
    std::vector<SQLiteRow> query(std::string_view sql, const std::vector<SQLiteValue>& parameters = {});
    // Parameterless statements, several allowed, separated by ";".
    void execute(const std::string& sql);

    // BEGIN IMMEDIATE, the body, COMMIT; ROLLBACK when the body or the COMMIT fails, and the first
    // error is passed on. Transactions do not nest: an inner one fails at its BEGIN.
    template <class Body>
    std::invoke_result_t<Body&> transaction(Body&& body);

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

private:
    SQLiteError lastError() const;
    void rollbackQuietly() noexcept;
    void commitOrRollback();

    sqlite3* handle_ = nullptr;
};

template <class Body>
std::invoke_result_t<Body&> SQLiteDatabase::transaction(Body&& body) {
    execute("BEGIN IMMEDIATE");
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        try {
            body();
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        commitOrRollback();
    } else {
        std::optional<std::invoke_result_t<Body&>> result;
        try {
            result.emplace(body());
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        commitOrRollback();
        return std::move(*result);
    }
}

}  // namespace vevuvez
