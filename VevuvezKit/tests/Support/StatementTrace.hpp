#pragma once

// Watches the statements of the next SQLite connection the process opens (a store's own, which
// the tests can't otherwise reach): every statement's text as it starts, and a callback that may
// act at that moment, as another connection would between two of the store's statements.

#include <sqlcipher/sqlite3.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vevuvez::testing {

class StatementTrace {
public:
    // Arms the watch: the next connection opened in this process is the one traced. The watch must
    // outlive that connection, which takes the trace with it when it closes.
    StatementTrace() {
        std::lock_guard guard(armLock());
        armed() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&attach));
    }
    ~StatementTrace() { disarm(); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    // The traced connection, once opened.
    sqlite3* connection() const { return db_; }

    std::vector<std::string> statements() {
        std::lock_guard guard(lock_);
        return statements_;
    }
    void clear() {
        std::lock_guard guard(lock_);
        statements_.clear();
    }
    // Called with each statement's text as it starts, on the traced connection's thread.
    std::function<void(const std::string&)> onStatement;

private:
    static std::mutex& armLock() {
        static std::mutex m;
        return m;
    }
    static StatementTrace*& armed() {
        static StatementTrace* t = nullptr;
        return t;
    }
    void disarm() {
        std::lock_guard guard(armLock());
        if (armed() == this) armed() = nullptr;
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&attach));
    }
    static int attach(sqlite3* db, char**, const void*) {
        StatementTrace* trace = nullptr;
        {
            std::lock_guard guard(armLock());
            trace = armed();
            armed() = nullptr;
        }
        if (trace) {
            trace->db_ = db;
            sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &traced, trace);
        }
        return SQLITE_OK;
    }
    static int traced(unsigned, void* context, void* statement, void*) {
        auto* trace = static_cast<StatementTrace*>(context);
        const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        std::string sql = text ? text : "";
        // Statements of triggers come as comments.
        if (sql.starts_with("--")) return 0;
        {
            std::lock_guard guard(trace->lock_);
            trace->statements_.push_back(sql);
        }
        if (trace->onStatement) trace->onStatement(sql);
        return 0;
    }

    sqlite3* db_ = nullptr;
    std::mutex lock_;
    std::vector<std::string> statements_;
};

}  // namespace vevuvez::testing
