/*
 * Holds one database value in a variant whose active alternative is its kind. The converting
 * constructors let callers pass ordinary C++ values straight into a parameter list, and the ifX()
 * readers give a pointer into the value, good until it is changed or destroyed.
 */
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

// A column value or a bound parameter. Values of different kinds are never equal.
class SQLiteValue {
public:
    // Must list the kinds in the order of value_'s alternatives, because kind() casts the
    // variant's index: a string is alternative 2 and so Kind::text.
    enum class Kind { int_, double_, text, blob, null };

    // Without naming monostate the variant would start as its first alternative, the integer 0.
    SQLiteValue() : value_(std::monostate{}) {}
    SQLiteValue(std::nullptr_t) : value_(std::monostate{}) {}
    // Takes every integer type, bool included, as an int64_t; an unsigned value above the int64_t
    // maximum wraps to a negative one.
    template <std::integral T>
    SQLiteValue(T v) : value_(int64_t(v)) {}
    SQLiteValue(double v) : value_(v) {}
    SQLiteValue(std::string v) : value_(std::move(v)) {}
    SQLiteValue(std::string_view v) : value_(std::string(v)) {}
    // The pointer must not be null, and the text ends at the first zero byte.
    SQLiteValue(const char* v) : value_(std::string(v)) {}
    SQLiteValue(Bytes v) : value_(std::move(v)) {}
    // An empty optional becomes NULL, whereas empty Bytes stay a blob.
    SQLiteValue(std::optional<Bytes> v) : value_(std::monostate{}) {
        if (v) value_ = std::move(*v);
    }
    SQLiteValue(std::optional<int64_t> v) : value_(std::monostate{}) {
        if (v) value_ = *v;
    }

    static SQLiteValue int_(int64_t v) { return SQLiteValue(v); }
    static SQLiteValue double_(double v) { return SQLiteValue(v); }
    static SQLiteValue text(std::string v) { return SQLiteValue(std::move(v)); }
    static SQLiteValue blob(Bytes v) { return SQLiteValue(std::move(v)); }
    static SQLiteValue null() { return SQLiteValue(); }

    Kind kind() const { return Kind(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    // The payload when the value is of that kind, else nullptr.
    const int64_t* ifInt() const { return std::get_if<int64_t>(&value_); }
    const double* ifDouble() const { return std::get_if<double>(&value_); }
    const std::string* ifText() const { return std::get_if<std::string>(&value_); }
    const Bytes* ifBlob() const { return std::get_if<Bytes>(&value_); }

    // Unlike in SQL, two NULLs are equal here; the integer 1 and the double 1.0 are not.
    friend bool operator==(const SQLiteValue&, const SQLiteValue&) = default;

private:
    // In the order of Kind.
    std::variant<int64_t, double, std::string, Bytes, std::monostate> value_;
};

}  // namespace vevuvez
