#include "VevuvezKit/Mail/FamilySummary.hpp"

namespace vevuvez {

namespace {

template <class T>
Json arrayOf(const std::vector<T>& values) {
    Json out = Json::array();
    for (const auto& v : values) out.push_back(v.toJson());
    return out;
}

}  // namespace

Json FamilySummary::Item::toJson() const {
    return {{"title", title}, {"dueAt", json::fromDate(dueAt)}, {"isOverdue", isOverdue}};
}

FamilySummary::Item FamilySummary::Item::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return Item{.title = read<std::string>(j, "title"),
                .dueAt = read<Date>(j, "dueAt"),
                .isOverdue = read<bool>(j, "isOverdue")};
}

Json FamilySummary::toJson() const {
    Json j = {{"firstName", firstName},
              {"schoolName", schoolName},
              {"books", arrayOf(books)},
              {"readyToCollect", readyToCollect},
              {"finesOwed", finesOwed}};
    if (journey) j["journey"] = journey->toJson();
    return j;
}

FamilySummary FamilySummary::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    FamilySummary s{
        .firstName = read<std::string>(j, "firstName"),
        .schoolName = read<std::string>(j, "schoolName"),
        .books = readRecords<Item>(j, "books"),
        .readyToCollect = readStrings(j, "readyToCollect"),
        .finesOwed = read<int64_t>(j, "finesOwed"),
    };
    if (const Json* journey = optionalMember(j, "journey"); journey && !journey->is_null())
        s.journey = within("journey", [&] { return ReadingJourney::fromJson(*journey); });
    return s;
}

Json FamilyShelfBook::toJson() const {
    Json j = {{"title", title},
              {"authors", authors},
              {"isbn", isbn},
              {"pageCount", pageCount},
              {"subjects", subjects},
              {"dewey", dewey},
              {"loanedAt", json::fromDate(loanedAt)}};
    json::putOptional(j, "returnedAt", returnedAt);
    json::putOptional(j, "dueAt", dueAt);
    return j;
}

FamilyShelfBook FamilyShelfBook::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return FamilyShelfBook{
        .title = read<std::string>(j, "title"),
        .authors = read<std::string>(j, "authors"),
        .isbn = read<std::string>(j, "isbn"),
        .pageCount = read<int64_t>(j, "pageCount"),
        .subjects = read<std::string>(j, "subjects"),
        .dewey = read<std::string>(j, "dewey"),
        .loanedAt = read<Date>(j, "loanedAt"),
        .returnedAt = readOptional<Date>(j, "returnedAt"),
        .dueAt = readOptional<Date>(j, "dueAt"),
    };
}

Json FamilyShelf::toJson() const {
    return {{"firstName", firstName}, {"schoolName", schoolName}, {"books", arrayOf(books)}, {"goals", arrayOf(goals)}};
}

FamilyShelf FamilyShelf::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return FamilyShelf{
        .firstName = read<std::string>(j, "firstName"),
        .schoolName = read<std::string>(j, "schoolName"),
        .books = readRecords<FamilyShelfBook>(j, "books"),
        .goals = readRecords<GoalProgress>(j, "goals"),
    };
}

}  // namespace vevuvez
