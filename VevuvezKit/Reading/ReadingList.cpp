/*
 * Decides which pupils see a reading list, and converts lists, their entries and news items to and
 * from JSON. Visibility rests on audienceGroups(), which cuts the audience text into names afresh
 * at each call, so nothing has to be kept in step when the text is edited.
 */
#include "VevuvezKit/Reading/ReadingList.hpp"

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/Student.hpp"

namespace vevuvez {

// "Year 5, 6B;\r\n" gives "Year 5" and "6B": the pieces between ";", "\r" and "\n" are empty and
// fall away. The separators are ASCII, so going byte by byte can't cut a UTF-8 letter in two.
std::vector<std::string> ReadingList::audienceGroups() const {
    std::vector<std::string> groups;
    std::string piece;
    auto flush = [&] {
        std::string group = text::trimmed(piece);
        if (!group.empty()) groups.push_back(std::move(group));
        piece.clear();
    };
    for (char c : audience) {
        if (c == ',' || c == ';' || c == '\n' || c == '\r')
            flush();
        else
            piece += c;
    }
    // The last name has no separator after it and would be lost without this call.
    flush();
    return groups;
}

bool ReadingList::isVisible(const Student* to) const {
    auto groups = audienceGroups();
    // An audience holding nothing but separators and blanks also ends up here, and is open to
    // everyone.
    if (groups.empty()) return true;
    // Without a pupil there is nothing to compare, so a list with groups stays hidden.
    if (!to) return false;
    // Whole names are compared, so "Year 1" doesn't let in "Year 10". Groups are never empty, so a
    // pupil without a form can't match by that blank.
    for (const auto& group : groups)
        if (text::equalsIgnoringCase(group, to->yearGroup) || text::equalsIgnoringCase(group, to->form)) return true;
    return false;
}

Json ReadingList::Entry::toJson() const { return {{"key", key}, {"title", title}, {"authors", authors}}; }

ReadingList::Entry ReadingList::Entry::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.key = read<std::string>(j, "key"),
            .title = read<std::string>(j, "title"),
            .authors = read<std::string>(j, "authors")};
}

Json ReadingList::toJson() const {
    Json list = Json::array();
    for (const auto& entry : entries) list.push_back(entry.toJson());
    return {{"id", id}, {"name", name}, {"details", details}, {"entries", std::move(list)}, {"audience", audience}};
}

ReadingList ReadingList::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    ReadingList list{.id = read<int64_t>(j, "id"), .name = read<std::string>(j, "name")};
    // Lists without these members still load; id and name are read above as required ones.
    list.details = readOptional<std::string>(j, "details").value_or("");
    list.audience = readOptional<std::string>(j, "audience").value_or("");
    if (optionalMember(j, "entries")) list.entries = readRecords<Entry>(j, "entries");
    return list;
}

Json NewsItem::toJson() const {
    Json out{{"id", id}, {"title", title}, {"body", body}, {"postedAt", json::fromDate(postedAt)}};
    json::putOptional(out, "expiresAt", expiresAt);
    return out;
}

NewsItem NewsItem::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.id = read<int64_t>(j, "id"),
            .title = read<std::string>(j, "title"),
            .body = read<std::string>(j, "body"),
            .postedAt = read<Date>(j, "postedAt"),
            .expiresAt = readOptional<Date>(j, "expiresAt")};
}

}  // namespace vevuvez
