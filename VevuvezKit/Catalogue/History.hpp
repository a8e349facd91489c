#pragma once

// The change history of books and students: who changed a record, when, a one-line summary and
// the fields that changed.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

// Which kind of record a history line belongs to; stored and sent as "book" or "student".
enum class HistoryKind { book, student };

template <>
struct RawValues<HistoryKind> {
    static constexpr std::array<std::string_view, 2> texts{"book", "student"};
};

// One changed field: its label as staff see it (translated when recorded) and the old and new
// values as text, empty when blank.
struct RecordChange {
    std::string field;
    std::string from;
    std::string to;

    Json toJson() const;
    static RecordChange fromJson(const Json& json);
    friend bool operator==(const RecordChange&, const RecordChange&) = default;

    // The text of the `changes` column of `record_history`, the one place that form is written
    // and read: a JSON array of {"field", "from", "to"} objects in the order given, e.g.
    //     [{"field":"Title","from":"Owl Hill","to":"Owl Hills"}]
    // An empty list is the empty text (the column's default).
    static std::string storedText(const std::vector<RecordChange>& changes);
    // The list back from that text; an empty text, or one that is not that form, gives no changes.
    static std::vector<RecordChange> fromStoredText(std::string_view text);
};

// One line of a record's change history.
struct HistoryEntry {
    int64_t id = 0;
    Date at;
    std::string who;  // the staff member's name as recorded; may be empty
    std::string summary;
    std::vector<RecordChange> changes;

    Json toJson() const;
    static HistoryEntry fromJson(const Json& json);
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

}  // namespace vevuvez
