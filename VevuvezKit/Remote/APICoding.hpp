#pragma once

// The JSON form of every value that crosses the library API, as call arguments and as results:
// whole numbers and flags as JSON numbers and Booleans, times as seconds since 2001, bytes as
// base64 text, choice lists as their fixed texts, records by their own toJson/fromJson, integer-
// keyed maps as arrays alternating key and value, an absent optional as null.
//
// A type with a form of its own specialises APICoding<T> with `static Json encode(const T&)` and
// `static T decode(const Json&)`. Decoders throw DecodingError for a value of another shape.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Records/CustomValues.hpp"

namespace vevuvez {

// The result of a call that returns nothing: written as {}, and any value reads as it.
struct EmptyResult {
    friend bool operator==(const EmptyResult&, const EmptyResult&) = default;
};

// Records: by their own JSON coding.
template <class T>
struct APICoding {
    static Json encode(const T& value) requires requires {
        { value.toJson() } -> std::convertible_to<Json>;
    }
    { return value.toJson(); }
    static T decode(const Json& json) requires requires {
        { T::fromJson(json) } -> std::same_as<T>;
    }
    { return T::fromJson(json); }
};

template <>
struct APICoding<bool> {
    static Json encode(bool value) { return value; }
    static bool decode(const Json& json) { return json::toBool(json, ""); }
};

template <std::integral T>
requires(!std::same_as<T, bool>) struct APICoding<T> {
    static Json encode(T value) { return value; }
    static T decode(const Json& json) {
        int64_t value = json::toInt64(json, "");
        if (!std::in_range<T>(value))
            throw DecodingError("", "number out of range", DecodingError::Kind::dataCorrupted);
        return T(value);
    }
};

template <>
struct APICoding<double> {
    static Json encode(double value) { return value; }
    static double decode(const Json& json) { return json::toDouble(json, ""); }
};

template <>
struct APICoding<std::string> {
    static Json encode(const std::string& value) { return value; }
    static std::string decode(const Json& json) { return json::toString(json, ""); }
};

template <>
struct APICoding<Date> {
    static Json encode(Date value) { return json::fromDate(value); }
    static Date decode(const Json& json) { return json::toDate(json, ""); }
};

template <>
struct APICoding<Bytes> {
    static Json encode(const Bytes& value) { return base64Encode(value); }
    static Bytes decode(const Json& json) { return json::toBytes(json, ""); }
};

template <>
struct APICoding<CustomValues> {
    static Json encode(const CustomValues& value) { return json::fromCustomValues(value); }
    static CustomValues decode(const Json& json) { return json::toCustomValues(json, ""); }
};

template <>
struct APICoding<Json> {
    static Json encode(const Json& value) { return value; }
    static Json decode(const Json& json) { return json; }
};

template <>
struct APICoding<EmptyResult> {
    static Json encode(const EmptyResult&) { return Json::object(); }
    static EmptyResult decode(const Json&) { return {}; }
};

template <RawValueEnum E>
struct APICoding<E> {
    static Json encode(E value) { return json::fromRawEnum(value); }
    static E decode(const Json& json) { return json::toRawEnum<E>(json, ""); }
};

template <class T>
struct APICoding<std::optional<T>> {
    static Json encode(const std::optional<T>& value) { return value ? APICoding<T>::encode(*value) : Json(nullptr); }
    static std::optional<T> decode(const Json& json) {
        if (json.is_null()) return std::nullopt;
        return APICoding<T>::decode(json);
    }
};

template <class T>
struct APICoding<std::vector<T>> {
    static Json encode(const std::vector<T>& values) {
        Json out = Json::array();
        for (const auto& v : values) out.push_back(APICoding<T>::encode(v));
        return out;
    }
    static std::vector<T> decode(const Json& json) {
        if (!json.is_array())
            throw DecodingError("", std::string("expected an array, found ") + json.type_name(),
                                DecodingError::Kind::typeMismatch);
        std::vector<T> out;
        out.reserve(json.size());
        for (size_t i = 0; i < json.size(); ++i) {
            out.push_back(json::within("[" + std::to_string(i) + "]", [&] { return APICoding<T>::decode(json[i]); }));
        }
        return out;
    }
};

// Text-keyed maps as JSON objects.
template <class T>
struct APICoding<std::map<std::string, T>> {
    static Json encode(const std::map<std::string, T>& values) {
        Json out = Json::object();
        for (const auto& [k, v] : values) out[k] = APICoding<T>::encode(v);
        return out;
    }
    static std::map<std::string, T> decode(const Json& json) {
        if (!json.is_object())
            throw DecodingError("", std::string("expected an object, found ") + json.type_name(),
                                DecodingError::Kind::typeMismatch);
        std::map<std::string, T> out;
        for (const auto& [k, v] : json.items())
            out.emplace(k, json::within(k, [&] { return APICoding<T>::decode(v); }));
        return out;
    }
};

// Texts given as literals or views go as texts.
template <class T>
Json apiEncode(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return std::string(std::string_view(value));
    else
        return APICoding<std::remove_cvref_t<T>>::encode(value);
}

template <class T>
T apiDecode(const Json& json) {
    return APICoding<T>::decode(json);
}

// One named argument of a call, already in its JSON form.
struct APIArg {
    std::string name;
    Json value;

    template <class T>
    APIArg(std::string_view argumentName, const T& argumentValue)
        : name(argumentName), value(apiEncode(argumentValue)) {}
};

// A call's arguments as one flat JSON object: {"bookID": 7, "at": null}.
inline Json apiArgs(std::initializer_list<APIArg> args) {
    Json out = Json::object();
    for (const auto& arg : args) out[arg.name] = arg.value;
    return out;
}

}  // namespace vevuvez
