#pragma once

// The JSON coding and the equality of a record with a field table (`Record::forEachField`), for
// the records' own .cpp files.

#include <optional>
#include <string>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/CustomValues.hpp"
#include "VevuvezKit/Records/RecordField.hpp"

namespace vevuvez::recordCoding {

template <class T>
void put(Json& j, std::string_view key, const T& value) {
    j[std::string(key)] = value;
}
inline void put(Json& j, std::string_view key, Date value) { j[std::string(key)] = json::fromDate(value); }
inline void put(Json& j, std::string_view key, const CustomValues& value) {
    j[std::string(key)] = json::fromCustomValues(value);
}
template <class T>
void put(Json& j, std::string_view key, const std::optional<T>& value) {
    json::putOptional(j, std::string(key).c_str(), value);
}

template <class T>
void read(const Json& j, std::string_view key, T& value) {
    value = json::read<T>(j, key);
}
template <class T>
void read(const Json& j, std::string_view key, std::optional<T>& value) {
    value = json::readOptional<T>(j, key);
}
inline void read(const Json& j, std::string_view key, CustomValues& value) {
    value = json::toCustomValues(json::member(j, key), key);
}

// Texts by canonical equivalence, custom values as sameCustomValues, everything else exactly.
template <class T>
bool same(const T& a, const T& b) {
    return a == b;
}
inline bool same(const std::string& a, const std::string& b) { return text::canonicallyEqual(a, b); }
inline bool same(const CustomValues& a, const CustomValues& b) { return sameCustomValues(a, b); }

// Every field under its key; an empty optional is left out.
template <class Record>
Json toJson(const Record& record) {
    Json j = Json::object();
    Record::forEachField([&](const RecordField& field, const auto& value) { put(j, field.key, value); }, record);
    return j;
}

// Every field from its key; a missing or mistyped member raises DecodingError naming it.
template <class Record>
Record fromJson(const Json& j) {
    Record record;
    Record::forEachField([&](const RecordField& field, auto& value) { read(j, field.key, value); }, record);
    return record;
}

template <class Record>
bool equal(const Record& a, const Record& b) {
    bool equal = true;
    Record::forEachField([&](const RecordField&, const auto& x, const auto& y) { equal = equal && same(x, y); }, a, b);
    return equal;
}

}  // namespace vevuvez::recordCoding
