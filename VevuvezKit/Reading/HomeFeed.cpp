/*
 * Turns the home page's shelves, news and featured book into JSON and back, and names the
 * automatic shelves. HomeFeed converts its parts through their own toJson and fromJson, so a
 * change to a key has to be made in both directions. AutoListOption ties an id such as "short" to
 * its translated labels.
 */
#include "VevuvezKit/Reading/HomeFeed.hpp"

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reading/ReadingGenre.hpp"

namespace vevuvez {

Json HomeShelf::toJson() const {
    Json listed = Json::array();
    for (const auto& listing : listings) listed.push_back(listing.toJson());
    return {{"id", id},
            {"kind", json::fromRawEnum(kind)},
            {"title", title},
            {"subtitle", subtitle},
            {"listings", std::move(listed)}};
}

HomeShelf HomeShelf::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.id = read<std::string>(j, "id"),
            .kind = readRawEnum<Kind>(j, "kind"),
            .title = read<std::string>(j, "title"),
            .subtitle = read<std::string>(j, "subtitle"),
            .listings = readRecords<BookListing>(j, "listings")};
}

Json HomeFeed::toJson() const {
    // All news held is written; newsShown isn't applied here.
    Json shelvesJson = Json::array(), newsJson = Json::array();
    for (const auto& shelf : shelves) shelvesJson.push_back(shelf.toJson());
    for (const auto& item : news) newsJson.push_back(item.toJson());
    // The key is written even without a featured book, as null. fromJson reads the record only
    // when optionalMember finds one, and otherwise leaves featured unset.
    return {{"featured", featured ? featured->toJson() : Json(nullptr)},
            {"shelves", std::move(shelvesJson)},
            {"news", std::move(newsJson)},
            {"recommendationsNeedCard", recommendationsNeedCard}};
}

HomeFeed HomeFeed::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    HomeFeed feed;
    if (optionalMember(j, "featured")) feed.featured = readRecord<BookOfTheWeek>(j, "featured");
    feed.shelves = readRecords<HomeShelf>(j, "shelves");
    feed.news = readRecords<NewsItem>(j, "news");
    feed.recommendationsNeedCard = read<bool>(j, "recommendationsNeedCard");
    return feed;
}

// Ids match exactly, case included. The translation happens at the call, so the labels follow the
// language in use then.
std::optional<AutoListOption::Labels> AutoListOption::labels(std::string_view id) {
    if (id == "loved") return Labels{tr("Loved by readers"), tr("Books children said they loved.")};
    if (id == "short") return Labels{tr("Quick reads"), tr("Books of 120 pages or fewer.")};
    constexpr std::string_view genrePrefix = "genre-";
    // Tested before the cut below, since substr throws when the id is shorter than the prefix.
    if (!id.starts_with(genrePrefix)) return std::nullopt;
    auto genre = fromRawValue<ReadingGenre>(id.substr(genrePrefix.size()));
    // A prefix followed by no known genre gives no labels, just like an unknown id.
    if (!genre) return std::nullopt;
    std::string name = vevuvez::title(*genre);
    return Labels{std::string(symbol(*genre)) + " " + name, tr("Books about: %@", {inSentence(name)})};
}

// These ids must stay in step with labels(): a new fixed id needs an entry in both. Genres follow
// by themselves, as both sides build on the raw value of ReadingGenre.
std::vector<std::string> AutoListOption::candidates() {
    std::vector<std::string> ids{"loved", "short"};
    for (ReadingGenre genre : allCases<ReadingGenre>()) ids.push_back("genre-" + std::string(rawValue(genre)));
    return ids;
}

// The title and details travel as finished text. fromJson takes them as they stand and doesn't
// look them up again by id, so they keep the language they were made in.
Json AutoListOption::toJson() const {
    return {{"id", id}, {"title", title}, {"details", details}, {"count", count}, {"enabled", enabled}};
}

AutoListOption AutoListOption::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.id = read<std::string>(j, "id"),
            .title = read<std::string>(j, "title"),
            .details = read<std::string>(j, "details"),
            .count = read<int64_t>(j, "count"),
            .enabled = read<bool>(j, "enabled")};
}

}  // namespace vevuvez
