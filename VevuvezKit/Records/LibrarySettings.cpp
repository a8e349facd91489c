/*
 * Turns a library's settings to and from JSON, compares them, and derives checked or display
 * values from single fields. Coding, key listing and equality all walk the field table in
 * forEachField, so a field entered there reaches them without a change here. The number ranges are
 * a separate table keyed by the same names, and a new number setting needs its own entry. Nothing
 * here alters the record it is called on.
 */
#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include <algorithm>
#include <map>
#include <type_traits>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {

// Choice lists travel as their raw text, other types by Json's own conversion. decodeField must
// branch on the same test, or a written field could not be read back.
template <class T>
Json encodeField(const T& value) {
    if constexpr (RawValueEnum<T>)
        return json::fromRawEnum(value);
    else
        return value;
}

template <class T>
T decodeField(const Json& obj, std::string_view key) {
    if constexpr (RawValueEnum<T>)
        return json::readRawEnum<T>(obj, key);
    else
        return json::read<T>(obj, key);
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

const std::array<std::string_view, LibrarySettings::fieldCount>& LibrarySettings::codingKeys() {
    // Built once, on the first call. The visitor gets its keys by walking a default record, whose
    // values it ignores. `fieldCount` must equal the number of entries in forEachField, because
    // `out[i++]` has no bounds check.
    static const auto keys = [] {
        std::array<std::string_view, fieldCount> out{};
        size_t i = 0;
        LibrarySettings defaults;
        forEachField([&](std::string_view key, const auto&) { out[i++] = key; }, defaults);
        return out;
    }();
    return keys;
}

bool LibrarySettings::isCodingKey(std::string_view name) {
    const auto& keys = codingKeys();
    return std::find(keys.begin(), keys.end(), name) != keys.end();
}

Json LibrarySettings::toJson() const {
    Json j = Json::object();
    forEachField([&](std::string_view key, const auto& field) { j[std::string(key)] = encodeField(field); }, *this);
    return j;
}

LibrarySettings LibrarySettings::fromJson(const Json& j) {
    json::requireObject(j);
    LibrarySettings s;
    forEachField(
        [&](std::string_view key, auto& field) { field = decodeField<std::remove_cvref_t<decltype(field)>>(j, key); },
        s);
    return s;
}

bool operator==(const LibrarySettings& a, const LibrarySettings& b) {
    bool equal = true;
    LibrarySettings::forEachField(
        [&](std::string_view, const auto& x, const auto& y) {
            // The walk cannot be stopped early, so after a first difference the remaining fields
            // are skipped; without this a later equal pair would set `equal` back to true.
            if (!equal) return;
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(x)>, std::string>)
                equal = text::canonicallyEqual(x, y);
            else
                equal = x == y;
        },
        a, b);
    return equal;
}

std::string LibrarySettings::defaultReceiptFooter() { return tr("Please return your books on time. Thank you!"); }

std::string LibrarySettings::receiptFooterText() const {
    if (text::trimmed(receiptFooter).empty()) return defaultReceiptFooter();
    return receiptFooter;
}

std::optional<LibrarySettings::NumberRange> LibrarySettings::numberRange(std::string_view key) {
    // In minor units, so 1'000'000 is 10,000.00 in a currency with hundredths.
    static constexpr int64_t largestAmount = 1'000'000;
    static const std::map<std::string_view, NumberRange> ranges = {
        {"loanDays", {1, 365}},
        {"maxLoansPerStudent", {0, 99}},
        {"syncIntervalHours", {1, 720}},
        {"soundVolume", {0, 100}},
        {"backupIntervalHours", {1, 720}},
        {"backupKeepDays", {0, 3650}},
        {"reservationHoldDays", {0, 365}},
        {"studentIDDigits", {1, 12}},
        {"studentIDStart", {1, 999'999'999}},
        {"finePerDay", {0, largestAmount, true}},
        {"fineGraceDays", {0, 365}},
        {"fineMaxPerLoan", {0, largestAmount, true}},
        {"fineBlockAt", {0, largestAmount, true}},
        {"smtpPort", {1, 65535}},
        {"remindDueSoonDays", {0, 60}},
        {"remindOverdueAfterDays", {0, 365}},
        {"remindOverdueEveryDays", {0, 365}},
        {"remindFromHour", {0, 23}},
    };
    auto found = ranges.find(key);
    if (found == ranges.end()) return std::nullopt;
    return found->second;
}

std::string LibrarySettings::normalisedColour(std::string_view colour) {
    std::string s = text::trimmed(colour);
    std::string_view digits = s;
    // Only one leading "#" is dropped, and it is optional: " 1a2b3c " and "#1a2b3c" both give
    // "#1A2B3C", while "##1a2b3c" and "#abc" fail the length test.
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    if (digits.size() != 6 || !std::all_of(digits.begin(), digits.end(), isHexDigit)) return "";
    std::string out = "#";
    for (char c : digits) out += (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;
    return out;
}

std::string LibrarySettings::formatStudentID(int64_t number) const {
    std::string digits = std::to_string(std::max<int64_t>(number, 0));
    int64_t width = std::min<int64_t>(studentIDDigits, 12);
    // The size is cast to signed so that a zero or negative width simply adds no zeros. With
    // prefix "S" and 4 digits, 7 gives "S0007" and 12345 gives "S12345".
    if (width > int64_t(digits.size())) digits.insert(0, size_t(width) - digits.size(), '0');
    return text::trimmed(studentIDPrefix) + digits;
}

std::optional<LibrarySettings::RGB> LibrarySettings::schoolColourRGB() const {
    std::string colour = normalisedColour(schoolColour);
    if (colour.empty()) return std::nullopt;
    // normalisedColour has left exactly six hexadecimal digits after the "#", so stoul cannot
    // throw. "#FF8000" gives 255, 128 and 0, so red 1.0, green about 0.502 and blue 0.0.
    unsigned long v = std::stoul(colour.substr(1), nullptr, 16);
    return RGB{double((v >> 16) & 255) / 255.0, double((v >> 8) & 255) / 255.0, double(v & 255) / 255.0};
}

}  // namespace vevuvez
