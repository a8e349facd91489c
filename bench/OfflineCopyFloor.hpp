#pragma once

// The offline copy's true floor, shared by the benches of the web desk's copy and the desktop's:
// its three reads in plain SQL on a connection of the bench's own and the same bytes written by
// plain C++ as the rows are stepped.

#include <sqlcipher/sqlite3.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"

namespace vevuvez::bench {

// The copy's true floor: its three reads in plain SQL on a connection of the bench's own (the open
// loans' copy and borrower, every pupil's five columns and every copy's four, each in the order the
// copy lists them) and the same bytes written by plain C++ as the rows are stepped.
inline void quoted(std::string& out, const unsigned char* text) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const unsigned char* c = text; c && *c; ++c) {
        char shortForm = 0;
        switch (*c) {
            case '"':
                shortForm = '"';
                break;
            case '\\':
                shortForm = '\\';
                break;
            case '\b':
                shortForm = 'b';
                break;
            case '\f':
                shortForm = 'f';
                break;
            case '\n':
                shortForm = 'n';
                break;
            case '\r':
                shortForm = 'r';
                break;
            case '\t':
                shortForm = 't';
                break;
            default:
                break;
        }
        if (shortForm) {
            out.push_back('\\');
            out.push_back(shortForm);
        } else if (*c < 0x20) {
            out.append("\\u00").push_back(hex[*c >> 4]);
            out.push_back(hex[*c & 15]);
        } else {
            out.push_back(char(*c));
        }
    }
    out.push_back('"');
}

inline std::string textOf(sqlite3_stmt* row, int column) {
    const unsigned char* text = sqlite3_column_text(row, column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// The copy as the API's call sends it ({"result": …}, rows as arrays, made since 2001), as the
// desktop's "offline-copy.json" holds it (rows as keyed objects, made since 1970), or as the web
// desk's GET /desk/offline/data sends it (rows as objects of one-letter keys, made since 1970).
enum class OfflineCopyForm { wire, file, web };

inline std::string copyFloor(SQLiteDatabase& db, double made, int64_t limit,
                             OfflineCopyForm form = OfflineCopyForm::wire) {
    using Form = OfflineCopyForm;
    sqlite3* handle = db.handle();
    auto each = [&](const char* sql, const auto& row) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
        sqlite3_finalize(statement);
    };
    std::unordered_map<int64_t, std::string> borrower;
    std::unordered_map<int64_t, int64_t> out;
    each(
        "SELECT loans.book_id, loans.student_id, students.admission_number FROM loans JOIN books ON books.id = "
        "loans.book_id JOIN students ON students.id = loans.student_id WHERE loans.returned_at IS NULL ORDER BY "
        "loans.due_at, loans.id",
        [&](sqlite3_stmt* r) {
            borrower[sqlite3_column_int64(r, 0)] = textOf(r, 2);
            ++out[sqlite3_column_int64(r, 1)];
        });
    const bool wire = form == Form::wire;
    std::string text = wire ? "{\"result\":{\"books\":[" : "{\"books\":[";
    bool first = true;
    each("SELECT id, barcode, isbn, title FROM books ORDER BY title COLLATE NOCASE, id", [&](sqlite3_stmt* r) {
        text.append(first ? "" : ",");
        first = false;
        auto held = borrower.find(sqlite3_column_int64(r, 0));
        const unsigned char* heldBy =
            held == borrower.end() ? nullptr : reinterpret_cast<const unsigned char*>(held->second.c_str());
        if (wire) {
            text.push_back('[');
            for (int column : {1, 2, 3}) {
                quoted(text, sqlite3_column_text(r, column));
                text.push_back(',');
            }
            quoted(text, heldBy);
            text.push_back(']');
        } else if (form == Form::web) {
            text.append("{\"c\":");
            quoted(text, sqlite3_column_text(r, 1));
            text.append(",\"o\":");
            quoted(text, heldBy);
            text.append(",\"s\":");
            quoted(text, sqlite3_column_text(r, 2));
            text.append(",\"t\":");
            quoted(text, sqlite3_column_text(r, 3));
            text.push_back('}');
        } else {
            text.append("{\"barcode\":");
            quoted(text, sqlite3_column_text(r, 1));
            text.append(",\"heldBy\":");
            quoted(text, heldBy);
            text.append(",\"isbn\":");
            quoted(text, sqlite3_column_text(r, 2));
            text.append(",\"title\":");
            quoted(text, sqlite3_column_text(r, 3));
            text.push_back('}');
        }
    });
    text.append("],\"limit\":").append(std::to_string(limit)).append(",\"made\":").append(Json(made).dump());
    text.append(",\"students\":[");
    first = true;
    each(
        "SELECT id, admission_number, first_name, last_name, coalesce(nullif(form, ''), year_group), left_at IS NOT "
        "NULL FROM students ORDER BY last_name COLLATE NOCASE, first_name COLLATE NOCASE, id",
        [&](sqlite3_stmt* r) {
            text.append(first ? "" : ",");
            first = false;
            const std::string given = textOf(r, 2), family = textOf(r, 3);
            const std::string name = given.empty() ? family : family.empty() ? given : given + " " + family;
            const auto* nameText = reinterpret_cast<const unsigned char*>(name.c_str());
            auto n = out.find(sqlite3_column_int64(r, 0));
            const std::string count = std::to_string(n == out.end() ? 0 : n->second);
            const bool left = sqlite3_column_int64(r, 5) != 0;
            if (wire) {
                text.push_back('[');
                quoted(text, sqlite3_column_text(r, 1));
                text.push_back(',');
                quoted(text, nameText);
                text.push_back(',');
                quoted(text, sqlite3_column_text(r, 4));
                text.append(left ? ",true," : ",false,").append(count).push_back(']');
            } else if (form == Form::web) {
                text.append("{\"f\":");
                quoted(text, sqlite3_column_text(r, 4));
                text.append(",\"i\":");
                quoted(text, sqlite3_column_text(r, 1));
                text.append(left ? ",\"l\":true,\"n\":" : ",\"l\":false,\"n\":");
                quoted(text, nameText);
                text.append(",\"o\":").append(count).push_back('}');
            } else {
                text.append("{\"group\":");
                quoted(text, sqlite3_column_text(r, 4));
                text.append(",\"id\":");
                quoted(text, sqlite3_column_text(r, 1));
                text.append(left ? ",\"left\":true,\"name\":" : ",\"left\":false,\"name\":");
                quoted(text, nameText);
                text.append(",\"out\":").append(count).push_back('}');
            }
        });
    text.append(wire ? "]}}" : "]}");
    return text;
}

}  // namespace vevuvez::bench
