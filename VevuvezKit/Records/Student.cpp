#include "VevuvezKit/Records/Student.hpp"

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

std::string Student::fullName() const {
    if (firstName.empty()) return lastName;
    if (lastName.empty()) return firstName;
    return firstName + " " + lastName;
}

Json Student::toJson() const {
    Json j = {
        {"id", id},
        {"admissionNumber", admissionNumber},
        {"firstName", firstName},
        {"lastName", lastName},
        {"yearGroup", yearGroup},
        {"form", form},
        {"email", email},
        {"parentEmail", parentEmail},
        {"readingLevel", readingLevel},
        {"readingAge", readingAge},
        {"notes", notes},
        {"addedAt", json::fromDate(addedAt)},
        {"custom", json::fromCustomValues(custom)},
        {"externalSource", externalSource},
        {"externalID", externalID},
    };
    json::putOptional(j, "leftAt", leftAt);
    return j;
}

Student Student::fromJson(const Json& j) {
    using namespace json;
    return Student{
        .id = read<int64_t>(j, "id"),
        .admissionNumber = read<std::string>(j, "admissionNumber"),
        .firstName = read<std::string>(j, "firstName"),
        .lastName = read<std::string>(j, "lastName"),
        .yearGroup = read<std::string>(j, "yearGroup"),
        .form = read<std::string>(j, "form"),
        .email = read<std::string>(j, "email"),
        .parentEmail = read<std::string>(j, "parentEmail"),
        .readingLevel = read<std::string>(j, "readingLevel"),
        .readingAge = read<int64_t>(j, "readingAge"),
        .notes = read<std::string>(j, "notes"),
        .addedAt = read<Date>(j, "addedAt"),
        .custom = toCustomValues(member(j, "custom"), "custom"),
        .leftAt = readOptional<Date>(j, "leftAt"),
        .externalSource = read<std::string>(j, "externalSource"),
        .externalID = read<std::string>(j, "externalID"),
    };
}

bool operator==(const Student& a, const Student& b) {
    using text::canonicallyEqual;
    return a.id == b.id && canonicallyEqual(a.admissionNumber, b.admissionNumber) &&
           canonicallyEqual(a.firstName, b.firstName) && canonicallyEqual(a.lastName, b.lastName) &&
           canonicallyEqual(a.yearGroup, b.yearGroup) && canonicallyEqual(a.form, b.form) &&
           canonicallyEqual(a.email, b.email) && canonicallyEqual(a.parentEmail, b.parentEmail) &&
           canonicallyEqual(a.readingLevel, b.readingLevel) && a.readingAge == b.readingAge &&
           canonicallyEqual(a.notes, b.notes) && a.addedAt == b.addedAt && sameCustomValues(a.custom, b.custom) &&
           a.leftAt == b.leftAt && canonicallyEqual(a.externalSource, b.externalSource) &&
           canonicallyEqual(a.externalID, b.externalID);
}

}  // namespace vevuvez
