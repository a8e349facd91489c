/*
 * Writes a report's options to JSON and reads them back, leaving the checks on kinds and missing
 * members to the json helpers.
 */
#include "VevuvezKit/Reports/ReportOptions.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

Json ReportOptions::toJson() const {
    Json j{{"period", json::fromRawEnum(period)}, {"group", group}};
    json::putOptional(j, "from", from);
    json::putOptional(j, "to", to);
    // An offset means nothing without a limit, so both are left out together and fromJson then
    // reads the offset as 0.
    if (limit) {
        j["offset"] = offset;
        j["limit"] = *limit;
    }
    return j;
}

ReportOptions ReportOptions::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return ReportOptions{
        .period = toRawEnum<ReportPeriod>(member(j, "period"), "period"),
        .group = read<std::string>(j, "group"),
        .from = readOptional<Date>(j, "from"),
        .to = readOptional<Date>(j, "to"),
        .offset = readOptional<int64_t>(j, "offset").value_or(0),
        .limit = readOptional<int64_t>(j, "limit"),
    };
}

}  // namespace vevuvez
