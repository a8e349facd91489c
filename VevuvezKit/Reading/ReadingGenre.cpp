/*
 * Sorts a book into genres by searching its lower-cased subjects and title for keywords, then adds
 * what the start of its Dewey number points to. The keyword lists and the symbols are both looked
 * up by the genre's position in the enum, so their entries have to stay in the declared order of
 * ReadingGenre. A genre added to the enum needs an entry in both tables and a case in title().
 * Titles are translated at each call, while keywords and symbols are fixed text.
 */
#include "VevuvezKit/Reading/ReadingGenre.hpp"

#include <algorithm>
#include <optional>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {

using Words = std::span<const std::string_view>;

constexpr std::string_view animals[] = {"animal",   "dog", "cat ",  "cats",   "horse", "bird", "dinosaur", "pets",
                                        "wildlife", "zoo", "puppy", "kitten", "bear",  "fox",  "rabbit"};
// Stems such as "explor" here, "biograph" and "athlet" further down are cut short so that one
// entry finds several forms: "explor" is in "explore", "explorer" and "exploration".
constexpr std::string_view adventure[] = {"adventure", "pirate",   "quest",     "survival",
                                          "explor",    "treasure", "expedition"};
constexpr std::string_view fantasy[] = {"fantasy", "magic",  "dragon", "wizard", "fairy", "fairies",
                                        "myth",    "legend", "witch",  "elf",    "giant", "unicorn"};
constexpr std::string_view mystery[] = {"mystery", "detective", "crime",  "spy",    "ghost",
                                        "horror",  "thriller",  "spooky", "haunted"};
constexpr std::string_view science[] = {
    "science", "technology",  "robot",    "computer", "experiment",  "human body", "chemistry", "physics",
    "biology", "engineering", "inventor", "maths",    "mathematics", "nature",     "weather",   "plants"};
constexpr std::string_view space[] = {"space", "planet", "astronaut", "solar system",
                                      "moon",  "galaxy", "rocket",    "alien"};
constexpr std::string_view history[] = {"history", "ancient",  "roman",     "viking", "egypt",
                                        "tudor",   "biograph", "world war", "castle", "victorian"};
constexpr std::string_view poetry[] = {"poem", "poetry", "rhyme", "verse", "limerick"};
constexpr std::string_view humour[] = {"humour", "humor", "funny", "jokes", "comedy", "silly", "laugh"};
constexpr std::string_view sport[] = {"sport",    "football", "soccer",     "cricket",  "rugby",  "tennis",
                                      "swimming", "olympic",  "basketball", "baseball", "athlet", "gymnast"};
constexpr std::string_view arts[] = {"art ",  "music",   "drawing", "painting", "craft",
                                     "dance", "theatre", "theater", "sing",     "artist"};
constexpr std::string_view friendship[] = {"friend",  "school", "family",  "growing up",  "feelings",
                                           "sibling", "bully",  "emotion", "moving house"};

// Indexed by size_t(genre). Swapping two entries would still compile, but would file books under
// the wrong genre.
constexpr std::array<Words, 12> keywordLists{animals, adventure, fantasy, mystery, science, space,
                                             history, poetry,    humour,  sport,   arts,    friendship};

// Tried in this order, the first matching prefix deciding: "59" must win over "5", and "79" over "7".
struct DeweyRule {
    // Compared as text, not as a number, so "629.4" also covers "629.45".
    std::string_view prefix;
    ReadingGenre genre;
};
constexpr DeweyRule deweyRules[] = {
    {"59", ReadingGenre::animals},  {"636", ReadingGenre::animals}, {"52", ReadingGenre::space},
    {"629.4", ReadingGenre::space}, {"5", ReadingGenre::science},   {"6", ReadingGenre::science},
    {"9", ReadingGenre::history},   {"79", ReadingGenre::sport},    {"7", ReadingGenre::arts},
    {"811", ReadingGenre::poetry},  {"821", ReadingGenre::poetry},  {"808.81", ReadingGenre::poetry},
};

// The first rule that fits ends the search. "629.45" passes by "59", "636" and "52" and stops at
// "629.4", giving space; were "6" listed earlier, it would be science. "641.5" gets as far as "6"
// and is science. "823" starts with none of the prefixes, so there is no genre, and neither is
// there for an empty number.
std::optional<ReadingGenre> deweyGenre(std::string_view dewey) {
    std::string number = text::trimmedSpacesAndTabs(dewey);
    for (const auto& rule : deweyRules)
        if (number.starts_with(rule.prefix)) return rule.genre;
    return std::nullopt;
}

}  // namespace

// Takes a title that is already translated. The looked-up text is a switch rather than words to
// show: just the exact value "as named" keeps the capitals, and whatever else a table holds leads
// to lower case.
std::string inSentence(std::string_view title) {
    if (tr("case|genre in a sentence") == "as named") return std::string(title);
    return text::lowercased(title);
}

std::string title(ReadingGenre genre) {
    switch (genre) {
        case ReadingGenre::animals:
            return tr("Animals");
        case ReadingGenre::adventure:
            return tr("Adventure");
        case ReadingGenre::fantasy:
            return tr("Fantasy");
        case ReadingGenre::mystery:
            return tr("Mystery");
        case ReadingGenre::science:
            return tr("Science");
        case ReadingGenre::space:
            return tr("Space");
        case ReadingGenre::history:
            return tr("History");
        case ReadingGenre::poetry:
            return tr("Poetry");
        case ReadingGenre::humour:
            return tr("Humour");
        case ReadingGenre::sport:
            return tr("Sport");
        case ReadingGenre::arts:
            return tr("Art and music");
        case ReadingGenre::friendship:
            return tr("Friends and family");
    }
    // Reached just for a value that is none of the enumerators, as from a cast.
    return "";
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view symbol(ReadingGenre genre) {
    static constexpr std::array<std::string_view, 12> symbols{"\U0001F43E", "\U0001F9ED",   "\U0001F409", "\U0001F50D",
                                                              "\U0001F52C", "\U0001F680",   "\U0001F3F0", "\U0001FAB6",
                                                              "\U0001F602", "\u26BD\uFE0F", "\U0001F3A8", "\U0001F49B"};
    return symbols[size_t(genre)];
}

std::span<const std::string_view> keywords(ReadingGenre genre) { return keywordLists[size_t(genre)]; }

std::vector<ReadingGenre> genres(const Book& book) {
    // The spaces put around and between the texts let keywords that end in a space match at the
    // end of a field: the title "The Cat" becomes "the cat " and so contains "cat ".
    std::string search = " " + text::lowercased(book.subjects + " " + book.title) + " ";
    std::vector<ReadingGenre> found;
    for (ReadingGenre genre : allCases<ReadingGenre>()) {
        auto words = keywords(genre);
        if (std::any_of(words.begin(), words.end(),
                        [&](std::string_view word) { return search.find(word) != std::string::npos; }))
            found.push_back(genre);
    }
    // The Dewey genre goes last even when it is declared earlier than those found. A book titled
    // "Lions" with no subjects and the number "599.7" matches no keyword and becomes animals
    // through this step alone; with "zoo" among its subjects, animals is already there and isn't
    // added again.
    if (auto fromDewey = deweyGenre(book.dewey);
        fromDewey && std::find(found.begin(), found.end(), *fromDewey) == found.end())
        found.push_back(*fromDewey);
    return found;
}

}  // namespace vevuvez
