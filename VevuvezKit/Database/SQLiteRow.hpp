#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Database/SQLiteValue.hpp"

namespace vevuvez {

// One result row by column name, as SQLite names the columns (aliases included). Its readers never
// fail: a missing column or a value of another kind reads as the reader's empty value.
struct SQLiteRow {
    std::unordered_map<std::string, SQLiteValue> values;

    // Integers as they are, reals truncated toward zero, texts by a strict decimal parse, else 0.
    int64_t int_(std::string_view column) const;
    // As int_, but none for NULL and for a missing column.
    std::optional<int64_t> optionalInt(std::string_view column) const;
    // Texts as they are, numbers in decimal, else empty.
    std::string string(std::string_view column) const;
    // Only a text gives a text.
    std::optional<std::string> optionalString(std::string_view column) const;
    // Only a blob gives bytes.
    std::optional<Bytes> data(std::string_view column) const;
    // int_ as seconds since 1970.
    Date date(std::string_view column) const;
    std::optional<Date> optionalDate(std::string_view column) const;

    const SQLiteValue* value(std::string_view column) const;
};

// A value as SQLiteRow::string reads it: texts as they are, numbers in decimal, else empty.
std::string stringOf(const SQLiteValue& value);

}  // namespace vevuvez
