#pragma once

// A finished table for printing or export: every cell already formatted text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

struct Report {
    std::string title;
    std::string subtitle;  // may be empty
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;  // one text per column
    std::string summary;                         // one line under the table; may be empty
    Date generatedAt;
    // Set when only a page of the rows was read: where that page starts, and how many rows the
    // whole report has.
    int64_t firstRow = 0;
    std::optional<int64_t> allRows;

    Json toJson() const;
    static Report fromJson(const Json& json);
    friend bool operator==(const Report&, const Report&) = default;
};

}  // namespace vevuvez
