/*
 * Converts card group options, photo files and import results to JSON objects and back; the keys
 * written by toJson must match those read by fromJson.
 */
#include "VevuvezKit/Printing/LabelData.hpp"

namespace vevuvez {

Json CardGroupOptions::toJson() const { return {{"years", years}, {"forms", forms}}; }

CardGroupOptions CardGroupOptions::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    // Values are matched to fields by position, so this order must follow the struct's
    // declaration.
    return {readStrings(j, "years"), readStrings(j, "forms")};
}

Json PhotoFile::toJson() const { return {{"name", name}, {"data", json::fromBytes(data)}}; }

PhotoFile PhotoFile::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {read<std::string>(j, "name"), read<Bytes>(j, "data")};
}

Json PhotoImportResult::toJson() const { return {{"matched", matched}, {"skipped", skipped}}; }

PhotoImportResult PhotoImportResult::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {read<int64_t>(j, "matched"), readStrings(j, "skipped")};
}

}  // namespace vevuvez
