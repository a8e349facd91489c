/*
 * Converts history entries and their field changes to JSON, and lists of changes to and from the
 * text kept in storage. Both routes go through the same two array helpers, so a change has one
 * shape in either place. They differ on bad input: HistoryEntry::fromJson lets the DecodingError
 * out, while fromStoredText turns it into an empty list.
 */
#include "VevuvezKit/Catalogue/History.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

namespace {

std::vector<RecordChange> changesFromJson(const Json& list, std::string_view path) {
    // Without this test a null would pass as an empty list, since its size is 0.
    if (!list.is_array())
        throw DecodingError(std::string(path), std::string("expected an array, found ") + list.type_name(),
                            DecodingError::Kind::typeMismatch);
    std::vector<RecordChange> changes;
    changes.reserve(list.size());
    // The index becomes part of the path, so the third change is labelled changes[2] while it is
    // decoded.
    for (size_t i = 0; i < list.size(); ++i)
        changes.push_back(json::within(std::string(path) + "[" + std::to_string(i) + "]",
                                       [&] { return RecordChange::fromJson(list[i]); }));
    return changes;
}

Json changesToJson(const std::vector<RecordChange>& changes) {
    Json list = Json::array();
    for (const auto& change : changes) list.push_back(change.toJson());
    return list;
}

}  // namespace

Json RecordChange::toJson() const { return {{"field", field}, {"from", from}, {"to", to}}; }

RecordChange RecordChange::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return RecordChange{
        .field = read<std::string>(j, "field"),
        .from = read<std::string>(j, "from"),
        .to = read<std::string>(j, "to"),
    };
}

std::string RecordChange::storedText(const std::vector<RecordChange>& changes) {
    if (changes.empty()) return "";
    // Compact output without indentation. Invalid UTF-8 is replaced by U+FFFD; the default handler
    // would throw instead.
    return changesToJson(changes).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<RecordChange> RecordChange::fromStoredText(std::string_view text) {
    if (text.empty()) return {};
    try {
        // A DecodingError from one element discards the whole list, including the changes already
        // read.
        return changesFromJson(parseJson(text), "changes");
    } catch (const DecodingError&) {
        return {};
    }
}

Json HistoryEntry::toJson() const {
    return {
        {"id", id}, {"at", json::fromDate(at)}, {"who", who}, {"summary", summary}, {"changes", changesToJson(changes)},
    };
}

HistoryEntry HistoryEntry::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return HistoryEntry{
        .id = read<int64_t>(j, "id"),
        .at = read<Date>(j, "at"),
        .who = read<std::string>(j, "who"),
        .summary = read<std::string>(j, "summary"),
        .changes = changesFromJson(member(j, "changes"), "changes"),
    };
}

}  // namespace vevuvez
