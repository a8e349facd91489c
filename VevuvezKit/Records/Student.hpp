#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/CustomValues.hpp"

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

    // The non-empty names joined by one space; nothing is trimmed.
    std::string fullName() const;
    bool hasLeft() const { return leftAt.has_value(); }

    Json toJson() const;
    static Student fromJson(const Json& json);

    friend bool operator==(const Student& a, const Student& b);
};

}  // namespace vevuvez
