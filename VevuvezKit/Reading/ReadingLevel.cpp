/*
 * Finds the level for a number of books read, with the distance to the next one, and converts
 * levels to and from JSON. The thresholds in the table drive it all: a level's number is its row
 * plus one. Titles are translated when the level is made, and fromJson takes them as they were
 * written.
 */
#include "VevuvezKit/Reading/ReadingLevel.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

namespace {

struct Row {
    int64_t from;
    std::string_view title;
    std::string_view symbol;
};

// Must start at 0 and rise strictly: forBooks stops at the first threshold it hasn't reached, and
// divides by the gap between neighbouring ones.
constexpr std::array<Row, 8> levels{{
    {0, "Newcomer", "\U0001F331"},
    {3, "Page Turner", "\U0001F4D6"},
    {8, "Bookworm", "\U0001F41B"},
    {15, "Story Seeker", "\U0001F9ED"},
    {25, "Library Explorer", "\U0001F5FA\uFE0F"},
    {40, "Reading Star", "\u2B50\uFE0F"},
    {60, "Book Wizard", "\U0001F9D9"},
    {100, "Reading Legend", "\U0001F451"},
}};

}  // namespace

// For 10 books the walk stops at the row from 8, so the number is 3, 5 books are missing to 15,
// and progress is 2 / 7, about 0.29.
ReadingLevel ReadingLevel::forBooks(int64_t books) {
    size_t row = 0;
    while (row + 1 < levels.size() && levels[row + 1].from <= books) ++row;
    ReadingLevel level{
        .number = int64_t(row) + 1, .title = tr(levels[row].title), .symbol = std::string(levels[row].symbol)};
    // The last row has no next one to read, so booksToNext and nextTitle stay empty.
    if (row + 1 == levels.size()) {
        level.progress = 1;
        return level;
    }
    const Row& next = levels[row + 1];
    level.booksToNext = next.from - books;
    level.nextTitle = tr(next.title);
    // The clamp matters for negative counts: -2 books stay in the first row with 5 to go, and
    // progress would otherwise be below 0.
    level.progress = std::clamp(double(books - levels[row].from) / double(next.from - levels[row].from), 0.0, 1.0);
    return level;
}

Json ReadingLevel::toJson() const {
    Json j = {{"number", number}, {"title", title}, {"symbol", symbol}, {"progress", progress}};
    json::putOptional(j, "booksToNext", booksToNext);
    json::putOptional(j, "nextTitle", nextTitle);
    return j;
}

ReadingLevel ReadingLevel::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return ReadingLevel{
        .number = read<int64_t>(j, "number"),
        .title = read<std::string>(j, "title"),
        .symbol = read<std::string>(j, "symbol"),
        .booksToNext = readOptional<int64_t>(j, "booksToNext"),
        .nextTitle = readOptional<std::string>(j, "nextTitle"),
        .progress = read<double>(j, "progress"),
    };
}

}  // namespace vevuvez
