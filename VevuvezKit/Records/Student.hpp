#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Records/CustomValues.hpp"
#include "VevuvezKit/Records/RecordField.hpp"

namespace vevuvez {

// A pupil or other borrower. A student made with no fields is the empty student (id 0).
struct Student {
    int64_t id = 0;
    std::string admissionNumber;
    std::string firstName;
    std::string lastName;
    std::string yearGroup;
    std::string form;
    std::string email;
    std::string parentEmail;
    std::string readingLevel;
    int64_t readingAge = 0;
    std::string notes;
    Date addedAt = Date::now();
    CustomValues custom;
    std::optional<Date> leftAt;
    std::string externalSource;
    std::string externalID;

    // Calls v(field, value…) for every field, in the order the record forms show them, with that
    // field of each record given (const or not). The photo is kept apart from the record.
    template <class Visitor, class... Self>
    static void forEachField(Visitor&& v, Self&... s) {
        using enum RecordField::Saved;
        v(RecordField{"id", "id", "", never}, s.id...);
        v(RecordField{"admissionNumber", "admission_number", "Student ID", always}, s.admissionNumber...);
        v(RecordField{"firstName", "first_name", "First name", always}, s.firstName...);
        v(RecordField{"lastName", "last_name", "Last name", always}, s.lastName...);
        v(RecordField{"yearGroup", "year_group", "Year group", always}, s.yearGroup...);
        v(RecordField{"form", "form", "Form / class", always}, s.form...);
        v(RecordField{"email", "email", "Email", always}, s.email...);
        v(RecordField{"parentEmail", "parent_email", "Parent or carer's email", always}, s.parentEmail...);
        v(RecordField{"readingLevel", "reading_level", "Reading level", always}, s.readingLevel...);
        v(RecordField{"readingAge", "reading_age", "Reading age", always}, s.readingAge...);
        v(RecordField{"notes", "notes", "Notes", always}, s.notes...);
        v(RecordField{"addedAt", "added_at", "", onAdd}, s.addedAt...);
        v(RecordField{"custom", "", "", never}, s.custom...);
        v(RecordField{"leftAt", "left_at", "", never}, s.leftAt...);
        v(RecordField{"externalSource", "external_source", "", never}, s.externalSource...);
        v(RecordField{"externalID", "external_id", "", never}, s.externalID...);
    }

    // The non-empty names joined by one space; nothing is trimmed.
    std::string fullName() const;
    // The same from the two names alone, for reads that take only those columns.
    static std::string fullName(std::string_view firstName, std::string_view lastName);
    bool hasLeft() const { return leftAt.has_value(); }

    Json toJson() const;
    static Student fromJson(const Json& json);

    friend bool operator==(const Student& a, const Student& b);
};

}  // namespace vevuvez
