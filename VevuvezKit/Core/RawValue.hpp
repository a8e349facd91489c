#pragma once

// Closed choice lists whose cases are stored and sent as fixed texts. An enumeration takes part by
// specialising RawValues<E> with the texts of its cases in declared order (cases numbered from 0):
//
//     template <> struct RawValues<ReceiptSize> {
//         static constexpr std::array<std::string_view, 2> texts{"Receipt printer", "A4 / Letter"};
//     };

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

template <class E>
struct RawValues;

template <class E>
concept RawValueEnum = requires {
    RawValues<E>::texts;
};

template <RawValueEnum E>
constexpr std::string_view rawValue(E value) {
    return RawValues<E>::texts[static_cast<size_t>(value)];
}

// Exact match, letter case and spaces included.
template <RawValueEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    const auto& texts = RawValues<E>::texts;
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

template <RawValueEnum E>
constexpr auto allCases() {
    std::array<E, RawValues<E>::texts.size()> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
    return out;
}

namespace json {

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
