#pragma once

// The twelve reading genres of the reading journey, and how a book is sorted into them.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Records/Book.hpp"

namespace vevuvez {

// The declared order is the genre order everywhere (lists of genres tried, genre stickers).
enum class ReadingGenre {
    animals,
    adventure,
    fantasy,
    mystery,
    science,
    space,
    history,
    poetry,
    humour,
    sport,
    arts,
    friendship
};

template <>
struct RawValues<ReadingGenre> {
    static constexpr std::array<std::string_view, 12> texts{"animals", "adventure", "fantasy", "mystery",
                                                            "science", "space",     "history", "poetry",
                                                            "humour",  "sport",     "arts",    "friendship"};
};

// The English title, translated.
std::string title(ReadingGenre genre);
// An emoji, never translated.
std::string_view symbol(ReadingGenre genre);
// A genre's translated title inside a sentence: lower case in English ("More adventure"); each
// table says how its language writes one there, "as named" keeping the title's own case
// ("Bücher über: Abenteuer").
std::string inSentence(std::string_view title);
// Lower-case texts searched for as plain substrings, with no word boundaries ("sing" is found
// inside "missing"); "cat " and "art " end with a space on purpose.
std::span<const std::string_view> keywords(ReadingGenre genre);

// The genres of a book from its subjects, title and Dewey number only: the keyword genres in genre
// order, then at most one more from the Dewey number. No genre twice; possibly none.
std::vector<ReadingGenre> genres(const Book& book);

}  // namespace vevuvez
