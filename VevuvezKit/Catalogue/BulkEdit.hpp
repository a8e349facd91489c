#pragma once

// Changing one detail of many books or students at once: the details offered and the preview.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

struct BulkField {
    enum class Kind {
        yearGroup,
        form,
        readingLevel,
        readingAge,
        parentEmail,
        notes,
        publisher,
        dewey,
        subjects,
        ageFrom,
        ageTo,
        custom
    };

    Kind kind = Kind::notes;
    int64_t customFieldID = 0;         // 0 for a standard field
    std::string title;                 // translated
    std::vector<std::string> choices;  // a choice custom field's, else empty

    // "yearGroup:0", "custom:12": how forms name the field.
    std::string id() const;
    // Whole numbers from 0 to 19: readingAge, ageFrom, ageTo.
    bool isNumeric() const { return kind == Kind::readingAge || kind == Kind::ageFrom || kind == Kind::ageTo; }

    Json toJson() const;
    static BulkField fromJson(const Json& json);
    friend bool operator==(const BulkField&, const BulkField&) = default;
};

template <>
struct RawValues<BulkField::Kind> {
    static constexpr std::array<std::string_view, 12> texts{"yearGroup",   "form",    "readingLevel", "readingAge",
                                                            "parentEmail", "notes",   "publisher",    "dewey",
                                                            "subjects",    "ageFrom", "ageTo",        "custom"};
};

struct BulkEditPreview {
    struct Sample {
        std::string name;  // the book's title or the student's full name
        std::string from;  // empty when blank
        std::string to;

        Json toJson() const;
        static Sample fromJson(const Json& json);
        friend bool operator==(const Sample&, const Sample&) = default;
    };

    int64_t total = 0;            // records given
    int64_t changing = 0;         // records whose value would change
    int64_t locked = 0;           // students the school's system keeps, left alone
    std::vector<Sample> samples;  // the first changes

    Json toJson() const;
    static BulkEditPreview fromJson(const Json& json);
    friend bool operator==(const BulkEditPreview&, const BulkEditPreview&) = default;
};

}  // namespace vevuvez
