/*
 * Registers a fixed table of SQL functions on one connection, each a stateless C callback. A
 * callback views its text arguments as UTF-8, calls the text helper and hands SQLite the result.
 * SQLiteDatabase's constructor does this last, while its guard still closes the connection if a
 * registration throws.
 */
#include "VevuvezKit/Database/SQLFunctions.hpp"

#include <sqlcipher/sqlite3.h>

#include <cmath>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Database/SQLiteError.hpp"

namespace vevuvez {

namespace {

// The text call comes first: it may convert the value, and the byte count is then that of the
// UTF-8 form. The view borrows SQLite's memory, so it must not outlive the callback.
std::string_view textOf(sqlite3_value* value) {
    auto p = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return p ? std::string_view(p, size_t(sqlite3_value_bytes(value))) : std::string_view();
}

template <std::string (*change)(std::string_view)>
void changedText(sqlite3_context* context, int, sqlite3_value** args) {
    try {
        const std::string out = change(textOf(args[0]));
        // Copied by SQLite, since `out` is gone once the block ends.
        sqlite3_result_text(context, out.data(), int(out.size()), SQLITE_TRANSIENT);
    } catch (const std::bad_alloc&) {
        // A C++ exception must not unwind through SQLite's C frames, so it becomes the statement's
        // error.
        sqlite3_result_error_nomem(context);
    }
}

void equalsIgnoringCase(sqlite3_context* context, int, sqlite3_value** args) {
    try {
        sqlite3_result_int(context, text::equalsIgnoringCase(textOf(args[0]), textOf(args[1])) ? 1 : 0);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

void ceiling(sqlite3_context* context, int, sqlite3_value** args) {
    // Without this NULL would read as 0.0. Otherwise the result is a double: 2.1 gives 3.0, -2.5
    // gives -2.0.
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) return sqlite3_result_null(context);
    sqlite3_result_double(context, std::ceil(sqlite3_value_double(args[0])));
}

}  // namespace

void addSQLFunctions(sqlite3* db) {
    using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
    struct Entry {
        const char* name;
        int arguments;
        Function function;
    };
    const Entry entries[] = {
        {"vv_equals_ignoring_case", 2, &equalsIgnoringCase},
        {"vv_search_folded", 1, &changedText<&text::searchFolded>},
        {"vv_lowercased", 1, &changedText<&text::lowercased>},
        {"vv_ceil", 1, &ceiling},
    };
    for (const Entry& e : entries) {
        // Deterministic functions may serve in indexes; innocuous ones still run from a schema
        // when trusted_schema is off.
        const int rc =
            sqlite3_create_function_v2(db, e.name, e.arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                       nullptr, e.function, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw SQLiteError(rc, sqlite3_errmsg(db));
    }
}

}  // namespace vevuvez
