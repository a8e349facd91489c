/*
 * Pins down the fixed vocabulary of the reading features: the genres guessed for a book, the
 * levels and stickers a reader earns, and the ratings with their tallies. Tables check the
 * thresholds on both sides, and the JSON tests check which keys may be absent. Raw values, ids and
 * JSON keys are compared exactly, so renaming one breaks a test here.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Reading/BookRating.hpp"
#include "VevuvezKit/Reading/ReadingGenre.hpp"
#include "VevuvezKit/Reading/ReadingLevel.hpp"
#include "VevuvezKit/Reading/ReadingSticker.hpp"

using namespace vevuvez;

namespace {
using G = ReadingGenre;
}

TEST(ReadingGenre, GenresOfABook) {
    struct Case {
        const char* title;
        const char* subjects;
        const char* dewey;
        std::vector<ReadingGenre> genres;
    };
    // Title and subjects are searched for pieces of text, not whole words, which is why "Smart
    // Ideas" counts as arts; "cat " needs its space, so "Catalogue" doesn't match. The Dewey
    // number is judged by its leading digits, sometimes past the point: 629.45 is space but 629.2
    // science, and 808.81 is poetry while 808.1 has no genre. Genres found in the words come first
    // in a fixed order, then the one from the number: "Football Dragons" at 599 gives fantasy,
    // sport, animals.
    const Case cases[] = {
        {"", "", "", {}},
        {"The Cat Who Came Back", "", "", {G::animals}},
        {"Catalogue of Stamps", "", "", {}},
        // The search text ends with a space, so a last word still meets "cat ".
        {"My Cat", "", "", {G::animals}},
        {"Smart Ideas", "", "", {G::arts}},
        {"The Missing Key", "", "", {G::arts}},
        {"Rex the Pirate", "Dogs -- Fiction", "", {G::animals, G::adventure}},
        {"THE LAST DRAGON", "", "", {G::fantasy}},
        // Subjects and title are joined by a space: "cat" + " " + "Nap".
        {"Nap", "Big cat", "", {G::animals}},
        {"", "", "599.75", {G::animals}},
        {"", "", "636.7", {G::animals}},
        {"", "", "523", {G::space}},
        {"", "", " \t629.45 \t", {G::space}},
        {"", "", "629.2", {G::science}},
        {"", "", "796.334", {G::sport}},
        {"", "", "741.5", {G::arts}},
        {"", "", "942", {G::history}},
        {"", "", "920", {G::history}},
        {"", "", "821.008", {G::poetry}},
        {"", "", "811.54", {G::poetry}},
        {"", "", "808.81", {G::poetry}},
        {"", "", "808.1", {}},
        {"", "", "000", {}},
        // Only spaces and tabs are trimmed from a Dewey number.
        {"", "", "\n523", {}},
        {"Rockets", "", "520", {G::space}},
        {"Football Dragons", "", "599", {G::fantasy, G::sport, G::animals}},
    };
    for (const auto& c : cases) {
        Book book{.title = c.title, .dewey = c.dewey, .subjects = c.subjects};
        // Compares whole vectors, so the order of the genres is checked along with their presence.
        EXPECT_EQ(genres(book), c.genres) << c.title << " | " << c.subjects << " | " << c.dewey;
    }
}

TEST(ReadingGenre, RawValuesTitlesAndSymbols) {
    EXPECT_EQ(fromRawValue<ReadingGenre>("arts"), G::arts);
    for (const char* other : {"Animals", "art", ""})
        EXPECT_EQ(fromRawValue<ReadingGenre>(other), std::nullopt) << other;
    // The same unknown text that gives an empty optional above becomes an error when it is decoded
    // from JSON.
    EXPECT_THROW(json::toRawEnum<ReadingGenre>(Json("Animals"), ""), DecodingError);
    EXPECT_EQ(json::fromRawEnum(G::friendship), Json("friendship"));
    EXPECT_EQ(title(G::arts), "Art and music");
    EXPECT_EQ(title(G::friendship), "Friends and family");
    // The trailing U+FE0F asks for the coloured emoji form and is part of the expected text, so a
    // symbol without it would not be equal.
    EXPECT_EQ(symbol(G::sport), "\u26BD\uFE0F");
    EXPECT_EQ(symbol(G::poetry), "\U0001FAB6");
}

TEST(ReadingLevel, ForBooks) {
    struct Case {
        int64_t books;
        int64_t number;
        const char* title;
        std::optional<int64_t> booksToNext;
        std::optional<std::string> nextTitle;
        double progress;
    };
    // Progress is the share of the way from this level's first book to the next level's. With 7
    // books, level 2 began at 3 and level 3 begins at 8, so progress is (7 - 3) / (8 - 3) = 4/5
    // and one book is left. A negative count stays at level 1 with progress 0, though the books to
    // go still count from it: 3 - (-5) = 8. From 100 there is no next level and progress stays at
    // 1.
    const Case cases[] = {
        {-5, 1, "Newcomer", 8, "Page Turner", 0},
        {0, 1, "Newcomer", 3, "Page Turner", 0},
        {2, 1, "Newcomer", 1, "Page Turner", 2.0 / 3},
        {3, 2, "Page Turner", 5, "Bookworm", 0},
        {7, 2, "Page Turner", 1, "Bookworm", 4.0 / 5},
        {25, 5, "Library Explorer", 15, "Reading Star", 0},
        {99, 7, "Book Wizard", 1, "Reading Legend", 39.0 / 40},
        {100, 8, "Reading Legend", std::nullopt, std::nullopt, 1},
        {250, 8, "Reading Legend", std::nullopt, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.books);
        ReadingLevel level = ReadingLevel::forBooks(c.books);
        EXPECT_EQ(level.number, c.number);
        EXPECT_EQ(level.title, c.title);
        EXPECT_EQ(level.booksToNext, c.booksToNext);
        EXPECT_EQ(level.nextTitle, c.nextTitle);
        EXPECT_DOUBLE_EQ(level.progress, c.progress);
    }
    // 60 and 40 are the first counts of their levels, so a symbol chosen one step too low would
    // show up here.
    EXPECT_EQ(ReadingLevel::forBooks(60).symbol, "\U0001F9D9");
    EXPECT_EQ(ReadingLevel::forBooks(40).symbol, "\u2B50\uFE0F");
}

TEST(ReadingLevel, JsonLeavesOutTheNextLevelAtTheTop) {
    // The top level has no next one, and both optional members drop out of the JSON instead of
    // appearing as null.
    Json top = ReadingLevel::forBooks(100).toJson();
    EXPECT_FALSE(top.contains("booksToNext"));
    EXPECT_FALSE(top.contains("nextTitle"));
    EXPECT_EQ(ReadingLevel::fromJson(top), ReadingLevel::forBooks(100));
    // Reads a text without the optional keys, with progress written as a whole number.
    ReadingLevel decoded =
        ReadingLevel::fromJson(parseJson(R"({"number": 8, "title": "Reading Legend", "symbol": "x", "progress": 1})"));
    EXPECT_EQ(decoded.booksToNext, std::nullopt);
    EXPECT_EQ(decoded.nextTitle, std::nullopt);

    Json lower = ReadingLevel::forBooks(7).toJson();
    EXPECT_EQ(lower["booksToNext"], 1);
    EXPECT_EQ(lower["nextTitle"], "Bookworm");
    EXPECT_EQ(ReadingLevel::fromJson(lower), ReadingLevel::forBooks(7));
    // Progress has no default, unlike the two optional members.
    lower.erase("progress");
    EXPECT_THROW(ReadingLevel::fromJson(lower), DecodingError);
}

TEST(ReadingSticker, TheTwentyTwoInTheirOrder) {
    // Default figures earn nothing, yet the whole list comes back: stickers still to be won are
    // part of it, marked as not earned.
    auto stickers = ReadingSticker::all({});
    std::vector<std::string> ids;
    for (const auto& s : stickers) {
        ids.push_back(s.id);
        EXPECT_FALSE(s.earned) << s.id;
    }
    // The order is part of the contract: book counts, streaks, the other three, then one sticker
    // for each genre. The checks by index below rely on it; index 20 is the eleventh genre, after
    // ten general stickers.
    EXPECT_EQ(ids, (std::vector<std::string>{"books1",        "books5",          "books10",       "books25",
                                             "books50",       "streak4",         "streak8",       "explorer",
                                             "fan",           "pages",           "genre-animals", "genre-adventure",
                                             "genre-fantasy", "genre-mystery",   "genre-science", "genre-space",
                                             "genre-history", "genre-poetry",    "genre-humour",  "genre-sport",
                                             "genre-arts",    "genre-friendship"}));
    EXPECT_EQ(stickers[0], (ReadingSticker{"books1", "\U0001F389", "First book", "Read your first book", false}));
    EXPECT_EQ(stickers[1].hint, "Read 5 books");
    EXPECT_EQ(stickers[4].title, "50 books");
    // The hint puts the genre's title in lower case after a fixed beginning.
    EXPECT_EQ(stickers[20],
              (ReadingSticker{"genre-arts", "\U0001F3A8", "Art and music", "Read a book about: art and music", false}));
}

TEST(ReadingSticker, EarnedAtEachThreshold) {
    using Figures = ReadingSticker::Figures;
    struct Case {
        const char* what;
        Figures figures;
        std::vector<std::string> earned;
    };
    const std::vector<ReadingGenre> five{G::animals, G::space, G::poetry, G::sport, G::arts};
    // The second case stays one below the next threshold of each figure: 4 of 5 books, 3 of 4
    // weeks, 4 of 5 loved titles, 999 of 1000 pages, 4 of 5 genres. The third lands exactly on the
    // last thresholds, so a limit tested with "greater than" would fail. Each figure counts by
    // itself: five loved titles earn "fan" even with no books read.
    const Case cases[] = {
        {"first book", {.booksRead = 1}, {"books1"}},
        {"just short of each",
         {.booksRead = 4,
          .bestStreakWeeks = 3,
          .lovedTitles = 4,
          .pagesRead = 999,
          .genresTried = {G::space, G::arts, G::sport, G::history}},
         {"books1", "genre-space", "genre-history", "genre-sport", "genre-arts"}},
        {"each reached",
         {.booksRead = 50, .bestStreakWeeks = 8, .lovedTitles = 5, .pagesRead = 1000, .genresTried = five},
         {"books1", "books5", "books10", "books25", "books50", "streak4", "streak8", "explorer", "fan", "pages",
          "genre-animals", "genre-space", "genre-poetry", "genre-sport", "genre-arts"}},
        {"loved books alone", {.lovedTitles = 5}, {"fan"}},
        {"a streak of four", {.booksRead = 5, .bestStreakWeeks = 4}, {"books1", "books5", "streak4"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> earned;
        // The filter keeps the order of all(), so the expected ids follow the sticker order and
        // not the order in which genresTried lists the genres.
        for (const auto& s : ReadingSticker::all(c.figures))
            if (s.earned) earned.push_back(s.id);
        EXPECT_EQ(earned, c.earned) << c.what;
    }
}

TEST(ReadingSticker, Json) {
    ReadingSticker sticker{"fan", "\U0001F496", "Book fan", "Say you loved 5 books", true};
    Json j = sticker.toJson();
    EXPECT_EQ(ReadingSticker::fromJson(j), sticker);
    for (const char* key : {"id", "symbol", "title", "hint", "earned"}) {
        Json missing = j;
        missing.erase(key);
        EXPECT_THROW(ReadingSticker::fromJson(missing), DecodingError) << key;
    }
}

TEST(BookRating, OnlyOneToThree) {
    // Both neighbours of the valid range and a negative number: the plain lookup answers with an
    // empty optional, the decoder throws.
    for (int64_t raw : {0, 4, -1}) {
        EXPECT_EQ(bookRating(raw), std::nullopt) << raw;
        EXPECT_THROW(apiDecode<BookRating>(Json(raw)), DecodingError) << raw;
    }
    for (BookRating r : allBookRatings) {
        EXPECT_EQ(bookRating(rawValue(r)), r);
        EXPECT_EQ(apiDecode<BookRating>(apiEncode(r)), r);
    }
    // A rating travels as its bare number, so these values can't be renumbered without changing
    // the meaning of stored ratings.
    EXPECT_EQ(apiEncode(BookRating::loved), Json(3));
    EXPECT_EQ(title(BookRating::okay), "It was OK");
    EXPECT_EQ(key(BookRating::notForMe), "notForMe");
    EXPECT_EQ(emoji(BookRating::loved), "\U0001F600");
}

TEST(RatingTally, LovedTextAndJson) {
    // There is no text at zero or below, and the singular is used for exactly one child.
    const std::pair<int64_t, std::optional<std::string>> cases[] = {
        {0, std::nullopt}, {-1, std::nullopt}, {1, "1 child loved this"}, {2, "2 children loved this"}};
    for (const auto& [loved, text] : cases) EXPECT_EQ(RatingTally{.loved = loved}.lovedText(), text) << loved;

    RatingTally tally{.loved = 3, .okay = 2, .notForMe = 1};
    EXPECT_EQ(tally.total(), 6);
    Json j = tally.toJson();
    EXPECT_EQ(j, parseJson(R"({"loved": 3, "okay": 2, "notForMe": 1})"));
    EXPECT_EQ(RatingTally::fromJson(j), tally);
    // Counts of zero are written out, which decoding depends on, since it rejects a tally with a
    // missing key.
    EXPECT_EQ(RatingTally{}.toJson(), parseJson(R"({"loved": 0, "okay": 0, "notForMe": 0})"));
    for (const char* key : {"loved", "okay", "notForMe"}) {
        Json missing = j;
        missing.erase(key);
        EXPECT_THROW(RatingTally::fromJson(missing), DecodingError) << key;
    }
}
