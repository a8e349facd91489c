#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Records/RegionStyle.hpp"

namespace vevuvez {

struct Book;
struct Student;

// The ages a year-group text implies ("Year 3" in the UK: 7 to 8), or none.
struct AgeRange {
    int64_t from = 0, to = 0;
    friend bool operator==(const AgeRange&, const AgeRange&) = default;
};
std::optional<AgeRange> ageRange(std::string_view yearGroup, RegionStyle region);

// Whether a book suits a pupil, by reading level and by age.
namespace ReadingFit {

// A reading level read from text: "Gold 12" has the letters "gold" and the number 12.
struct Level {
    std::string letters;
    double number = 0;
    friend bool operator==(const Level&, const Level&) = default;
};
// None when the text holds no number.
std::optional<Level> parseLevel(std::string_view text);

// None when the book suits the pupil; otherwise one translated sentence saying why not: a harder
// level of the same scale, or a starting age above the pupil's reading age.
std::optional<std::string> note(const Book& book, const Student& student, RegionStyle region);

}  // namespace ReadingFit

}  // namespace vevuvez
