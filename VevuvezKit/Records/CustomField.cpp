/*
 * Checks what someone typed for a custom field and brings it to one stored spelling, so that equal
 * values are stored alike. normalisedValue trims the text and hands it on by kind; numbers go
 * through readNumber and numberText, dates through DateParsing. The rest gives translated titles
 * and converts the field's definition to and from JSON.
 */
#include "VevuvezKit/Records/CustomField.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include <charconv>
#include <cmath>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/DateParsing.hpp"

namespace vevuvez {

namespace CustomFieldEntities {
std::string title(CustomFieldEntity entity) {
    return entity == CustomFieldEntity::student ? tr("Students") : tr("Books");
}
}  // namespace CustomFieldEntities

namespace CustomFieldKinds {
std::string title(CustomFieldKind kind) {
    switch (kind) {
        case CustomFieldKind::text:
            return tr("Text");
        case CustomFieldKind::number:
            return tr("Number");
        case CustomFieldKind::date:
            return tr("Date");
        case CustomFieldKind::choice:
            return tr("Choice from a list");
        case CustomFieldKind::checkbox:
            return tr("Yes / No");
    }
    return "";
}
}  // namespace CustomFieldKinds

namespace {

// A point as the decimal separator, an optional sign and exponent; "," already removed.
std::optional<double> readNumber(std::string_view text) {
    // from_chars takes a minus sign but no plus, so one leading plus is dropped here. "+5" reads
    // as 5, while "+-5" keeps its plus and is refused.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The whole text must be used up, so "12kg" is refused rather than read as 12.
    if (text.empty() || end != text.data() + text.size()) return std::nullopt;
    // Out of range reads as infinite, which is refused with the rest.
    if (error == std::errc::result_out_of_range) return std::nullopt;
    // from_chars also accepts "inf" and "nan", which are no values to store.
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The shortest text that reads back as the same number: plain decimals for everyday magnitudes,
// an exponent for very small ones and from 10^15 on, where a plain text would look whole.
std::string numberText(double value) {
    double magnitude = std::fabs(value);
    // For example, 1234.5 is written "1234.5", but 0.00005 becomes "5e-05".
    auto format = magnitude >= 1e-4 && magnitude < 1e15 ? std::chars_format::fixed : std::chars_format::scientific;
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

std::optional<std::string> normalisedNumber(const std::string& trimmed) {
    std::string withoutCommas;
    for (char c : trimmed)
        if (c != ',') withoutCommas += c;
    auto value = readNumber(withoutCommas);
    if (!value) return std::nullopt;
    // Whole numbers lose their decimals, so "12.0" and "12" are both stored as "12". The limit of
    // 10^15 must be tested before the cast, which is undefined for values beyond int64_t.
    if (std::round(*value) == *value && std::fabs(*value) < 1e15) return std::to_string(int64_t(*value));
    return numberText(*value);
}

std::optional<std::string> normalisedCheckbox(const std::string& trimmed) {
    // Lowercasing first lets "YES" and "X" match the lists below.
    std::string lower = text::lowercased(trimmed);
    for (const char* yes : {"yes", "y", "true", "1", "x", "\u2713", "\u2714"})
        if (lower == yes) return "yes";
    for (const char* no : {"no", "n", "false", "0"})
        if (lower == no) return "no";
    return std::nullopt;
}

}  // namespace

// An empty string and none mean different things to the caller: blank input is accepted for all
// kinds as "no value", while none means the text was refused.
std::optional<std::string> CustomField::normalisedValue(std::string_view value) const {
    std::string trimmed = text::trimmed(value);
    if (trimmed.empty()) return "";
    switch (kind) {
        case CustomFieldKind::text:
            return trimmed;
        case CustomFieldKind::number:
            return normalisedNumber(trimmed);
        case CustomFieldKind::date:
            return DateParsing::isoDate(trimmed);
        case CustomFieldKind::choice:
            // Returns the list's spelling, not the typed one: with "Red" in the list, "RED" is
            // stored as "Red". The first match wins, and an empty list refuses all text.
            for (const auto& choice : choices)
                if (text::equalsIgnoringCase(choice, trimmed)) return choice;
            return std::nullopt;
        case CustomFieldKind::checkbox:
            return normalisedCheckbox(trimmed);
    }
    return std::nullopt;
}

Json CustomField::toJson() const {
    return Json{{"id", id},           {"entity", json::fromRawEnum(entity)},
                {"name", name},       {"kind", json::fromRawEnum(kind)},
                {"choices", choices}, {"position", position}};
}

CustomField CustomField::fromJson(const Json& j) {
    json::requireObject(j);
    const Json& list = json::member(j, "choices");
    if (!list.is_array())
        throw DecodingError("choices", std::string("expected an array, found ") + list.type_name(),
                            DecodingError::Kind::typeMismatch);
    std::vector<std::string> choices;
    // The index goes into the path, so a bad second choice is reported at "choices[1]".
    for (size_t i = 0; i < list.size(); ++i)
        choices.push_back(json::toString(list[i], "choices[" + std::to_string(i) + "]"));
    return CustomField{.id = json::read<int64_t>(j, "id"),
                       .entity = json::readRawEnum<CustomFieldEntity>(j, "entity"),
                       .name = json::read<std::string>(j, "name"),
                       .kind = json::readRawEnum<CustomFieldKind>(j, "kind"),
                       .choices = std::move(choices),
                       .position = json::read<int64_t>(j, "position")};
}

}  // namespace vevuvez
