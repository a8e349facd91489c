#pragma once

// JSON coding shared by every record: camelCase member names, optional members left out when
// empty, times as seconds since 2001, bytes as standard base64 with padding, and strict reads
// whose errors name the member path.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

std::string base64Encode(const Bytes& bytes);
std::string base64Encode(std::string_view bytes);
// Standard alphabet, padding required; none for anything else.
std::optional<Bytes> base64Decode(std::string_view text);

// A JSON text or value that does not have the shape a record needs.
class DecodingError : public Error {
public:
    // What went wrong, in the words a peer's decoder uses for it.
    enum class Kind { dataCorrupted, typeMismatch, keyNotFound, valueNotFound };

    DecodingError(std::string path, std::string problem, Kind kind = Kind::dataCorrupted)
        : path_(std::move(path)), problem_(std::move(problem)), kind_(kind) {}
    std::string description() const override;
    std::string caseName() const override;
    const std::string& path() const { return path_; }
    const std::string& problem() const { return problem_; }
    Kind kind() const { return kind_; }
    // The same error one level further out ("loan" + "dueAt" → "loan.dueAt").
    DecodingError within(std::string_view outer) const;

private:
    std::string path_;
    std::string problem_;
    Kind kind_;
};

Json parseJson(std::string_view text);  // throws DecodingError for text that is not JSON

namespace json {

// Strict conversions of one value; `path` names it in errors.
int64_t toInt64(const Json& v, std::string_view path);
double toDouble(const Json& v, std::string_view path);
bool toBool(const Json& v, std::string_view path);
std::string toString(const Json& v, std::string_view path);
Bytes toBytes(const Json& v, std::string_view path);
Date toDate(const Json& v, std::string_view path);

inline Json fromDate(Date d) { return d.since2001(); }
inline Json fromBytes(const Bytes& b) { return base64Encode(b); }

const Json& requireObject(const Json& v, std::string_view path = "");
// The member, or DecodingError when it is missing or null.
const Json& member(const Json& obj, std::string_view key);
// The member, or nullptr when it is missing or null.
const Json* optionalMember(const Json& obj, std::string_view key);

// Typed readers of one member.
template <class T>
T read(const Json& obj, std::string_view key);
template <class T>
std::optional<T> readOptional(const Json& obj, std::string_view key) {
    if (!optionalMember(obj, key)) return std::nullopt;
    return read<T>(obj, key);
}

template <>
int64_t read<int64_t>(const Json& obj, std::string_view key);
template <>
int read<int>(const Json& obj, std::string_view key);
template <>
double read<double>(const Json& obj, std::string_view key);
template <>
bool read<bool>(const Json& obj, std::string_view key);
template <>
std::string read<std::string>(const Json& obj, std::string_view key);
template <>
Bytes read<Bytes>(const Json& obj, std::string_view key);
template <>
Date read<Date>(const Json& obj, std::string_view key);

// The case of a value written as an object with one member named after its case: the one member
// of `obj` among `caseNames` (other members are ignored). Anything but exactly one is a type
// mismatch with the problem "Invalid number of keys found, expected one.".
std::string_view singleCase(const Json& obj, std::span<const std::string_view> caseNames);

// Runs a reader of a nested value and names `outer` in the path of any error it raises, so the
// error of a record inside a record reads "loan.dueAt", and of an element "books[2].title".
template <class F>
auto within(std::string_view outer, F&& readNested) -> decltype(readNested()) {
    try {
        return readNested();
    } catch (const DecodingError& e) {
        throw e.within(outer);
    }
}

// A nested record read by its own T::fromJson; errors inside it are named under `key`.
template <class T>
T readRecord(const Json& obj, std::string_view key) {
    const Json& v = member(obj, key);
    return within(key, [&] { return T::fromJson(v); });
}

// A member that must be an array, each element read by `readElement(element, path)`; errors
// inside an element are named "key[i]…".
template <class F>
auto readArray(const Json& obj, std::string_view key, F&& readElement) {
    const Json& list = member(obj, key);
    if (!list.is_array())
        throw DecodingError(std::string(key), std::string("expected an array, found ") + list.type_name(),
                            DecodingError::Kind::typeMismatch);
    std::vector<decltype(readElement(list, std::string_view()))> out;
    out.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        std::string path = std::string(key) + "[" + std::to_string(i) + "]";
        out.push_back(readElement(list[i], path));
    }
    return out;
}
// An array of records read by their own T::fromJson.
template <class T>
std::vector<T> readRecords(const Json& obj, std::string_view key) {
    return readArray(obj, key,
                     [](const Json& v, std::string_view path) { return within(path, [&] { return T::fromJson(v); }); });
}
inline std::vector<std::string> readStrings(const Json& obj, std::string_view key) {
    return readArray(obj, key, [](const Json& v, std::string_view path) { return toString(v, path); });
}

// Writers that leave out empty optionals.
template <class T>
void putOptional(Json& obj, const char* key, const std::optional<T>& v) {
    if (v) obj[key] = *v;
}
inline void putOptional(Json& obj, const char* key, const std::optional<Date>& v) {
    if (v) obj[key] = fromDate(*v);
}
inline void putOptional(Json& obj, const char* key, const std::optional<Bytes>& v) {
    if (v) obj[key] = base64Encode(*v);
}

// Choice lists (RawValue.hpp) as their raw texts.

template <RawValueEnum E>
Json fromRawEnum(E value) {
    return std::string(rawValue(value));
}

template <RawValueEnum E>
E toRawEnum(const Json& v, std::string_view path) {
    std::string text = toString(v, path);
    if (auto value = fromRawValue<E>(text)) return *value;
    throw DecodingError(std::string(path), "not one of the expected values: \"" + text + "\"",
                        DecodingError::Kind::dataCorrupted);
}

template <RawValueEnum E>
E readRawEnum(const Json& obj, std::string_view key) {
    return toRawEnum<E>(member(obj, key), key);
}

}  // namespace json
}  // namespace vevuvez
