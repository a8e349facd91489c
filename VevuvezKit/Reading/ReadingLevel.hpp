#pragma once

// The eight reading levels a pupil climbs by the number of different books read.

#include <cstdint>
#include <optional>
#include <string>

#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

struct ReadingLevel {
    int64_t number = 1;  // 1 to 8
    std::string title;   // translated
    std::string symbol;
    std::optional<int64_t> booksToNext;    // none at the top level
    std::optional<std::string> nextTitle;  // translated; none at the top level
    double progress = 0;                   // 0 to 1, from this level's threshold to the next

    // Row 1 for anything below 3 books, negative counts included.
    static ReadingLevel forBooks(int64_t books);

    Json toJson() const;
    static ReadingLevel fromJson(const Json& json);
    friend bool operator==(const ReadingLevel&, const ReadingLevel&) = default;
};

}  // namespace vevuvez
