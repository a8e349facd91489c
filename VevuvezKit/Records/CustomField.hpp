#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

// Which records a custom field belongs to.
enum class CustomFieldEntity { book, student };

template <>
struct RawValues<CustomFieldEntity> {
    static constexpr std::array<std::string_view, 2> texts{"book", "student"};
};

enum class CustomFieldKind { text, number, date, choice, checkbox };

template <>
struct RawValues<CustomFieldKind> {
    static constexpr std::array<std::string_view, 5> texts{"text", "number", "date", "choice", "checkbox"};
};

namespace CustomFieldEntities {
// "Books" or "Students", translated.
std::string title(CustomFieldEntity entity);
}  // namespace CustomFieldEntities

namespace CustomFieldKinds {
// "Text", "Number", "Date", "Choice from a list" or "Yes / No", translated.
std::string title(CustomFieldKind kind);
}  // namespace CustomFieldKinds

// A school's own field of books or students. `CustomField{.entity = e}` is a blank, unsaved one.
struct CustomField {
    int64_t id = 0;  // 0 until saved
    CustomFieldEntity entity = CustomFieldEntity::book;
    std::string name;  // unique within its entity, A to Z compared without case
    CustomFieldKind kind = CustomFieldKind::text;
    std::vector<std::string> choices;  // a choice field's values in display order
    int64_t position = 0;

    // The value as stored: the trimmed text, a plain decimal number, "yyyy-MM-dd", one of the
    // choices as spelled there, or "yes"/"no". Empty for no value; none when the text doesn't fit.
    std::optional<std::string> normalisedValue(std::string_view value) const;

    // All six members required; an unknown entity or kind text is an error.
    Json toJson() const;
    static CustomField fromJson(const Json& json);

    friend bool operator==(const CustomField&, const CustomField&) = default;
};

}  // namespace vevuvez
