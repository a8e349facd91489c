/*
 * Gives request states their translated titles and carries book requests and their outcomes to
 * JSON and back. Each toJson and its fromJson share the same keys, so a key changed in one has to
 * change in the other. An outcome nests whole request and book records, using their own
 * conversions.
 */
#include "VevuvezKit/Circulation/BookRequest.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

std::string title(RequestState state) {
    switch (state) {
        case RequestState::open:
            return tr("Requested");
        case RequestState::ordered:
            return tr("On order");
        case RequestState::added:
            return tr("Added to the library");
        case RequestState::declined:
            return tr("Not this time");
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new state lacks a title.
    return "";
}

Json BookRequest::toJson() const {
    return {
        {"id", id},
        {"title", title},
        {"authors", authors},
        {"isbn", isbn},
        {"note", note},
        {"state", json::fromRawEnum(state)},
        {"requestedAt", json::fromDate(requestedAt)},
        {"updatedAt", json::fromDate(updatedAt)},
        {"supporters", supporters},
        {"requestedBy", requestedBy},
    };
}

BookRequest BookRequest::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    const Json& names = member(j, "requestedBy");
    // Checked by hand so that a wrong type is reported under the key, with the type that was
    // found.
    if (!names.is_array())
        throw DecodingError("requestedBy", std::string("expected an array, found ") + names.type_name(),
                            DecodingError::Kind::typeMismatch);
    std::vector<std::string> requestedBy;
    // Each name is decoded under its index, so the path for a bad third name is "requestedBy[2]".
    // This runs before the other fields are read, so an error here is reported ahead of theirs.
    for (size_t i = 0; i < names.size(); ++i)
        requestedBy.push_back(toString(names[i], "requestedBy[" + std::to_string(i) + "]"));
    return BookRequest{
        .id = read<int64_t>(j, "id"),
        .title = read<std::string>(j, "title"),
        .authors = read<std::string>(j, "authors"),
        .isbn = read<std::string>(j, "isbn"),
        .note = read<std::string>(j, "note"),
        .state = readRawEnum<RequestState>(j, "state"),
        .requestedAt = read<Date>(j, "requestedAt"),
        .updatedAt = read<Date>(j, "updatedAt"),
        .supporters = read<int64_t>(j, "supporters"),
        .requestedBy = std::move(requestedBy),
    };
}

Json BookRequestOutcome::toJson() const {
    Json j = {{"joinedExisting", joinedExisting}};
    // An empty optional leaves its key out instead of writing null.
    if (request) j["request"] = request->toJson();
    if (existing) j["existing"] = existing->toJson();
    return j;
}

BookRequestOutcome BookRequestOutcome::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    BookRequestOutcome outcome{.joinedExisting = read<bool>(j, "joinedExisting")};
    // An absent record is not an error: the field just stays empty. "joinedExisting" has no such
    // test and is read unconditionally.
    if (optionalMember(j, "request")) outcome.request = readRecord<BookRequest>(j, "request");
    if (optionalMember(j, "existing")) outcome.existing = readRecord<Book>(j, "existing");
    return outcome;
}

}  // namespace vevuvez
