/*
 * Turns a report into JSON and back under the same member names; the page position is the part
 * that may be absent.
 */
#include "VevuvezKit/Printing/Report.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

Json Report::toJson() const {
    Json j{{"title", title}, {"subtitle", subtitle}, {"columns", columns},
           {"rows", rows},   {"summary", summary},   {"generatedAt", json::fromDate(generatedAt)}};
    // Whether `allRows` is set decides for both members: a `firstRow` of 50 without it isn't
    // written, and reads back as 0.
    if (allRows) {
        j["firstRow"] = firstRow;
        j["allRows"] = *allRows;
    }
    return j;
}

Report Report::fromJson(const Json& j) {
    using namespace json;
    return Report{
        .title = read<std::string>(j, "title"),
        .subtitle = read<std::string>(j, "subtitle"),
        .columns = readStrings(j, "columns"),
        .rows = readArray(j, "rows",
                          [](const Json& row, std::string_view path) {
                              // Tested before the loop because a JSON null has size 0 and would
                              // otherwise pass as a row without cells.
                              if (!row.is_array())
                                  throw DecodingError(std::string(path),
                                                      std::string("expected an array, found ") + row.type_name(),
                                                      DecodingError::Kind::typeMismatch);
                              std::vector<std::string> cells;
                              // The index goes into the path, so an error in a row's third cell
                              // names a place ending in "[2]".
                              for (size_t i = 0; i < row.size(); ++i)
                                  cells.push_back(toString(row[i], std::string(path) + "[" + std::to_string(i) + "]"));
                              return cells;
                          }),
        .summary = read<std::string>(j, "summary"),
        .generatedAt = read<Date>(j, "generatedAt"),
        .firstRow = readOptional<int64_t>(j, "firstRow").value_or(0),
        .allRows = readOptional<int64_t>(j, "allRows"),
    };
}

}  // namespace vevuvez
