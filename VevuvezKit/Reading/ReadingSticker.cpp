/*
 * Builds the full set of stickers from a pupil's figures, marking which are earned, and converts
 * them to and from JSON. Nothing is remembered between calls: a sticker is earned as long as the
 * figures passed in meet its rule.
 */
#include "VevuvezKit/Reading/ReadingSticker.hpp"

#include <algorithm>
#include <string_view>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {

struct BookCount {
    int64_t count;
    std::string_view title;
    std::string_view symbol;
};

// The count does three jobs: it is the threshold, it fills the hint, and it forms the id, as in
// "books25". Changing one therefore changes that sticker's id too.
constexpr BookCount bookCounts[] = {
    {1, "First book", "\U0001F389"}, {5, "5 books", "\U0001F3C5"},   {10, "10 books", "\U0001F948"},
    {25, "25 books", "\U0001F947"},  {50, "50 books", "\U0001F3C6"},
};

}  // namespace

std::vector<ReadingSticker> ReadingSticker::all(const Figures& f) {
    std::vector<ReadingSticker> stickers;
    // Five for books, five single ones and twelve genres.
    stickers.reserve(22);
    for (const auto& b : bookCounts) {
        std::string count = std::to_string(b.count);
        stickers.push_back({.id = "books" + count,
                            .symbol = std::string(b.symbol),
                            .title = tr(b.title),
                            .hint = VevuvezLocalisation::plural(b.count, "Read your first book", "Read %@ books"),
                            .earned = f.booksRead >= b.count});
    }
    int64_t genresTried = int64_t(f.genresTried.size());
    // These are filled by position, in the order id, symbol, title, hint, earned; the first three
    // of those are strings, so a swap would go unnoticed by the compiler. The best streak is used
    // rather than the current one, so a broken run doesn't take the sticker away.
    stickers.push_back(
        {"streak4", "\U0001F525", tr("On fire"), tr("Read for 4 weeks in a row"), f.bestStreakWeeks >= 4});
    stickers.push_back(
        {"streak8", "\U0001F30B", tr("Unstoppable"), tr("Read for 8 weeks in a row"), f.bestStreakWeeks >= 8});
    stickers.push_back(
        {"explorer", "\U0001F9E9", tr("Explorer"), tr("Read books from 5 different kinds"), genresTried >= 5});
    stickers.push_back({"fan", "\U0001F496", tr("Book fan"), tr("Say you loved 5 books"), f.lovedTitles >= 5});
    stickers.push_back({"pages", "\U0001F4DA", tr("1000 pages"), tr("Read 1000 pages"), f.pagesRead >= 1000});
    for (ReadingGenre genre : allCases<ReadingGenre>()) {
        // The namespace has to be spelled out: inside this member function, plain title and symbol
        // would mean the sticker's own fields.
        std::string name = vevuvez::title(genre);
        bool met = std::find(f.genresTried.begin(), f.genresTried.end(), genre) != f.genresTried.end();
        // The id is made from the raw value, as in "genre-space", so it is the same in every
        // language, unlike the title.
        stickers.push_back({"genre-" + std::string(rawValue(genre)), std::string(vevuvez::symbol(genre)), name,
                            tr("Read a book about: %@", {inSentence(name)}), met});
    }
    return stickers;
}

Json ReadingSticker::toJson() const {
    return {{"id", id}, {"symbol", symbol}, {"title", title}, {"hint", hint}, {"earned", earned}};
}

ReadingSticker ReadingSticker::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return ReadingSticker{
        .id = read<std::string>(j, "id"),
        .symbol = read<std::string>(j, "symbol"),
        .title = read<std::string>(j, "title"),
        .hint = read<std::string>(j, "hint"),
        .earned = read<bool>(j, "earned"),
    };
}

}  // namespace vevuvez
