#pragma once

// The end of a school year: returning every book, and the rollover that moves students up a year
// group, renames forms to match and lets the top year leave. Records travel as JSON objects whose
// keys are the field names; every key is required when read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez {

struct ReturnAllResult {
    int64_t returned = 0;
    int64_t finesCharged = 0;
    int64_t reservationsCancelled = 0;

    Json toJson() const;
    static ReturnAllResult fromJson(const Json& json);
    friend bool operator==(const ReturnAllResult&, const ReturnAllResult&) = default;
};

struct RolloverRule {
    std::string from;
    std::string to;
    bool leaves = false;
    int64_t count = 0;
    std::string year;  // a form rule's year group; empty for a year rule

    // year + "|" + from for a form rule, from alone for a year rule.
    std::string id() const { return year.empty() ? from : year + "|" + from; }
    Json toJson() const;
    static RolloverRule fromJson(const Json& json);
    friend bool operator==(const RolloverRule&, const RolloverRule&) = default;
};

struct RolloverPlan {
    std::vector<RolloverRule> years;
    std::vector<RolloverRule> forms;
    bool returnLeaversBooks = true;

    Json toJson() const;
    static RolloverPlan fromJson(const Json& json);
    friend bool operator==(const RolloverPlan&, const RolloverPlan&) = default;
};

struct RolloverChange {
    int64_t studentID = 0;
    std::string name;
    std::string oldYear, newYear;
    std::string oldForm, newForm;
    bool leaves = false;
    int64_t booksOut = 0;
    int64_t owed = 0;

    int64_t id() const { return studentID; }
    Json toJson() const;
    static RolloverChange fromJson(const Json& json);
    friend bool operator==(const RolloverChange&, const RolloverChange&) = default;
};

struct RolloverPreview {
    std::vector<RolloverChange> changes;

    int64_t movingUpCount() const;
    int64_t leavingCount() const;
    int64_t leaversBooksOut() const;
    int64_t leaversOwingCount() const;
    Json toJson() const;
    static RolloverPreview fromJson(const Json& json);
    friend bool operator==(const RolloverPreview&, const RolloverPreview&) = default;
};

struct RolloverResult {
    int64_t moved = 0;
    int64_t left = 0;
    int64_t booksReturned = 0;
    std::vector<std::string> heldBack;
    std::optional<std::filesystem::path> backup;  // a file URL on the wire; left out when none

    Json toJson() const;
    static RolloverResult fromJson(const Json& json);
    friend bool operator==(const RolloverResult&, const RolloverResult&) = default;
};

struct RolloverUndo {
    std::filesystem::path backup;
    Date date;
    friend bool operator==(const RolloverUndo&, const RolloverUndo&) = default;
};

// The naming rules of the suggestion.
namespace Rollover {
struct Number {
    int64_t value;
    size_t start, length;  // bytes of the name
};
// The last run of number characters, read as a decimal integer; none when there is no run or it
// isn't ASCII digits within 64 bits ("Year 7 (2024)" gives 2024).
std::optional<Number> number(std::string_view name);
bool sortsBefore(std::string_view a, std::string_view b);
std::optional<std::string> nextName(std::string_view after);
std::optional<std::string> nextTextName(std::string_view after, const std::optional<std::string>& firstNumbered);
std::string nextForm(const std::string& form, std::string_view from, std::string_view to);
}  // namespace Rollover

}  // namespace vevuvez
