/*
 * Writes suggestions and a pupil's insight as JSON and reads them back, an insight's picks passing
 * through the suggestion's own conversion.
 */
#include "VevuvezKit/Reading/BookSuggestion.hpp"

namespace vevuvez {

Json BookSuggestion::toJson() const {
    return {{"book", book.toJson()}, {"reason", reason}, {"score", score}, {"details", details}};
}

BookSuggestion BookSuggestion::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    BookSuggestion s{.book = readRecord<Book>(j, "book"),
                     .reason = read<std::string>(j, "reason"),
                     .score = read<double>(j, "score")};
    // `details` is filled after the other members because it may be absent; the vector then stays
    // empty.
    if (optionalMember(j, "details")) s.details = readStrings(j, "details");
    return s;
}

Json SuggestionInsight::toJson() const {
    // Made an array at once, since a default Json is null and an insight without picks must give
    // [].
    Json picked = Json::array();
    for (const auto& p : picks) picked.push_back(p.toJson());
    return {{"profile", profile}, {"picks", picked}};
}

SuggestionInsight SuggestionInsight::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.profile = readStrings(j, "profile"), .picks = readRecords<BookSuggestion>(j, "picks")};
}

}  // namespace vevuvez
