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

}  // namespace vevuvez
