/*
 * Converts the details offered for a bulk change, and the preview of its effect, to JSON and back.
 * Each toJson has a fromJson that reads the same keys, so a key renamed on one side must be
 * renamed on the other. The preview holds its samples as nested objects, which convert themselves.
 */
#include "VevuvezKit/Catalogue/BulkEdit.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

// The number is what tells custom fields apart, as they share one kind text: custom:12 and
// custom:13.
std::string BulkField::id() const { return std::string(rawValue(kind)) + ":" + std::to_string(customFieldID); }

Json BulkField::toJson() const {
    return {
        {"kind", json::fromRawEnum(kind)}, {"customFieldID", customFieldID}, {"title", title}, {"choices", choices}};
}

BulkField BulkField::fromJson(const Json& j) {
    using namespace json;
    return BulkField{
        .kind = readRawEnum<Kind>(j, "kind"),
        .customFieldID = read<int64_t>(j, "customFieldID"),
        .title = read<std::string>(j, "title"),
        .choices = readStrings(j, "choices"),
    };
}

Json BulkEditPreview::Sample::toJson() const { return {{"name", name}, {"from", from}, {"to", to}}; }

BulkEditPreview::Sample BulkEditPreview::Sample::fromJson(const Json& j) {
    using namespace json;
    return Sample{
        .name = read<std::string>(j, "name"), .from = read<std::string>(j, "from"), .to = read<std::string>(j, "to")};
}

Json BulkEditPreview::toJson() const {
    // Starting from an explicit array writes no samples as [] and not as null.
    Json list = Json::array();
    for (const auto& s : samples) list.push_back(s.toJson());
    return {{"total", total}, {"changing", changing}, {"locked", locked}, {"samples", list}};
}

BulkEditPreview BulkEditPreview::fromJson(const Json& j) {
    using namespace json;
    return BulkEditPreview{
        .total = read<int64_t>(j, "total"),
        .changing = read<int64_t>(j, "changing"),
        .locked = read<int64_t>(j, "locked"),
        .samples = readRecords<Sample>(j, "samples"),
    };
}

}  // namespace vevuvez
