#pragma once

// What the store makes of a record's field table (`Record::forEachField`): reading a row, the
// columns and values a save writes, and the change history's comparison.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "VevuvezKit/Catalogue/History.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Database/SQLiteRow.hpp"
#include "VevuvezKit/Records/RecordField.hpp"

namespace vevuvez::recordColumns {

inline void read(const SQLiteRow& row, std::string_view column, std::string& value) { value = row.string(column); }
inline void read(const SQLiteRow& row, std::string_view column, int64_t& value) { value = row.int_(column); }
inline void read(const SQLiteRow& row, std::string_view column, bool& value) { value = row.int_(column) != 0; }
inline void read(const SQLiteRow& row, std::string_view column, Date& value) { value = row.date(column); }
inline void read(const SQLiteRow& row, std::string_view column, std::optional<Date>& value) {
    value = row.optionalDate(column);
}
inline void read(const SQLiteRow& row, std::string_view column, std::optional<Bytes>& value) {
    value = row.data(column);
}
template <class T>
void read(const SQLiteRow&, std::string_view, T&) {}

inline SQLiteValue stored(const std::string& value) { return value; }
inline SQLiteValue stored(int64_t value) { return value; }
inline SQLiteValue stored(Date value) { return value.databaseValue(); }

// Every column of the record's fields, absent columns giving empty texts and zeros.
template <class Record>
void readRow(Record& record, const SQLiteRow& row) {
    Record::forEachField(
        [&](const RecordField& field, auto& value) {
            if (!field.column.empty()) read(row, field.column, value);
        },
        record);
}

// Into the text's own buffer, which a record read again row after row keeps.
inline void read(const SQLiteDatabase::RowView& row, int column, std::string& value) {
    value.assign(row.textView(column));
}
inline void read(const SQLiteDatabase::RowView& row, int column, int64_t& value) { value = row.int_(column); }
inline void read(const SQLiteDatabase::RowView& row, int column, bool& value) { value = row.int_(column) != 0; }
inline void read(const SQLiteDatabase::RowView& row, int column, Date& value) {
    value = Date::fromDatabase(row.int_(column));
}
inline void read(const SQLiteDatabase::RowView& row, int column, std::optional<Date>& value) {
    value = row.isNull(column) ? std::nullopt : std::optional<Date>(Date::fromDatabase(row.int_(column)));
}

// Pictures and the values kept outside the row are never among the listed columns.
template <class T>
void read(const SQLiteDatabase::RowView&, int, T&) {}

// The columns of columnList<Record>(except) read by position, for a whole catalogue's rows, where
// looking each column up by name would cost more than the reading. Returns the next column's index.
template <class Record>
int readInOrder(Record& record, const SQLiteDatabase::RowView& row, std::string_view except = {}) {
    int column = 0;
    Record::forEachField(
        [&](const RecordField& field, auto& value) {
            if (field.column.empty() || field.column == except) return;
            read(row, column++, value);
        },
        record);
    return column;
}

// "a, b, …": the columns of the fields, in table order, but `except`.
template <class Record>
std::string columnList(std::string_view except = {}) {
    std::string list;
    const Record none{};
    Record::forEachField(
        [&](const RecordField& field, const auto&) {
            if (field.column.empty() || field.column == except) return;
            if (!list.empty()) list += ", ";
            list += field.column;
        },
        none);
    return list;
}

// The columns a save writes, with their values from `record`: on adding the moment of adding too.
struct Saved {
    std::vector<std::string> columns;
    std::vector<SQLiteValue> values;
};
template <class Record>
Saved saved(const Record& record, bool adding) {
    Saved out;
    Record::forEachField(
        [&](const RecordField& field, const auto& value) {
            using Kind = RecordField::Saved;
            if (field.saved == Kind::always || (adding && field.saved == Kind::onAdd)) {
                if constexpr (requires { stored(value); }) {
                    out.columns.emplace_back(field.column);
                    out.values.push_back(stored(value));
                }
            }
        },
        record);
    return out;
}

// "a=?, b=?, …" and "a, b, …" with "?,?,…".
inline std::string assignments(const std::vector<std::string>& columns) {
    std::string out;
    for (const auto& column : columns) out += (out.empty() ? "" : ", ") + column + "=?";
    return out;
}
inline std::string insertion(const std::vector<std::string>& columns) {
    std::string names, marks;
    for (const auto& column : columns) {
        names += (names.empty() ? "" : ", ") + column;
        marks += marks.empty() ? "?" : ",?";
    }
    return "(" + names + ") VALUES(" + marks + ")";
}

// The labelled fields whose texts differ, labelled in English (translated when shown) in table
// order; fields sharing a label are one line.
template <class Record>
std::vector<RecordChange> changes(const Record& old, const Record& saved) {
    std::vector<RecordChange> out;
    std::string_view label;  // of the line being gathered
    std::string from, to;
    auto endLine = [&] {
        if (!label.empty() && !text::canonicallyEqual(from, to)) out.push_back({std::string(label), from, to});
        label = {};
        from.clear();
        to.clear();
    };
    Record::forEachField(
        [&](const RecordField& field, const auto& a, const auto& b) {
            using T = std::remove_cvref_t<decltype(a)>;
            constexpr bool shown = std::is_same_v<T, std::string> || std::is_same_v<T, int64_t>;
            if (field.label != label) endLine();
            if constexpr (shown) {
                if (field.label.empty()) return;
                auto textOf = [](const T& v) {
                    if constexpr (std::is_same_v<T, std::string>)
                        return v;
                    else
                        return std::to_string(v);
                };
                bool continued = !label.empty();
                label = field.label;
                from += (continued ? "–" : "") + textOf(a);
                to += (continued ? "–" : "") + textOf(b);
            }
        },
        old, saved);
    endLine();
    return out;
}

}  // namespace vevuvez::recordColumns
