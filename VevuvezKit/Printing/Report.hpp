#pragma once

// A finished table for printing or export: every cell already formatted text.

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

    Json toJson() const;
    static Report fromJson(const Json& json);
    friend bool operator==(const Report&, const Report&) = default;
};

}  // namespace vevuvez
