/*
 * Judges whether a book is too hard or too old for a pupil, from free text typed by staff.
 * parseLevel splits a reading level into a number and letters, and ageRange turns a year group
 * into ages. note tries the levels first and falls back on ages when they give no objection. Text
 * that can't be read gives no value and so no objection of its own.
 */
#include "VevuvezKit/Reading/ReadingFit.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/Student.hpp"

namespace vevuvez {

namespace {

// ASCII digits only, the same ones from_chars accepts.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The Unicode letters of a text, in order.
std::string lettersOf(std::string_view s) {
    std::string out;
    int32_t i = 0, length = int32_t(s.size());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s.data(), i, length, c);
        // Ill-formed bytes give a negative code point and are left out, as are digits, spaces and
        // punctuation.
        if (c >= 0 && u_isalpha(c)) out.append(s.substr(size_t(start), size_t(i - start)));
    }
    return out;
}

}  // namespace

std::optional<AgeRange> ageRange(std::string_view yearGroup, RegionStyle region) {
    std::string text = text::lowercased(text::trimmedSpacesAndTabs(yearGroup));
    if (text.empty()) return std::nullopt;
    if (text.find("reception") != std::string::npos) return AgeRange{4, 5};
    bool hasDigit = std::any_of(text.begin(), text.end(), isDigit);
    // "K" gives 5 to 6, but "K2" has a digit and goes on to the number rule.
    if (text.front() == 'k' && !hasDigit) return AgeRange{5, 6};
    if (!hasDigit) return std::nullopt;
    // The first run of digits that fits a whole number; longer runs are passed over.
    std::optional<int64_t> first;
    for (size_t at = 0; at < text.size() && !first;) {
        if (!isDigit(text[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && isDigit(text[end])) ++end;
        int64_t value = 0;
        // A run too long for the type reports an error and leaves first empty, so the scan goes on
        // to the next run.
        if (std::from_chars(text.data() + at, text.data() + end, value).ec == std::errc()) first = value;
        at = end;
    }
    // Only the first number found is judged: "2024 Year 3" gives none, as 2024 is above 13.
    if (!first || *first > 13) return std::nullopt;
    int64_t n = *first;
    // The region or the word "grade" adds a year: "Year 3" gives 7 to 8 in the UK and 8 to 9 in
    // the US, and "Grade 3" gives 8 to 9 in both.
    bool grades = region == RegionStyle::us || text.find("grade") != std::string::npos;
    int64_t from = n + (grades ? 5 : 4);
    return AgeRange{from, from + 1};
}

namespace ReadingFit {

std::optional<Level> parseLevel(std::string_view typed) {
    std::string text = text::lowercased(text::trimmed(typed));
    // The first match of [0-9]+([.,][0-9]+)?
    size_t first = 0;
    while (first < text.size() && !isDigit(text[first])) ++first;
    if (first == text.size()) return std::nullopt;
    size_t last = first;
    while (last < text.size() && isDigit(text[last])) ++last;
    // A separator counts only with a digit after it, so "12." reads as 12 and "12,5" as 12.5.
    if (last + 1 < text.size() && (text[last] == '.' || text[last] == ',') && isDigit(text[last + 1])) {
        last += 1;
        while (last < text.size() && isDigit(text[last])) ++last;
    }
    std::string number = text.substr(first, last - first);
    // from_chars knows only the point as decimal mark, whatever the locale.
    for (char& c : number)
        if (c == ',') c = '.';
    Level level;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), level.number);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    // Letters from both sides of the number are joined: "Gold 12 B" gives "goldb", while "Gold-12"
    // and "gold 12" both give "gold".
    level.letters = lettersOf(text.substr(0, first) + text.substr(last));
    return level;
}

std::optional<std::string> note(const Book& book, const Student& student, RegionStyle region) {
    std::string name = student.firstName.empty() ? student.fullName() : student.firstName;
    auto bookLevel = parseLevel(book.readingLevel);
    auto pupilLevel = parseLevel(student.readingLevel);
    // Levels compare only within one scale, that is with equal letters; two bare numbers have none
    // and so count as the same scale. An equal or easier level doesn't end the check, and the ages
    // still decide.
    if (bookLevel && pupilLevel && bookLevel->letters == pupilLevel->letters && pupilLevel->number < bookLevel->number)
        return tr("“%@” is a harder book (%@) than %@ usually reads (%@).",
                  {book.title, book.readingLevel, name, student.readingLevel});

    // A starting age below 1 means the book sets none.
    if (book.ageFrom < 1) return std::nullopt;
    int64_t age = student.readingAge;
    if (age <= 0) {
        auto range = ageRange(student.yearGroup, region);
        if (!range) return std::nullopt;
        // Without a reading age the upper end of the year group's range is used, so a "Year 3"
        // pupil in the UK counts as 8: a book from 8 passes and one from 9 gets the note.
        age = range->to;
    }
    if (age >= book.ageFrom) return std::nullopt;
    return tr("“%@” is written for ages %@ and up, and %@ reads at about %@.",
              {book.title, std::to_string(book.ageFrom), name, std::to_string(age)});
}

}  // namespace ReadingFit

}  // namespace vevuvez
