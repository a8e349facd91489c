#pragma once

// Books suggested to one pupil, each with its reason and, for staff, the scored evidence.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Reading/ReadingFit.hpp"
#include "VevuvezKit/Records/Book.hpp"

namespace vevuvez {

struct BookSuggestion {
    Book book;                         // the listing's copy of the title
    std::string reason;                // for the pupil, translated
    double score = 0;                  // above 0
    std::vector<std::string> details;  // "%+.1f  " and a text each; empty where only picks are asked for

    Json toJson() const;
    // A missing "details" reads as none.
    static BookSuggestion fromJson(const Json& json);
    friend bool operator==(const BookSuggestion&, const BookSuggestion&) = default;
};

// Why a pupil gets the suggestions they get: the reader profile in lines, and the picks.
struct SuggestionInsight {
    std::vector<std::string> profile;
    std::vector<BookSuggestion> picks;

    Json toJson() const;
    static SuggestionInsight fromJson(const Json& json);
    friend bool operator==(const SuggestionInsight&, const SuggestionInsight&) = default;
};

namespace StudentAge {
// The ages a year group implies ("Year 3" in a UK library: 7 to 8), or none.
inline std::optional<AgeRange> range(std::string_view yearGroup, RegionStyle region) {
    return ageRange(yearGroup, region);
}
}  // namespace StudentAge

}  // namespace vevuvez
